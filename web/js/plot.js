// The waveform view: a min/max envelope per device pixel column, drawn from a pyramid of block
// minima and maxima built once per waveform, so zooming and panning never rescan the samples.
// Below about one sample per column the samples themselves are drawn, as the generator holds them
// (steps, a dot where each sample starts) or joined by lines. Around it: the value range (the
// envelope's, or full scale -1..+1 with what lies beyond shaded and counted, and a vertical zoom
// of its own), the time axis on the record's own origin, two measuring cursors, the marker lanes
// (painted by dragging on them) and the overview strip with the visible window.
"use strict";
var WK = window.WK || (window.WK = {});

WK.plot = (function () {
  const kBase = 16; // samples per block of the finest level
  const kStep = 4; // blocks of one level per block of the next
  const css = { left: 80, right: 12, top: 10, bottom: 26, lane: 13, gap: 4 };
  // Formats that hold an instrument's capture in its own units; the others are generator data,
  // full scale -1..+1 (the titles are the ones wavetool plot gives its value axis).
  const kCaptures = new Set(["scope-wfm", "scope-pre", "csv"]);
  const kFullScale = [-1.05, 1.05];
  const kTitleCapture = "value (the record's units)", kTitleFullScale = "sample value (full scale -1..+1)";

  let colors = {};
  function readColors() {
    const cs = getComputedStyle(document.documentElement);
    const v = (n) => cs.getPropertyValue("--plot-" + n).trim();
    colors = {};
    for (const k of ["bg", "grid", "axis", "trace", "sel", "box", "m1", "m2", "pointer", "over", "over-mark", "a", "b", "window", "lane"])
      colors[k.replace(/-(\w)/g, (_, c) => c.toUpperCase())] = v(k);
  }

  let canvas, ctx, ovCanvas, ovCtx, readoutEl, selectionEl, cursorsEl, overEl, lanesEl;
  let doc = null; // the document shown
  let dpr = 1;
  let drag = null; // { mode, x0, y0, x1, y1, i0, i1 } or, on a marker lane, { mode: "paint", lane, from, to, value }
  let ovDrag = null; // { grab: index offset of the pointer within the window }
  let mouse = null; // last pointer position in css px
  let lastDrawMs = 0;
  let onSelect = () => {};
  let onPaint = () => {};
  let traceStyle = "steps"; // or "line"

  // ---- numbers as the view shows them

  // Six significant digits (what 32-bit samples hold) with an SI prefix: "12.3457 µs".
  function si(v, unit, digits = 6) {
    if (!isFinite(v)) return String(v) + " " + unit;
    if (v === 0) return (0).toPrecision(digits) + " " + unit;
    const steps = [[1e12, "T"], [1e9, "G"], [1e6, "M"], [1e3, "k"], [1, ""], [1e-3, "m"], [1e-6, "µ"], [1e-9, "n"], [1e-12, "p"]];
    let s = steps[steps.length - 1];
    for (const st of steps) if (Math.abs(v) >= st[0] * 0.9999999) { s = st; break; }
    return (v / s[0]).toPrecision(digits) + " " + s[1] + unit;
  }
  const sig = (v) => (isFinite(v) ? (v === 0 ? "0" : Number(v).toPrecision(6)) : String(v));
  // The tool's number text for the axes, with µ for the micro prefix.
  const label = (v, unit) => (v === 0 ? "0" : WK.core.formatSi(v, unit).replace(/ u(?=\S*$)/, " µ"));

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

  // Samples beyond -1..+1 (full scale), counted once per waveform.
  const overCache = new WeakMap();
  function overCount(wave) {
    let c = overCache.get(wave);
    if (c === undefined) {
      c = 0;
      const s = wave.samples;
      for (let i = 0; i < s.length; ++i) if (s[i] > 1 || s[i] < -1) ++c;
      overCache.set(wave, c);
    }
    return c;
  }
  const markerCount = (wave, k) => (k === 1 ? wave.stats && wave.stats.marker1Set : wave.stats && wave.stats.marker2Set) || 0;

  // ---- geometry

  function area() {
    const w = canvas.width, h = canvas.height;
    const left = Math.round(css.left * dpr), right = Math.round(css.right * dpr);
    const top = Math.round(css.top * dpr), bottom = Math.round(css.bottom * dpr);
    const lanes = Math.round((2 * css.lane + css.gap) * dpr);
    return { x: left, y: top, w: Math.max(1, w - left - right), h: Math.max(1, h - top - bottom - lanes),
      laneY: h - bottom - lanes + Math.round(css.gap * dpr), laneH: Math.round(css.lane * dpr) };
  }

  const isCapture = (d) => !!(d && d.source && kCaptures.has(d.source.format));
  const originOf = (d) => (d && d.source && isFinite(d.source.origin) ? d.source.origin : 0);

  function view() {
    if (!doc) return null;
    const n = doc.wave.samples.length;
    if (!doc.view || doc.view.n !== n) {
      const old = doc.view;
      const keep = (i) => (old && i !== null && i < n ? i : null);
      doc.view = { n, i0: 0, i1: Math.max(1, n), yBox: null, vz: { scale: 1, offset: 0 }, sel: null,
        fullScale: old ? old.fullScale : !isCapture(doc), a: keep(old && old.a), b: keep(old && old.b), active: old ? old.active : "a" };
    }
    return doc.view;
  }

  // Min and max per column (device px) of samples [i0, i1) over w columns, into buf.
  function columnsOf(i0, i1, w, buf) {
    const s = doc.wave.samples, n = s.length;
    const spp = (i1 - i0) / w;
    const { lo, hi, m1, m2 } = buf;
    const levels = pyramidOf(doc);
    let level = null;
    for (const l of levels) if (l.block <= spp) level = l;
    const w1 = doc.wave.marker1, w2 = doc.wave.marker2;
    for (let x = 0; x < w; ++x) {
      let from = Math.floor(i0 + x * spp), to = Math.ceil(i0 + (x + 1) * spp);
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

  // Kept between draws: a redraw allocates nothing.
  const buffer = (old, w) => (old && old.lo.length === w ? old
    : { lo: new Float64Array(w), hi: new Float64Array(w), m1: new Uint8Array(w), m2: new Uint8Array(w) });
  let colBuf = null, ovBuf = null;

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

  // The value range before the vertical zoom: full scale, or the visible envelope's.
  function baseRange(v, col, w) {
    if (v.fullScale) return kFullScale;
    let y0 = Infinity, y1 = -Infinity;
    for (let x = 0; x < w; ++x) {
      if (col.lo[x] < y0) y0 = col.lo[x];
      if (col.hi[x] > y1) y1 = col.hi[x];
    }
    if (!isFinite(y0) || !isFinite(y1)) { y0 = -1; y1 = 1; }
    if (y1 - y0 < 1e-12 * Math.max(1, Math.abs(y0))) { y0 -= 0.5; y1 += 0.5; }
    const pad = (y1 - y0) * 0.05;
    return [y0 - pad, y1 + pad];
  }

  // What is shown: a box zoom's values until the next zoom, else the base range zoomed.
  function shownRange(v, base) {
    if (v.yBox) return v.yBox;
    const [b0, b1] = base;
    const mid = (b0 + b1) / 2 + v.vz.offset * (b1 - b0), half = (b1 - b0) / 2 / v.vz.scale;
    return [mid - half, mid + half];
  }

  // ---- drawing

  function draw() {
    if (!canvas) return;
    const t0 = performance.now();
    resize();
    if (!colors.bg) readColors();
    ctx.fillStyle = colors.bg;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const a = area();
    const v = view();
    if (!v || v.n === 0) {
      if (v) {
        ctx.fillStyle = colors.axis;
        ctx.font = Math.round(13 * dpr) + "px system-ui, sans-serif";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText("This waveform has no points.", canvas.width / 2, canvas.height / 2);
      }
      drawOverview();
      showCursors();
      showCounts();
      lastDrawMs = performance.now() - t0;
      return;
    }
    colBuf = buffer(colBuf, a.w);
    const col = columnsOf(v.i0, v.i1, a.w, colBuf);
    const base = baseRange(v, col, a.w);
    v.base = base;
    const [y0, y1] = shownRange(v, base);
    v.shownY = [y0, y1];
    const py = (val) => a.y + (y1 - val) / (y1 - y0) * a.h;
    const px = (i) => a.x + (i - v.i0) / (v.i1 - v.i0) * a.w;

    // Beyond full scale: shaded wherever the range shows it.
    ctx.fillStyle = colors.over;
    if (y1 > 1) ctx.fillRect(a.x, a.y, a.w, Math.max(0, Math.min(a.h, py(1) - a.y)));
    if (y0 < -1) { const t = Math.max(a.y, py(-1)); ctx.fillRect(a.x, t, a.w, a.y + a.h - t); }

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
    // The value axis title, along the left edge.
    ctx.save();
    ctx.translate(Math.round(9 * dpr), a.y + a.h / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = "center";
    ctx.fillText(isCapture(doc) ? kTitleCapture : kTitleFullScale, 0, 0);
    ctx.restore();
    const clock = doc.wave.clock, origin = originOf(doc);
    const tA = origin + v.i0 / clock, tB = origin + v.i1 / clock;
    const ts = niceStep(tB - tA, a.w / (110 * dpr));
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    for (let k = Math.ceil(tA / ts); k * ts <= tB; ++k) {
      const tv = k * ts;
      const xx = Math.round(a.x + (tv - tA) / (tB - tA) * a.w) + 0.5;
      ctx.fillStyle = colors.grid;
      ctx.fillRect(xx - 0.5, a.y, 1, a.h);
      ctx.fillStyle = colors.axis;
      // Labels near the right edge end there instead of being cut.
      ctx.textAlign = xx > canvas.width - 30 * dpr ? "right" : "center";
      ctx.fillText(label(k === 0 ? 0 : tv, "s"), Math.min(xx, canvas.width - 2 * dpr), canvas.height - css.bottom * dpr + 6 * dpr);
    }
    ctx.strokeStyle = colors.axis;
    ctx.strokeRect(a.x + 0.5, a.y + 0.5, a.w - 1, a.h - 1);

    // Selection.
    if (v.sel) {
      const xa = px(v.sel[0]), xb = px(v.sel[1] + 1);
      ctx.fillStyle = colors.sel;
      ctx.fillRect(Math.max(a.x, xa), a.y, Math.min(a.x + a.w, xb) - Math.max(a.x, xa), a.h);
    }

    // Trace.
    ctx.save();
    ctx.beginPath();
    ctx.rect(a.x, a.y, a.w, a.h);
    ctx.clip();
    if (col.spp < 1.5) {
      // Few samples per column. Sample i is held from its time to the next sample's: a step, a
      // dot where it starts once the steps are wide enough to see it; or the samples joined.
      const s = doc.wave.samples;
      const first = Math.max(0, Math.floor(v.i0) - 1), last = Math.min(s.length - 1, Math.ceil(v.i1) + 1);
      const steps = traceStyle === "steps";
      ctx.strokeStyle = colors.trace;
      ctx.lineWidth = Math.max(1, dpr);
      ctx.beginPath();
      let open = false;
      for (let i = first; i <= last; ++i) {
        if (!isFinite(s[i])) { open = false; continue; }
        const x = px(i), y = py(s[i]);
        if (open) ctx.lineTo(x, y); else ctx.moveTo(x, y);
        if (steps) ctx.lineTo(px(i + 1), y);
        open = true;
      }
      ctx.stroke();
      if (col.spp < (steps ? 0.25 : 0.125)) {
        ctx.fillStyle = colors.trace;
        const r = 2.5 * dpr;
        ctx.beginPath();
        for (let i = first; i <= last; ++i) {
          if (!isFinite(s[i])) continue;
          ctx.moveTo(px(i) + r, py(s[i]));
          ctx.arc(px(i), py(s[i]), r, 0, 2 * Math.PI);
        }
        ctx.fill();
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
    // Columns whose samples lie beyond the shown range: a mark on the edge they leave by.
    ctx.fillStyle = colors.overMark;
    const mark = Math.max(2, Math.round(3 * dpr));
    for (let x = 0; x < a.w; ++x) {
      if (col.hi[x] > y1) ctx.fillRect(a.x + x, a.y, 1, mark);
      if (col.lo[x] < y0) ctx.fillRect(a.x + x, a.y + a.h - mark, 1, mark);
    }

    // Marker lanes, with the count of set samples.
    const lanes = [[col.m1, colors.m1, "M1", 1], [col.m2, colors.m2, "M2", 2]];
    lanes.forEach(([m, color, name, k]) => {
      const ly = a.laneY + (k - 1) * a.laneH;
      ctx.fillStyle = colors.lane;
      ctx.fillRect(a.x, ly, a.w, a.laneH - 2 * dpr);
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
      ctx.fillText(name + " " + markerCount(doc.wave, k).toLocaleString("en"), a.x - 6 * dpr, ly + a.laneH / 2);
    });
    if (drag && drag.mode === "paint") {
      const lo = Math.min(drag.from, drag.to), hi = Math.max(drag.from, drag.to);
      ctx.fillStyle = drag.value ? (drag.lane === 1 ? colors.m1 : colors.m2) : colors.bg;
      ctx.globalAlpha = 0.6;
      ctx.fillRect(Math.max(a.x, px(lo)), a.laneY + (drag.lane - 1) * a.laneH, Math.max(1, Math.min(a.x + a.w, px(hi + 1)) - Math.max(a.x, px(lo))), a.laneH - 2 * dpr);
      ctx.globalAlpha = 1;
    }

    // The cursors A and B.
    ctx.textBaseline = "top";
    ctx.textAlign = "left";
    for (const [which, color] of [["a", colors.a], ["b", colors.b]]) {
      const i = v[which];
      if (i === null) continue;
      const x = Math.round(px(i));
      if (x < a.x || x > a.x + a.w) continue;
      ctx.fillStyle = color;
      ctx.fillRect(x, a.y, Math.max(1, dpr), a.h + (a.laneY - a.y - a.h) + 2 * a.laneH);
      ctx.fillText(which.toUpperCase(), x + 3 * dpr, a.y + 2 * dpr);
    }

    // Box being dragged, and the pointer line.
    if (drag && (drag.mode === "zoom" || drag.mode === "select")) {
      ctx.strokeStyle = colors.box;
      ctx.setLineDash([4 * dpr, 3 * dpr]);
      const x0 = drag.x0 * dpr, x1 = drag.x1 * dpr;
      const yA = drag.mode === "zoom" ? drag.y0 * dpr : a.y, yB = drag.mode === "zoom" ? drag.y1 * dpr : a.y + a.h;
      ctx.strokeRect(Math.min(x0, x1) + 0.5, Math.min(yA, yB) + 0.5, Math.abs(x1 - x0), Math.abs(yB - yA));
      ctx.setLineDash([]);
    }
    if (mouse && mouse.x * dpr >= a.x && mouse.x * dpr <= a.x + a.w) {
      ctx.fillStyle = colors.pointer;
      ctx.fillRect(Math.round(mouse.x * dpr), a.y, 1, a.h);
    }
    drawOverview();
    showCursors();
    showCounts();
    lastDrawMs = performance.now() - t0;
  }

  // The whole waveform small, with the visible window.
  function drawOverview() {
    if (!ovCanvas) return;
    const r = ovCanvas.getBoundingClientRect();
    const w = Math.max(1, Math.round(r.width * dpr)), h = Math.max(1, Math.round(r.height * dpr));
    if (ovCanvas.width !== w || ovCanvas.height !== h) { ovCanvas.width = w; ovCanvas.height = h; }
    ovCtx.fillStyle = colors.bg;
    ovCtx.fillRect(0, 0, w, h);
    const v = view();
    if (!v || v.n === 0) return;
    const x0 = Math.round(css.left * dpr), cw = Math.max(1, w - x0 - Math.round(css.right * dpr));
    // The whole waveform's envelope changes only with the waveform or the strip's width.
    if (!ovBuf || ovBuf.lo.length !== cw || ovBuf.wave !== doc.wave) {
      ovBuf = buffer(null, cw);
      ovBuf.wave = doc.wave;
      columnsOf(0, v.n, cw, ovBuf);
    }
    const col = ovBuf;
    let lo = Infinity, hi = -Infinity;
    for (let x = 0; x < cw; ++x) { if (col.lo[x] < lo) lo = col.lo[x]; if (col.hi[x] > hi) hi = col.hi[x]; }
    if (v.fullScale) { lo = Math.min(lo, -1); hi = Math.max(hi, 1); }
    if (!(hi > lo)) { lo -= 1; hi += 1; }
    const py = (val) => 2 * dpr + (hi - val) / (hi - lo) * (h - 4 * dpr);
    ovCtx.fillStyle = colors.trace;
    ovCtx.beginPath();
    for (let x = 0; x < cw; ++x) {
      if (col.lo[x] !== col.lo[x]) continue;
      const ya = py(col.hi[x]);
      ovCtx.rect(x0 + x, Math.floor(ya), 1, Math.max(1, Math.ceil(py(col.lo[x])) - Math.floor(ya)));
    }
    ovCtx.fill();
    const wa = x0 + v.i0 / v.n * cw, wb = x0 + v.i1 / v.n * cw;
    ovCtx.fillStyle = colors.window;
    ovCtx.fillRect(wa, 0, Math.max(2 * dpr, wb - wa), h);
    ovCtx.strokeStyle = colors.axis;
    ovCtx.lineWidth = Math.max(1, dpr);
    ovCtx.strokeRect(Math.round(wa) + 0.5, 0.5, Math.max(2 * dpr, Math.round(wb - wa)) - 1, h - 1);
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

  // A zoom in time gives the value range back to the envelope (or full scale): a box zoom's values
  // hold only for the box.
  function zoomAt(factor, fraction = 0.5) {
    const v = view();
    if (!v) return;
    const c = v.i0 + (v.i1 - v.i0) * fraction;
    v.i0 = c - (c - v.i0) * factor;
    v.i1 = c + (v.i1 - c) * factor;
    v.yBox = null;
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
    v.i0 = 0; v.i1 = Math.max(1, v.n); v.yBox = null; v.vz = { scale: 1, offset: 0 };
    redraw();
  }

  // Shows samples [i0, i1) and, when given, values [y0, y1] (until the next zoom).
  function setRange(i0, i1, y) {
    const v = view();
    if (!v) return;
    v.i0 = i0; v.i1 = i1; v.yBox = y || null;
    clampView(v);
    redraw();
  }

  // The vertical zoom, independent of time: factor > 1 zooms in about the middle of the range.
  function takeBox(v) {
    if (!v.yBox || !v.base) return;
    const [b0, b1] = v.base, [y0, y1] = v.yBox;
    v.vz = { scale: (b1 - b0) / (y1 - y0), offset: ((y0 + y1) / 2 - (b0 + b1) / 2) / (b1 - b0) };
    v.yBox = null;
  }
  function vzoom(factor) {
    const v = view();
    if (!v) return;
    takeBox(v);
    v.vz.scale = Math.min(1e9, Math.max(1e-3, v.vz.scale * factor));
    redraw();
  }
  function vpan(fraction) {
    const v = view();
    if (!v) return;
    takeBox(v);
    v.vz.offset += fraction / v.vz.scale;
    redraw();
  }
  function vfit() {
    const v = view();
    if (!v) return;
    v.yBox = null;
    v.vz = { scale: 1, offset: 0 };
    redraw();
  }
  function setFullScale(on) {
    const v = view();
    if (!v) return;
    v.fullScale = !!on;
    v.yBox = null;
    v.vz = { scale: 1, offset: 0 };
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
  const sampleAt = (xCss) => Math.max(0, Math.min(doc.wave.samples.length - 1, Math.floor(indexAt(xCss))));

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

  // ---- cursors

  // Puts cursor which ("a" or "b") at sample i (null: at the pointer, or the middle of the view),
  // and makes it the one the keys move.
  function setCursor(which, i = null) {
    const v = view();
    if (!v || v.n === 0) return;
    if (i === null) i = mouse && !drag ? sampleAt(mouse.x) : Math.floor((v.i0 + v.i1) / 2);
    v[which] = Math.max(0, Math.min(v.n - 1, Math.round(i)));
    v.active = which;
    // A cursor moved out of the view brings the view along.
    if (v[which] < v.i0 || v[which] >= v.i1) { const span = v.i1 - v.i0; v.i0 = v[which] - span / 2; v.i1 = v.i0 + span; clampView(v); }
    showCursors();
    redraw();
  }
  function moveCursor(delta) {
    const v = view();
    if (!v || v.n === 0) return;
    const which = v.active;
    setCursor(which, (v[which] === null ? Math.floor((v.i0 + v.i1) / 2) : v[which]) + delta);
  }
  function clearCursors() {
    const v = view();
    if (!v) return;
    v.a = v.b = null;
    showCursors();
    redraw();
  }
  function selectCursors() {
    const v = view();
    if (!v || v.a === null || v.b === null) return false;
    setSelection([Math.min(v.a, v.b), Math.max(v.a, v.b)]);
    return true;
  }

  function cursorText() {
    const v = view();
    if (!v || v.n === 0 || (v.a === null && v.b === null)) return "cursors: none (A, B to set)";
    const w = doc.wave, origin = originOf(doc);
    const one = (which) => {
      const i = v[which];
      if (i === null) return which.toUpperCase() + " –";
      return which.toUpperCase() + " " + i + " · " + si(origin + i / w.clock, "s") + " · " + sig(w.samples[i]);
    };
    let t = one("a") + "  |  " + one("b");
    if (v.a !== null && v.b !== null) {
      const dt = (v.b - v.a) / w.clock;
      t += "  |  Δt " + si(dt, "s") + " · ΔV " + sig(w.samples[v.b] - w.samples[v.a]) + " · 1/Δt " + (dt === 0 ? "–" : si(1 / dt, "Hz")) +
        " · " + Math.abs(v.b - v.a).toLocaleString("en") + " samples apart";
    }
    return t;
  }
  // Text and visibility set only when they change: a draw then leaves the page's layout alone.
  function setText(el, t) { if (el && el.textContent !== t) el.textContent = t; }
  function showCursors() { setText(cursorsEl, cursorText()); }

  function showCounts() {
    const w = doc && doc.wave;
    const v = view();
    if (overEl) {
      const c = w ? overCount(w) : 0;
      setText(overEl, c ? c.toLocaleString("en") + " sample" + (c === 1 ? "" : "s") + " beyond ±1" : "");
      if (overEl.hidden !== !c) overEl.hidden = !c;
    }
    setText(lanesEl, w && v.n ? "marker 1: " + markerCount(w, 1).toLocaleString("en") + " set · marker 2: " + markerCount(w, 2).toLocaleString("en") + " set" : "");
  }

  function readout(xCss) {
    if (!doc || !doc.wave.samples.length) { readoutEl.textContent = "index – · time – · value – · M1 – · M2 –"; return; }
    const i = sampleAt(xCss);
    const w = doc.wave;
    readoutEl.textContent = "index " + i + " · time " + si(originOf(doc) + i / w.clock, "s") + " · value " + sig(w.samples[i]) +
      " · M1 " + w.marker1[i] + " · M2 " + w.marker2[i];
  }

  // ---- pointer and wheel

  function dragMode(e) {
    if (e.shiftKey) return "zoom";
    if (e.altKey) return "select";
    return document.getElementById("drag-mode").value;
  }

  function pos(e, el = canvas) {
    const r = el.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  // Which marker lane (1, 2) a point in css px is on, or 0.
  function laneAt(p) {
    const a = area(), y = p.y * dpr, x = p.x * dpr;
    if (x < a.x || x > a.x + a.w) return 0;
    if (y >= a.laneY && y < a.laneY + a.laneH) return 1;
    if (y >= a.laneY + a.laneH && y < a.laneY + 2 * a.laneH) return 2;
    return 0;
  }

  function attach(el, overview) {
    canvas = el;
    ctx = canvas.getContext("2d");
    ovCanvas = overview;
    ovCtx = overview.getContext("2d");
    readoutEl = document.getElementById("readout");
    selectionEl = document.getElementById("selection");
    cursorsEl = document.getElementById("cursors");
    overEl = document.getElementById("over-range");
    lanesEl = document.getElementById("lane-counts");
    canvas.addEventListener("pointerdown", (e) => {
      if (!doc || !doc.wave.samples.length || (e.button !== 0 && e.button !== 2)) return;
      const p = pos(e);
      const v = view();
      const lane = e.button === 0 ? laneAt(p) : 0;
      if (lane) {
        // Painting a lane: set from a clear sample on, clear from a set one.
        const i = sampleAt(p.x);
        const m = lane === 1 ? doc.wave.marker1 : doc.wave.marker2;
        drag = { mode: "paint", lane, from: i, to: i, value: m[i] ? 0 : 1, x0: p.x, x1: p.x };
      } else {
        drag = { mode: e.button === 2 ? "cursor-b" : dragMode(e), x0: p.x, y0: p.y, x1: p.x, y1: p.y, i0: v.i0, i1: v.i1 };
      }
      canvas.setPointerCapture(e.pointerId);
      canvas.focus();
    });
    canvas.addEventListener("contextmenu", (e) => { if (doc) e.preventDefault(); });
    canvas.addEventListener("pointermove", (e) => {
      const p = pos(e);
      mouse = p;
      if (doc) readout(p.x);
      if (drag) {
        drag.x1 = p.x; drag.y1 = p.y;
        if (drag.mode === "paint") drag.to = sampleAt(p.x);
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
      if (d.mode === "paint") {
        onPaint(d.lane, Math.min(d.from, d.to), Math.max(d.from, d.to), d.value);
      } else if (Math.abs(d.x1 - d.x0) < 3) {
        // A click puts a cursor there: the one the keys move, B with the right button.
        setCursor(d.mode === "cursor-b" ? "b" : view().active, sampleAt(d.x0));
      } else {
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
      if (e.ctrlKey) vzoom(Math.pow(1.0015, -e.deltaY));
      else if (Math.abs(e.deltaX) > Math.abs(e.deltaY)) pan(e.deltaX / 1000);
      else zoomAt(Math.pow(1.0015, e.deltaY), fraction);
    }, { passive: false });

    // The overview: a drag moves the window; a press outside it centres the window there first.
    const ovIndex = (e) => {
      const r = ovCanvas.getBoundingClientRect();
      const x0 = css.left, cw = Math.max(1, r.width - css.left - css.right);
      return (pos(e, ovCanvas).x - x0) / cw * view().n;
    };
    ovCanvas.addEventListener("pointerdown", (e) => {
      if (!doc || !doc.wave.samples.length || e.button !== 0) return;
      const v = view(), i = ovIndex(e);
      if (i < v.i0 || i > v.i1) { const span = v.i1 - v.i0; v.i0 = i - span / 2; v.i1 = i + span / 2; clampView(v); }
      ovDrag = { grab: i - v.i0 };
      ovCanvas.setPointerCapture(e.pointerId);
      redraw();
    });
    ovCanvas.addEventListener("pointermove", (e) => {
      if (!ovDrag) return;
      const v = view(), span = v.i1 - v.i0;
      v.i0 = ovIndex(e) - ovDrag.grab;
      v.i1 = v.i0 + span;
      clampView(v);
      redraw();
    });
    ovCanvas.addEventListener("pointerup", () => { ovDrag = null; });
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

  function setTraceStyle(s) { traceStyle = s === "line" ? "line" : "steps"; redraw(); }

  return {
    attach, show, draw, redraw, zoomAt, pan, fit, setRange, setSelection, vzoom, vpan, vfit, setFullScale,
    setCursor, moveCursor, clearCursors, selectCursors, setTraceStyle, overCount, si,
    themeChanged: () => { readColors(); redraw(); },
    onSelect: (fn) => { onSelect = fn; },
    onPaint: (fn) => { onPaint = fn; },
    get selection() { const v = view(); return v ? v.sel : null; },
    get range() { const v = view(); return v ? [v.i0, v.i1] : null; },
    // The values shown (as the next draw shows them).
    get valueRange() {
      const v = view();
      if (!v || !(v.fullScale || v.base)) return v && v.shownY ? v.shownY.slice() : null;
      return shownRange(v, v.fullScale ? kFullScale : v.base).slice();
    },
    get fullScale() { const v = view(); return v ? v.fullScale : null; },
    get cursors() { const v = view(); return v ? { a: v.a, b: v.b, active: v.active, text: cursorText() } : null; },
    get origin() { return originOf(doc); },
    get traceStyle() { return traceStyle; },
    get lastDrawMs() { return lastDrawMs; },
    get area() { return canvas ? Object.assign(area(), { dpr }) : null; },
    pyramidLevels: () => (doc ? pyramidOf(doc).map((l) => l.block) : []),
  };
})();
