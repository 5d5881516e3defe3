// The spectrum panel: the dBFS spectrum of the selection (the whole waveform when there is none)
// drawn on a canvas, the figures of a tone with its harmonics and the largest peaks, all from
// waveops in the module (wopSpectrum, wopAnalyse, wopPeaks) over a copy of the waveform, with
// the error the chosen save format's codes would make (wopQuantize): the page computes nothing
// of them itself. While open, the panel follows the waveform: every edit, undo and redo analyses
// it again (after a short pause, so a run of keys costs one analysis), up to kFollowPoints
// points; a longer range is marked as not current until Analyse is pressed.
"use strict";
var WK = window.WK || (window.WK = {});

WK.spectrum = (function () {
  const C = WK.core;
  const i64 = (n) => [n >>> 0, Math.floor(n / 4294967296)];
  const kWaveBytes = 40;     // WopWave in wasm32
  const kFiguresBytes = 296; // WopFigures in wasm32
  // WopFigures' doubles by their index in 8-byte words.
  const kFields = { clock: 2, binHz: 3, dc: 4, rms: 5, peak: 6, crestFactor: 7, toneShare: 8, fundamentalHz: 9, fundamentalDbfs: 10,
    thdDbc: 29, thdPercent: 30, sfdrDb: 31, spurHz: 32, snrDb: 33, sinadDb: 34, enob: 35, noiseDbfs: 36 };
  const kHarmonicHz = 11, kHarmonics = 9;
  // The rows shown, in order: label, field, unit.
  const kRows = [
    ["fundamental", "fundamentalHz", "Hz"], ["level", "fundamentalDbfs", "dBFS"], ["THD", "thdDbc", "dBc"], ["SFDR", "sfdrDb", "dB"],
    ["SNR", "snrDb", "dB"], ["SINAD", "sinadDb", "dB"], ["ENOB", "enob", "bits"], ["DC", "dc", ""], ["crest factor", "crestFactor", ""],
  ];

  let last = null; // { first, last, window, figures, dbfs, peaks, wave, docId, version, ms }

  // wavetool analyse's defaults (python/src/wavekit/analysis_params.json): the peaks listed and
  // the smallest one, in dBFS.
  const kPeaks = 10, kFloorDbfs = -100;
  // The longest range analysed again after every change; about 0.1 s in a desktop browser.
  const kFollowPoints = 1 << 20;
  const kPauseMs = 150;
  let timer = 0, follows = 0;

  // The save formats that store codes, as waveops numbers them.
  const kCodes = { int: 0, magic2000: 1, magic2003: 2, fg: 3, legacy: 4 };
  const kQuantBytes = 32; // WopQuantError

  // The error of truncating and of rounding samples [first, end) to the codes of a format.
  function quantError(wave, first, end, codes, bits) {
    const M = C.M, n = end - first;
    return C.scratch(n * 8, (p) => {
      M.HEAPF64.set(wave.samples.subarray(first, end), p >> 3);
      return [0, 1].map((method) => C.scratch(kQuantBytes, (e) => {
        const rc = M._wopQuantize(p, 0, ...i64(n), codes, bits, method, 0, 0, e);
        if (rc < 0) fail(rc);
        return { rmsCodes: M.HEAPF64[e >> 3], peakCodes: M.HEAPF64[(e >> 3) + 1], snrDb: M.HEAPF64[(e >> 3) + 2],
          limited: M.HEAPU32[(e >> 2) + 6] + M.HEAP32[(e >> 2) + 7] * 4294967296 };
      }));
    });
  }

  // The quantisation line for the save format chosen now.
  function showQuant() {
    const el = document.getElementById("spectrum-quant");
    el.textContent = "";
    if (!last) return;
    const name = document.getElementById("save-format").value, codes = kCodes[name];
    if (codes === undefined) { el.textContent = name + " keeps the values as they are: no quantisation"; last.quant = null; return; }
    const bits = codes === 0 ? Number(document.getElementById("save-bits").value) : 14;
    let q;
    try { q = quantError(last.wave, last.first, last.last, codes, bits); } catch (e) { el.textContent = "quantisation: " + e.message; return; }
    last.quant = { format: name, bits, truncated: q[0], rounded: q[1] };
    const text = (e) => "RMS " + six(e.rmsCodes) + ", peak " + six(e.peakCodes) + " codes, SNR " + six(e.snrDb) + " dB" + (e.limited ? ", " + e.limited + " limited" : "");
    el.textContent = "to " + name + (codes === 0 ? " (" + bits + "-bit)" : "") + " codes: truncated " + text(q[0]) + "; rounded " + text(q[1]);
  }

  function fail(rc) {
    const d = C.M.UTF8ToString(C.M._wopLastDetail());
    throw new C.PageError(C.M.UTF8ToString(C.M._wopErrorText(rc)) + (d ? ": " + d : ""), 0);
  }

  // Both results for samples [first, last) of wave with the window.
  function compute(wave, first, end, window) {
    const M = C.M, n = wave.samples.length;
    const h = C.HeapWave.from(wave);
    try {
      return C.scratch(kWaveBytes, (p) => {
        M.HEAP32.set([h.samples, h.m1, h.m2, 0], p >> 2);
        const [cl, ch] = i64(n);
        M.HEAPU32.set([cl, ch, cl, ch], (p >> 2) + 4);
        M.HEAPF64[(p >> 3) + 4] = wave.clock;
        const bins = Number(M._wopSpectrumBins(...i64(end - first)));
        const dbfs = C.scratch(bins * 8, (q) => {
          const rc = M._wopSpectrum(p, ...i64(first), ...i64(end), window, q, ...i64(bins));
          if (rc < 0) fail(rc);
          return M.HEAPF64.slice(q >> 3, (q >> 3) + bins);
        });
        const figures = C.scratch(kFiguresBytes, (f) => {
          const rc = M._wopAnalyse(p, ...i64(first), ...i64(end), window, 0, f);
          if (rc < 0) fail(rc);
          const out = { points: M.HEAPU32[f >> 2] + M.HEAP32[(f >> 2) + 1] * 4294967296, tone: M.HEAP32[(f >> 2) + 3] };
          for (const [k, i] of Object.entries(kFields)) out[k] = M.HEAPF64[(f >> 3) + i];
          // harmonicHz[9] then harmonicDbc[9], harmonics 2..10
          out.harmonics = [];
          for (let h = 0; h < kHarmonics; ++h)
            out.harmonics.push({ order: h + 2, hz: M.HEAPF64[(f >> 3) + kHarmonicHz + h], dbc: M.HEAPF64[(f >> 3) + kHarmonicHz + kHarmonics + h] });
          return out;
        });
        const peaks = C.scratch(kPeaks * 16 + 8, (q) => {
          const hz = q, db = q + kPeaks * 8, found = q + kPeaks * 16;
          const rc = M._wopPeaks(p, ...i64(first), ...i64(end), window, kFloorDbfs, hz, db, ...i64(kPeaks), found);
          if (rc < 0) fail(rc);
          const k = M.HEAPU32[found >> 2] + M.HEAP32[(found >> 2) + 1] * 4294967296;
          return Array.from({ length: k }, (_, i) => ({ hz: M.HEAPF64[(hz >> 3) + i], dbfs: M.HEAPF64[(db >> 3) + i] }));
        });
        return { dbfs, figures, peaks };
      });
    } finally {
      h.free();
    }
  }

  // Six significant digits; what is not finite as its words.
  function six(v) {
    if (Number.isNaN(v)) return "n/a";
    if (!Number.isFinite(v)) return v > 0 ? "∞" : "−∞";
    return String(Number(v.toPrecision(6)));
  }

  function draw() {
    const cv = document.getElementById("spectrum-plot");
    const dpr = window.devicePixelRatio || 1, w = cv.clientWidth || 300, hgt = cv.clientHeight || 150;
    cv.width = Math.round(w * dpr); cv.height = Math.round(hgt * dpr);
    const g = cv.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    const css = getComputedStyle(cv);
    g.clearRect(0, 0, w, hgt);
    if (!last) return;
    const d = last.dbfs, bins = d.length, top = 0, bottom = -160, left = 34, right = w - 4, y0 = 4, y1 = hgt - 16;
    const y = (db) => y0 + (top - Math.max(bottom, Math.min(top, db))) / (top - bottom) * (y1 - y0);
    g.font = "10px sans-serif";
    g.fillStyle = g.strokeStyle = css.color;
    g.globalAlpha = 0.25;
    for (let db = 0; db >= bottom; db -= 40) { g.beginPath(); g.moveTo(left, y(db)); g.lineTo(right, y(db)); g.stroke(); }
    g.globalAlpha = 1;
    for (let db = 0; db >= bottom; db -= 40) g.fillText(String(db), 2, y(db) + 3);
    g.fillText("0 Hz", left, hgt - 3);
    const nyq = C.formatSi(last.figures.clock / 2, "Hz");
    g.fillText(nyq, right - g.measureText(nyq).width, hgt - 3);
    g.strokeStyle = css.getPropertyValue("--plot-trace").trim() || css.color;
    g.beginPath();
    // One column per pixel: the highest bin it covers, so that no tone is lost between columns.
    const cols = Math.max(1, Math.round(right - left));
    for (let c = 0; c < cols; ++c) {
      const a = Math.floor(c * bins / cols), b = Math.max(a + 1, Math.floor((c + 1) * bins / cols));
      let m = -Infinity;
      for (let k = a; k < b && k < bins; ++k) if (d[k] > m) m = d[k];
      if (c === 0) g.moveTo(left + c, y(m)); else g.lineTo(left + c, y(m));
    }
    g.stroke();
  }

  function show() {
    const list = document.getElementById("spectrum-figures");
    list.textContent = "";
    if (!last) return;
    const f = last.figures;
    for (const [label, key, unit] of kRows) {
      const dt = document.createElement("dt"), dd = document.createElement("dd");
      dt.textContent = label;
      dd.dataset.field = key;
      dd.textContent = six(f[key]) + (unit ? " " + unit : "");
      list.append(dt, dd);
    }
    const where = document.getElementById("spectrum-where");
    where.className = "";
    where.textContent = last.where + ", " + C.formatSi(f.binHz, "Hz") + " bins" + (f.tone ? "" : "; no single tone");
    showLists();
  }

  // Two decimals, as wavetool analyse prints levels; what is not finite as its words.
  const dB = (v) => (Number.isFinite(v) ? v.toFixed(2) : six(v));

  // The harmonics 2..10 of the fundamental (dBc, as wavetool analyse lists them) and the largest
  // peaks (dBFS), one table each; the spur SFDR measures is named under the peaks.
  function showLists() {
    const harm = document.getElementById("spectrum-harmonics"), peaks = document.getElementById("spectrum-peaks");
    for (const t of [harm, peaks]) t.tBodies[0].textContent = "";
    harm.hidden = peaks.hidden = !last;
    if (!last) return;
    const f = last.figures;
    const row = (table, cells, title) => {
      const tr = table.tBodies[0].insertRow();
      if (title) tr.title = title;
      cells.forEach((text, i) => {
        const c = i === 0 ? document.createElement("th") : document.createElement("td");
        if (i === 0) c.scope = "row";
        c.textContent = text;
        tr.append(c);
      });
    };
    harm.caption.textContent = f.tone ? "Harmonics of " + C.formatSi(f.fundamentalHz, "Hz") : "Harmonics of the largest bin, " + C.formatSi(f.fundamentalHz, "Hz") + " (no single tone)";
    for (const h of f.harmonics)
      row(harm, [String(h.order), C.formatSi(h.hz, "Hz"), Number.isNaN(h.dbc) ? "on bins already counted" : dB(h.dbc) + " dBc"]);
    peaks.caption.textContent = "Largest peaks" + (Number.isFinite(f.spurHz) ? "; the largest spur is at " + C.formatSi(f.spurHz, "Hz") : "");
    last.peaks.forEach((p, i) => row(peaks, [String(i + 1), C.formatSi(p.hz, "Hz"), dB(p.dbfs) + " dBFS"]));
    if (!last.peaks.length) row(peaks, ["–", "none at or above " + kFloorDbfs + " dBFS", ""]);
  }

  // Analyses the current waveform's selection (or all of it). quiet: after a change, the message
  // area keeps what the change said and a failure shows in the panel.
  function analyse(quiet) {
    clearTimeout(timer);
    timer = 0;
    const app = WK.app, d = WK.state.doc();
    if (!d) {
      last = null; show(); draw(); showQuant();
      return quiet ? null : app.error("spectrum: open or make a waveform first");
    }
    const wave = d.wave, sel = WK.plot.selection;
    const [first, end] = sel ? [sel[0], sel[1] + 1] : [0, wave.samples.length];
    const window = Number(document.getElementById("spectrum-window").value);
    const t0 = performance.now();
    try {
      if (end - first < 1) throw new C.PageError("the waveform has no points", 0);
      const r = compute(wave, first, end, window);
      last = Object.assign(r, { first, last: end, window, wave, docId: d.id, version: d.version, ms: performance.now() - t0,
        where: sel ? sel[0] + " – " + sel[1] : "the whole waveform" });
    } catch (e) {
      last = null; show(); draw(); showQuant();
      if (!quiet) return app.failure(e, "spectrum: ");
      const where = document.getElementById("spectrum-where");
      where.className = "error";
      where.textContent = "spectrum: " + e.message;
      return null;
    }
    show();
    draw();
    showQuant();
    document.getElementById("spectrum-panel").classList.remove("stale");
    if (quiet) return null;
    return app.info("spectrum of " + last.where + " (" + (end - first).toLocaleString("en") + " points), " + C.M.UTF8ToString(C.M._wopWindowName(window)) + " window");
  }
  const run = () => analyse(false);

  // After a change of the current waveform (an edit, undo, redo, another tab) while the panel
  // is open: analyse again after a pause, or mark it as not current when the range is longer
  // than kFollowPoints. A closed panel catches up when it is opened.
  function changed(what) {
    if (what === "saved") return;
    const panel = document.getElementById("spectrum-panel");
    if (!panel.open) return;
    clearTimeout(timer);
    timer = 0;
    const d = WK.state.doc();
    if (!d) { analyse(true); return; }
    const sel = WK.plot.selection, n = sel ? sel[1] - sel[0] + 1 : d.wave.samples.length;
    if (n > kFollowPoints) {
      panel.classList.add("stale");
      const where = document.getElementById("spectrum-where");
      where.className = "warn-text";
      where.textContent = "The waveform changed: press Analyse (" + n.toLocaleString("en") + " points; ranges above " +
        kFollowPoints.toLocaleString("en") + " are not analysed again on every change)";
      return;
    }
    timer = setTimeout(() => { ++follows; analyse(true); }, kPauseMs);
  }

  function attach() {
    const sel = document.getElementById("spectrum-window");
    for (let k = 0; ; ++k) {
      const p = C.M._wopWindowName(k);
      if (!p) break;
      const o = document.createElement("option");
      o.value = String(k);
      o.textContent = C.M.UTF8ToString(p);
      sel.append(o);
    }
    sel.value = "1";
    document.getElementById("spectrum-run").addEventListener("click", run);
    sel.addEventListener("change", () => { if (last) run(); });
    WK.state.onChange(changed);
    // Opened after changes it did not follow: brought up to date.
    const panel = document.getElementById("spectrum-panel");
    panel.addEventListener("toggle", () => {
      const d = WK.state.doc();
      if (panel.open && d && (!last || last.docId !== d.id || last.version !== d.version)) changed("open");
    });
    for (const id of ["save-format", "save-bits"]) document.getElementById(id).addEventListener("change", showQuant);
  }

  return {
    attach, run,
    get last() { return last; },
    // For tests: no analysis waiting, and how many ran after a change.
    get idle() { return timer === 0; },
    get follows() { return follows; },
  };
})();
