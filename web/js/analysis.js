// The spectrum panel: the dBFS spectrum of the selection (the whole waveform when there is none)
// drawn on a canvas, and the figures of a tone, both from waveops in the module (wopSpectrum,
// wopAnalyse) over a copy of the waveform, with the error the chosen save format's codes would
// make (wopQuantize): the page computes nothing of them itself.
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
  // The rows shown, in order: label, field, unit.
  const kRows = [
    ["fundamental", "fundamentalHz", "Hz"], ["level", "fundamentalDbfs", "dBFS"], ["THD", "thdDbc", "dBc"], ["SFDR", "sfdrDb", "dB"],
    ["SNR", "snrDb", "dB"], ["SINAD", "sinadDb", "dB"], ["ENOB", "enob", "bits"], ["DC", "dc", ""], ["crest factor", "crestFactor", ""],
  ];

  let last = null; // { first, last, window, figures, dbfs, wave }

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
          return out;
        });
        return { dbfs, figures };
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
    document.getElementById("spectrum-where").textContent = last.where + ", " + C.formatSi(f.binHz, "Hz") + " bins" + (f.tone ? "" : "; no single tone");
  }

  function run() {
    const app = WK.app, d = WK.state.doc();
    if (!d) return app.error("spectrum: open or make a waveform first");
    const wave = d.wave, sel = WK.plot.selection;
    const [first, end] = sel ? [sel[0], sel[1] + 1] : [0, wave.samples.length];
    const window = Number(document.getElementById("spectrum-window").value);
    try {
      if (end - first < 1) throw new C.PageError("the waveform has no points", 0);
      const r = compute(wave, first, end, window);
      last = Object.assign(r, { first, last: end, window, wave, where: sel ? sel[0] + " – " + sel[1] : "the whole waveform" });
    } catch (e) {
      last = null; show(); draw(); showQuant();
      return app.failure(e, "spectrum: ");
    }
    show();
    draw();
    showQuant();
    return app.info("spectrum of " + last.where + " (" + (end - first).toLocaleString("en") + " points), " + C.M.UTF8ToString(C.M._wopWindowName(window)) + " window");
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
    for (const id of ["save-format", "save-bits"]) document.getElementById(id).addEventListener("change", showQuant);
  }

  return { attach, run, get last() { return last; } };
})();
