// The waveform view: a min/max envelope per device pixel column, drawn from a pyramid of block
// minima and maxima built once per waveform, so zooming and panning never rescan the samples.
// Below one block per column the samples themselves are drawn.
"use strict";
var WK = window.WK || (window.WK = {});

WK.plot = (function () {
  const kBase = 16; // samples per block of the finest level
  const kStep = 4; // blocks of one level per block of the next
  const css = { left: 64, right: 12, top: 10, bottom: 26, lane: 11, gap: 4 };
  const colors = { bg: "#fff", grid: "#e6e9ef", axis: "#59606b", trace: "#1f5fbf", fill: "rgba(31,95,191,.35)",
    sel: "rgba(255,196,0,.22)", box: "rgba(40,40,40,.6)", m1: "#c0392b", m2: "#16a085", cursor: "rgba(0,0,0,.35)" };

  let canvas, ctx, readoutEl, selectionEl;
  let doc = null; // the document shown
  let dpr = 1;
  let drag = null; // { mode, x0, y0, x1, y1, i0, i1 }
  let mouse = null; // last pointer position in css px
  let lastDrawMs = 0;
  let onSelect = () => {};

  // ---- pyramid

  function levelFrom(lo, hi, count, block) {
    const blocks = Math.ceil(count / block);
    const outLo = new Float64Array(blocks), outHi = new Float64Array(blocks);
    for (let b = 0; b < blocks; ++b) {
      const begin = b * block, end = Math.min(begin + block, count);
      let mn = Infinity, mx = -Infinity;
      for (let i = begin; i < end; ++i) {
        const l = lo[i], h = hi[i];
        if (l < mn) mn = l;
        if (h > mx) mx = h;
      }
      outLo[b] = mn <= mx ? mn : NaN;
      outHi[b] = mn <= mx ? mx : NaN;
    }
    return { lo: outLo, hi: outHi };
  }

  function markerLevel(m, count, block) {
    const blocks = Math.ceil(count / block);
    const out = new Uint8Array(blocks);
    for (let b = 0; b < blocks; ++b) {
      const begin = b * block, end = Math.min(begin + block, count);
      let any = 0;
      for (let i = begin; i < end; ++i) if (m[i] !== 0) { any = 1; break; }
      out[b] = any;
    }
    return out;
  }

  function orLevel(m, block) {
    const blocks = Math.ceil(m.length / block);
    const out = new Uint8Array(blocks);
    for (let b = 0; b < blocks; ++b) {
      const end = Math.min((b + 1) * block, m.length);
      for (let i = b * block; i < end; ++i) if (m[i]) { out[b] = 1; break; }
    }
    return out;
  }

  function buildPyramid(wave) {
    const s = wave.samples, n = s.length;
    const levels = [];
    let block = kBase;
    let cur = n > kBase ? levelFrom(s, s, n, kBase) : null;
    let m1 = n > kBase ? markerLevel(wave.marker1, n, kBase) : null;
    let m2 = n > kBase ? markerLevel(wave.marker2, n, kBase) : null;
    while (cur) {
      levels.push({ block, lo: cur.lo, hi: cur.hi, m1, m2 });
      if (cur.lo.length <= kStep) break;
      cur = levelFrom(cur.lo, cur.hi, cur.lo.length, kStep);
      m1 = orLevel(m1, kStep);
      m2 = orLevel(m2, kStep);
      block *= kStep;
    }
    return levels;
  }

  function pyramidOf(d) {
    if (!d.pyramid || d.pyramid.wave !== d.wave) d.pyramid = { wave: d.wave, levels: buildPyramid(d.wave) };
    return d.pyramid.levels;
  }

  // ---- geometry

  function area() {
    const w = canvas.width, h = canvas.height;
    const left = Math.round(css.left * dpr), right = Math.round(css.right * dpr);
    const top = Math.round(css.top * dpr), bottom = Math.round(css.bottom * dpr);
    const lanes = Math.round((2 * css.lane + css.gap) * dpr);
    return { x: left, y: top, w: Math.max(1, w - left - right), h: Math.max(1, h - top - bottom - lanes),
      laneY: h - bottom - lanes + Math.round(css.gap * dpr), laneH: Math.round(css.lane * dpr) };
  }

  function view() {
    if (!doc) return null;
    const n = doc.wave.samples.length;
    if (!doc.view || doc.view.n !== n) doc.view = { n, i0: 0, i1: Math.max(1, n), y: null, sel: null };
    return doc.view;
  }

  let colBuf = null;

  // Min and max per column (device px) of the visible range.
  function columns(v, a) {
    const s = doc.wave.samples, n = s.length;
    const spp = (v.i1 - v.i0) / a.w;
    // Kept between draws: a redraw allocates nothing.
    if (!colBuf || colBuf.lo.length !== a.w)
      colBuf = { lo: new Float64Array(a.w), hi: new Float64Array(a.w), m1: new Uint8Array(a.w), m2: new Uint8Array(a.w) };
    const { lo, hi, m1, m2 } = colBuf;
    const levels = pyramidOf(doc);
    let level = null;
    for (const l of levels) if (l.block <= spp) level = l;
    const w1 = doc.wave.marker1, w2 = doc.wave.marker2;
    for (let x = 0; x < a.w; ++x) {
      let from = Math.floor(v.i0 + x * spp), to = Math.ceil(v.i0 + (x + 1) * spp);
      if (to <= from) to = from + 1;
      from = Math.max(0, from);
      to = Math.min(n, to);
      let mn = Infinity, mx = -Infinity, a1 = 0, a2 = 0;
      if (from < to) {
        if (level) {
          const B = level.block;
          const b0 = Math.floor(from / B), b1 = Math.ceil(to / B);
          for (let b = b0; b < b1; ++b) {
            const l = level.lo[b], h = level.hi[b];
            if (l < mn) mn = l;
            if (h > mx) mx = h;
            a1 |= level.m1[b];
            a2 |= level.m2[b];
          }
        } else {
          for (let i = from; i < to; ++i) {
            const val = s[i];
            if (val < mn) mn = val;
            if (val > mx) mx = val;
            a1 |= w1[i] !== 0;
            a2 |= w2[i] !== 0;
          }
        }
      }
      lo[x] = mn <= mx ? mn : NaN;
      hi[x] = mn <= mx ? mx : NaN;
      m1[x] = a1;
      m2[x] = a2;
    }
    return { lo, hi, m1, m2, spp };
  }

  function niceStep(span, target) {
    const raw = span / Math.max(1, target);
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
    return 10 * p;
  }

  // A tick value with the decimals its step needs.
  function valueLabel(v, step) {
    if (Math.abs(v) < step * 1e-9) return "0";
    const decimals = Math.max(0, Math.min(15, -Math.floor(Math.log10(step))));
    const a = Math.abs(v);
    return a >= 1e6 || a < 1e-4 ? v.toExponential(2) : v.toFixed(decimals);
  }

  function label(v, unit) {
    if (v === 0) return "0";
    return WK.core.formatSi(v, unit).replace(" ", "");
  }

  // ---- drawing

  function draw() {
    if (!canvas) return;
    const t0 = performance.now();
    resize();
    ctx.fillStyle = colors.bg;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const a = area();
    const v = view();
    if (!v || v.n === 0) {
      lastDrawMs = performance.now() - t0;
      return;
    }
    const col = columns(v, a);
    // Value range: the box zoom's, or the visible envelope's.
    let y0, y1;
    if (v.y) {
      [y0, y1] = v.y;
    } else {
      y0 = Infinity; y1 = -Infinity;
      for (let x = 0; x < a.w; ++x) {
        if (col.lo[x] < y0) y0 = col.lo[x];
        if (col.hi[x] > y1) y1 = col.hi[x];
      }
      if (!isFinite(y0) || !isFinite(y1)) { y0 = -1; y1 = 1; }
      if (y1 - y0 < 1e-12 * Math.max(1, Math.abs(y0))) { y0 -= 0.5; y1 += 0.5; }
      const pad = (y1 - y0) * 0.05;
      y0 -= pad; y1 += pad;
    }
    v.shownY = [y0, y1];
    const py = (val) => a.y + (y1 - val) / (y1 - y0) * a.h;

    // Grid and axes.
    ctx.font = Math.round(11 * dpr) + "px system-ui, sans-serif";
    ctx.lineWidth = 1;
    ctx.textBaseline = "middle";
    ctx.textAlign = "right";
    const ys = niceStep(y1 - y0, a.h / (40 * dpr));
    for (let yv = Math.ceil(y0 / ys) * ys; yv <= y1; yv += ys) {
      const yy = Math.round(py(yv)) + 0.5;
      ctx.fillStyle = colors.grid;
      ctx.fillRect(a.x, yy - 0.5, a.w, 1);
      ctx.fillStyle = colors.axis;
      ctx.fillText(valueLabel(yv, ys), a.x - 6 * dpr, yy);
    }
    const clock = doc.wave.clock;
    const tA = v.i0 / clock, tB = v.i1 / clock;
    const ts = niceStep(tB - tA, a.w / (110 * dpr));
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    for (let tv = Math.ceil(tA / ts) * ts; tv <= tB; tv += ts) {
      const xx = Math.round(a.x + (tv - tA) / (tB - tA) * a.w) + 0.5;
      ctx.fillStyle = colors.grid;
      ctx.fillRect(xx - 0.5, a.y, 1, a.h);
      ctx.fillStyle = colors.axis;
      // Labels near the right edge end there instead of being cut.
      ctx.textAlign = xx > canvas.width - 30 * dpr ? "right" : "center";
      ctx.fillText(label(Math.abs(tv) < ts * 1e-9 ? 0 : tv, "s"), Math.min(xx, canvas.width - 2 * dpr), canvas.height - css.bottom * dpr + 6 * dpr);
    }
    ctx.strokeStyle = colors.axis;
    ctx.strokeRect(a.x + 0.5, a.y + 0.5, a.w - 1, a.h - 1);

    // Selection.
    if (v.sel) {
      const xa = a.x + (v.sel[0] - v.i0) / (v.i1 - v.i0) * a.w;
      const xb = a.x + (v.sel[1] + 1 - v.i0) / (v.i1 - v.i0) * a.w;
      ctx.fillStyle = colors.sel;
      ctx.fillRect(Math.max(a.x, xa), a.y, Math.min(a.x + a.w, xb) - Math.max(a.x, xa), a.h);
    }

    // Trace.
    ctx.save();
    ctx.beginPath();
    ctx.rect(a.x, a.y, a.w, a.h);
    ctx.clip();
    if (col.spp < 1.5) {
      // Few samples per column: the samples joined by lines, dots when they are far apart.
      const s = doc.wave.samples;
      const first = Math.max(0, Math.floor(v.i0) - 1), last = Math.min(s.length - 1, Math.ceil(v.i1) + 1);
      const px = (i) => a.x + (i + 0.5 - v.i0) / (v.i1 - v.i0) * a.w;
      ctx.strokeStyle = colors.trace;
      ctx.lineWidth = Math.max(1, dpr);
      ctx.beginPath();
      let open = false;
      for (let i = first; i <= last; ++i) {
        if (!isFinite(s[i])) { open = false; continue; }
        if (open) ctx.lineTo(px(i), py(s[i])); else ctx.moveTo(px(i), py(s[i]));
        open = true;
      }
      ctx.stroke();
      if (col.spp < 0.125) {
        ctx.fillStyle = colors.trace;
        for (let i = first; i <= last; ++i)
          if (isFinite(s[i])) ctx.fillRect(px(i) - 2 * dpr, py(s[i]) - 2 * dpr, 4 * dpr, 4 * dpr);
      }
    } else {
      // One bar per column from min to max, joined to the neighbour so the trace stays whole.
      ctx.fillStyle = colors.trace;
      ctx.beginPath();
      let prevLo = NaN, prevHi = NaN;
      for (let x = 0; x < a.w; ++x) {
        let lo = col.lo[x], hi = col.hi[x];
        if (lo !== lo) { prevLo = prevHi = NaN; continue; }
        if (prevHi === prevHi) {
          if (lo > prevHi) lo = prevHi;
          if (hi < prevLo) hi = prevLo;
        }
        prevLo = col.lo[x]; prevHi = col.hi[x];
        const ya = py(hi), yb = py(lo);
        ctx.rect(a.x + x, Math.floor(ya), 1, Math.max(1, Math.ceil(yb) - Math.floor(ya)));
      }
      ctx.fill();
    }
    ctx.restore();

    // Marker lanes.
    const lanes = [[col.m1, colors.m1, "M1"], [col.m2, colors.m2, "M2"]];
    lanes.forEach(([m, color, name], k) => {
      const ly = a.laneY + k * a.laneH;
      ctx.fillStyle = colors.grid;
      ctx.fillRect(a.x, ly + a.laneH - 2 * dpr, a.w, Math.max(1, dpr));
      ctx.fillStyle = color;
      // Runs of set columns as one rectangle each.
      for (let x = 0; x < a.w; ++x) {
        if (!m[x]) continue;
        let end = x;
        while (end + 1 < a.w && m[end + 1]) ++end;
        ctx.fillRect(a.x + x, ly, end - x + 1, a.laneH - 2 * dpr);
        x = end;
      }
      ctx.fillStyle = colors.axis;
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      ctx.fillText(name, a.x - 6 * dpr, ly + a.laneH / 2);
    });

    // Box being dragged, and the cursor.
    if (drag && drag.mode !== "pan") {
      ctx.strokeStyle = colors.box;
      ctx.setLineDash([4 * dpr, 3 * dpr]);
      const x0 = drag.x0 * dpr, x1 = drag.x1 * dpr;
      const yA = drag.mode === "zoom" ? drag.y0 * dpr : a.y, yB = drag.mode === "zoom" ? drag.y1 * dpr : a.y + a.h;
      ctx.strokeRect(Math.min(x0, x1) + 0.5, Math.min(yA, yB) + 0.5, Math.abs(x1 - x0), Math.abs(yB - yA));
      ctx.setLineDash([]);
    }
    if (mouse && mouse.x * dpr >= a.x && mouse.x * dpr <= a.x + a.w) {
      ctx.fillStyle = colors.cursor;
      ctx.fillRect(Math.round(mouse.x * dpr), a.y, 1, a.h);
    }
    lastDrawMs = performance.now() - t0;
  }

  let pending = false;
  function redraw() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; draw(); });
  }

  function resize() {
    dpr = window.devicePixelRatio || 1;
    const r = canvas.getBoundingClientRect();
    const w = Math.max(1, Math.round(r.width * dpr)), h = Math.max(1, Math.round(r.height * dpr));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  }

  // ---- view changes

  function clampView(v) {
    const n = v.n;
    let span = v.i1 - v.i0;
    const minSpan = Math.min(n, 4);
    if (span < minSpan) { const c = (v.i0 + v.i1) / 2; v.i0 = c - minSpan / 2; v.i1 = c + minSpan / 2; span = minSpan; }
    if (span > n) { v.i0 = 0; v.i1 = n; return; }
    if (v.i0 < 0) { v.i1 -= v.i0; v.i0 = 0; }
    if (v.i1 > n) { v.i0 -= v.i1 - n; v.i1 = n; }
  }

  function zoomAt(factor, fraction = 0.5) {
    const v = view();
    if (!v) return;
    const c = v.i0 + (v.i1 - v.i0) * fraction;
    v.i0 = c - (c - v.i0) * factor;
    v.i1 = c + (v.i1 - c) * factor;
    clampView(v);
    redraw();
  }

  function pan(fraction) {
    const v = view();
    if (!v) return;
    const d = (v.i1 - v.i0) * fraction;
    v.i0 += d; v.i1 += d;
    clampView(v);
    redraw();
  }

  function fit() {
    const v = view();
    if (!v) return;
    v.i0 = 0; v.i1 = Math.max(1, v.n); v.y = null;
    redraw();
  }

  // Shows samples [i0, i1) and, when given, values [y0, y1].
  function setRange(i0, i1, y) {
    const v = view();
    if (!v) return;
    v.i0 = i0; v.i1 = i1; v.y = y || null;
    clampView(v);
    redraw();
  }

  function indexAt(xCss) {
    const v = view(), a = area();
    return v.i0 + (xCss * dpr - a.x) / a.w * (v.i1 - v.i0);
  }
  function valueAt(yCss) {
    const v = view(), a = area();
    const [y0, y1] = v.shownY || [-1, 1];
    return y1 - (yCss * dpr - a.y) / a.h * (y1 - y0);
  }

  function setSelection(sel) {
    const v = view();
    if (!v) return;
    v.sel = sel;
    showSelection();
    onSelect(sel);
    redraw();
  }

  function showSelection() {
    const v = view();
    selectionEl.textContent = v && v.sel ? "selection: " + v.sel[0] + " – " + v.sel[1] + " (" + (v.sel[1] - v.sel[0] + 1) + " points)" : "selection: none";
  }

  function readout(xCss) {
    if (!doc || !doc.wave.samples.length) { readoutEl.textContent = "index – · time – · value – · M1 – · M2 –"; return; }
    const n = doc.wave.samples.length;
    const i = Math.max(0, Math.min(n - 1, Math.floor(indexAt(xCss))));
    const w = doc.wave, C = WK.core;
    readoutEl.textContent = "index " + i + " · time " + C.formatSi(i / w.clock, "s") + " · value " + C.formatNumber(w.samples[i]) +
      " · M1 " + w.marker1[i] + " · M2 " + w.marker2[i];
  }

  // ---- pointer and wheel

  function dragMode(e) {
    if (e.shiftKey) return "zoom";
    if (e.altKey) return "select";
    return document.getElementById("drag-mode").value;
  }

  function pos(e) {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  function attach(el) {
    canvas = el;
    ctx = canvas.getContext("2d");
    readoutEl = document.getElementById("readout");
    selectionEl = document.getElementById("selection");
    canvas.addEventListener("pointerdown", (e) => {
      if (!doc || e.button !== 0) return;
      const p = pos(e);
      const v = view();
      drag = { mode: dragMode(e), x0: p.x, y0: p.y, x1: p.x, y1: p.y, i0: v.i0, i1: v.i1 };
      canvas.setPointerCapture(e.pointerId);
      canvas.focus();
    });
    canvas.addEventListener("pointermove", (e) => {
      const p = pos(e);
      mouse = p;
      if (doc) readout(p.x);
      if (drag) {
        drag.x1 = p.x; drag.y1 = p.y;
        if (drag.mode === "pan") {
          const v = view(), a = area();
          const d = (drag.x0 - p.x) * dpr / a.w * (drag.i1 - drag.i0);
          v.i0 = drag.i0 + d; v.i1 = drag.i1 + d;
          clampView(v);
        }
      }
      redraw();
    });
    canvas.addEventListener("pointerleave", () => { mouse = null; redraw(); });
    canvas.addEventListener("pointerup", () => {
      if (!drag) return;
      const d = drag;
      drag = null;
      if (Math.abs(d.x1 - d.x0) >= 3) {
        const ia = indexAt(Math.min(d.x0, d.x1)), ib = indexAt(Math.max(d.x0, d.x1));
        if (d.mode === "zoom") {
          const ya = valueAt(Math.max(d.y0, d.y1)), yb = valueAt(Math.min(d.y0, d.y1));
          setRange(ia, ib, Math.abs(d.y1 - d.y0) >= 3 ? [ya, yb] : null);
        } else if (d.mode === "select") {
          const n = doc.wave.samples.length;
          const s0 = Math.max(0, Math.min(n - 1, Math.round(ia))), s1 = Math.max(0, Math.min(n - 1, Math.round(ib) - 1));
          setSelection([s0, Math.max(s0, s1)]);
        }
      }
      redraw();
    });
    canvas.addEventListener("wheel", (e) => {
      if (!doc) return;
      e.preventDefault();
      const a = area();
      const fraction = Math.max(0, Math.min(1, (pos(e).x * dpr - a.x) / a.w));
      if (Math.abs(e.deltaX) > Math.abs(e.deltaY)) pan(e.deltaX / 1000);
      else zoomAt(Math.pow(1.0015, e.deltaY), fraction);
    }, { passive: false });
    new ResizeObserver(() => redraw()).observe(canvas);
    window.addEventListener("resize", redraw);
  }

  function show(d) {
    if (d !== doc) mouse = null;
    doc = d;
    showSelection();
    if (!mouse) readoutEl.textContent = "index – · time – · value – · M1 – · M2 –";
    draw();
  }

  return {
    attach, show, draw, redraw, zoomAt, pan, fit, setRange, setSelection,
    onSelect: (fn) => { onSelect = fn; },
    get selection() { const v = view(); return v ? v.sel : null; },
    get range() { const v = view(); return v ? [v.i0, v.i1] : null; },
    get lastDrawMs() { return lastDrawMs; },
    pyramidLevels: () => (doc ? pyramidOf(doc).map((l) => l.block) : []),
  };
})();
