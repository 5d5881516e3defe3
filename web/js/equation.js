// The equation panel: exprgen runs the text over the current waveform or a new one; on an error
// the failing line is marked and the library's code, its meaning and the line are shown.
"use strict";
var WK = window.WK || (window.WK = {});

WK.equation = (function () {
  const C = WK.core;
  const kExtent = 10004;
  let textEl, gutterEl, errorEl;
  let lastRunMs = 0;

  // Lines ending in CR LF (edited elsewhere): the engine would take the CR as part of the line.
  function cleanText(text) {
    return text.replace(/\r(?=\n|$)/g, "");
  }

  // The failing line as wavetool shows it, control characters as escapes.
  function lineText(text, line) {
    if (line < 1) return "";
    const lines = text.split("\n");
    if (line > lines.length) return "";
    return lines[line - 1].replace(/[\x00-\x1f\x7f]/g, (c) => "\\x" + c.charCodeAt(0).toString(16).padStart(2, "0"));
  }

  // Runs text over wave (or a new zeroed waveform of points at clock). Returns
  // { ok, wave, error, line, message, ms }.
  function run(text, wave, clock) {
    const M = C.M;
    text = cleanText(text);
    const n = wave.samples.length;
    const h = C.HeapWave.from(wave);
    try {
      return C.withString(text, (t) => C.scratch(8, (out) => {
        M.HEAP32[out >> 2] = 0;
        M.HEAP32[(out + 4) >> 2] = 0;
        M._arbSetClockVal(clock);
        const t0 = performance.now();
        const rc = M._arbMakeWfmEqu(t, n, h.samples, h.m1, h.m2, out, out + 4);
        lastRunMs = performance.now() - t0;
        const error = M.HEAP32[out >> 2], line = M.HEAP32[(out + 4) >> 2];
        if (rc !== 0) {
          let msg = "";
          const shown = lineText(text, line);
          if (line >= 1) msg += "line " + line + (shown ? " '" + shown + "'" : "") + ": ";
          msg += C.exprgenMessage(error);
          if (error === kExtent)
            msg += " (" + n + " points at " + C.formatSi(clock, "Hz") + " last " + C.formatSi(n / clock, "s") + ")";
          msg += " (code " + error + ")";
          return { ok: false, error, line, message: msg, ms: lastRunMs };
        }
        const result = h.take();
        result.clock = clock;
        result.stats = h.stats();
        return { ok: true, wave: result, error, line, ms: lastRunMs };
      }));
    } finally {
      h.free();
    }
  }

  function emptyWave(points, clock) {
    C.checkCount(points);
    return { samples: new Float64Array(points), marker1: new Int32Array(points), marker2: new Int32Array(points), clock };
  }

  function showGutter(errorLine) {
    const count = textEl.value.split("\n").length;
    let g = "";
    for (let i = 1; i <= count; ++i) g += (i === errorLine ? "▶" : "") + i + "\n";
    gutterEl.textContent = g;
    gutterEl.scrollTop = textEl.scrollTop;
    textEl.classList.toggle("has-error", errorLine > 0);
  }

  function markLine(line) {
    showGutter(line);
    const lines = textEl.value.split("\n");
    if (line < 1 || line > lines.length) return;
    let start = 0;
    for (let i = 0; i < line - 1; ++i) start += lines[i].length + 1;
    textEl.focus();
    textEl.setSelectionRange(start, start + lines[line - 1].length);
  }

  // The panel's Run.
  function runPanel() {
    const S = WK.state, app = WK.app;
    const target = document.getElementById("equation-target").value;
    let wave, clock, isNew = target === "new" || !S.doc();
    if (isNew) {
      const points = C.parseScaled(document.getElementById("equation-points").value);
      if (!points || points.value !== Math.floor(points.value) || points.value < 1)
        return app.error("equation: the point count must be a whole number above 0");
      const c = C.parseScaled(document.getElementById("equation-clock").value, C.Units.Hz);
      if (!c || !(c.value > 0)) return app.error("equation: the clock must be a number of Hz above 0 (2M, 100k)");
      try { wave = emptyWave(points.value, c.value); } catch (e) { return app.error(e.message); }
      clock = c.value;
    } else {
      wave = S.doc().wave;
      clock = wave.clock;
    }
    let r;
    try { r = run(textEl.value, wave, clock); } catch (e) { return app.error("equation: " + e.message); }
    if (!r.ok) {
      errorEl.hidden = false;
      errorEl.textContent = r.message;
      markLine(r.line);
      app.error("equation: " + r.message, { keepEquation: true });
      return r;
    }
    errorEl.hidden = true;
    errorEl.textContent = "";
    showGutter(0);
    if (isNew) S.add("equation " + (S.docs.length + 1), r.wave, null);
    else S.change(r.wave, "equation");
    app.info("equation ran over " + r.wave.samples.length.toLocaleString("en") + " points in " + r.ms.toFixed(1) + " ms");
    return r;
  }

  function attach() {
    textEl = document.getElementById("equation-text");
    gutterEl = document.getElementById("equation-gutter");
    errorEl = document.getElementById("equation-error");
    textEl.addEventListener("input", () => showGutter(0));
    textEl.addEventListener("scroll", () => { gutterEl.scrollTop = textEl.scrollTop; });
    textEl.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); runPanel(); }
    });
    document.getElementById("equation-run").addEventListener("click", runPanel);
    showGutter(0);
  }

  return { attach, run, runPanel, emptyWave, get lastRunMs() { return lastRunMs; } };
})();
