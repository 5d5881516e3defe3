// The equation panel: exprgen runs the text over the current waveform or a new one; on an error
// the failing line and token are marked and wavetool's message (code, place, caret) is shown,
// and a '^' that groups unlike ordinary arithmetic is warned about as the tool does.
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

  // Runs text over wave (or, given { points }, over a new zeroed waveform of that many points,
  // made in the module alone) at clock. Returns
  // { ok, wave, error, line, column, length, message, ms }; the message is wavetool's, with the
  // line and a caret line under the token the diagnostic record names.
  function run(text, wave, clock) {
    const M = C.M;
    text = cleanText(text);
    const n = wave.samples ? wave.samples.length : wave.points;
    const h = wave.samples ? C.HeapWave.from(wave) : new C.HeapWave(n);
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
          const d = C.equationError(text);
          let msg = d.message;
          if (error === kExtent) {
            const at = msg.indexOf(" (code ");
            msg = msg.slice(0, at) + " (" + n + " points at " + C.formatSi(clock, "Hz") + " last " + C.formatSi(n / clock, "s") + ")" + msg.slice(at);
          }
          return { ok: false, error, line, column: d.column, length: d.length, message: msg, ms: lastRunMs };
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

  // The checks before a new waveform of points is made; what names the job in the refusals.
  function admitNew(points, what) {
    C.checkMemory(points, what);
    C.checkCount(points);
    WK.state.admit(points * C.kBytesPerPoint, points, what);
  }

  // A zeroed waveform; what names the job in the tool's memory refusal.
  function emptyWave(points, clock, what = "new") {
    admitNew(points, what);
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

  // Marks the failing line in the gutter and selects the token the diagnostic names (the whole
  // line when it names none).
  function markLine(line, column, length) {
    showGutter(line);
    const lines = textEl.value.split("\n");
    if (line < 1 || line > lines.length) return;
    let start = 0;
    for (let i = 0; i < line - 1; ++i) start += lines[i].length + 1;
    const text = lines[line - 1];
    textEl.focus();
    if (column >= 1 && column <= text.length + 1) {
      const from = start + column - 1;
      textEl.setSelectionRange(from, Math.min(start + text.length, from + Math.max(length, 1)));
    } else {
      textEl.setSelectionRange(start, start + text.length);
    }
  }

  function clearError() {
    errorEl.hidden = true;
    errorEl.textContent = "";
    showGutter(0);
  }

  // The panel's Run. Whatever it ends in, the error of an earlier run goes first.
  function runPanel() {
    const S = WK.state, app = WK.app;
    clearError();
    const target = document.getElementById("equation-target").value;
    let wave = null, clock, points, isNew = target === "new" || !S.doc();
    if (isNew) {
      try {
        points = C.readPoints(document.getElementById("equation-points").value);
        clock = C.readClock(document.getElementById("equation-clock").value);
        admitNew(points, "equation");
      } catch (e) {
        return app.error(e instanceof C.PageError && e.code === 2 ? e.message : "equation: " + e.message);
      }
    } else {
      wave = S.doc().wave;
      clock = wave.clock;
      points = wave.samples.length;
    }
    // '^' binds like '*' in the language: the tool's notes say how such a term groups.
    const notes = C.equationNotes(cleanText(textEl.value)).map((t) => ({ warning: true, text: "equation: " + t }));
    const text = textEl.value;
    // Many points: the worker runs it (a new waveform is made there) while the page answers.
    if (WK.jobs.wanted(points)) {
      const what = "equation over " + points.toLocaleString("en") + " points";
      const args = { text, wave: wave && WK.jobs.plain(wave), points, clock };
      if (!isNew) return app.changeInBackground("equation", "equation", what, args, (r, d) => finish(r, notes, d));
      return WK.jobs.run("equation", what, args, [], WK.jobs.jobBytes(points)).then((r) => finish(r, notes, null),
        (e) => (e.cancelled ? app.warn("equation cancelled; nothing was made") : app.error("equation: " + e.message)));
    }
    if (isNew) wave = { points };
    let r;
    try { r = run(text, wave, clock); } catch (e) { return app.error("equation: " + e.message); }
    return finish(r, notes, isNew ? null : S.doc());
  }

  // The result of run for the panel: d is the waveform's tab, null for a new one.
  function finish(r, notes, d) {
    const S = WK.state, app = WK.app;
    lastRunMs = r.ms;
    if (!r.ok) {
      errorEl.hidden = false;
      errorEl.textContent = r.message;
      markLine(r.line, r.column, r.length);
      app.failure(new C.PageError(r.message, r.error, notes), "equation: ");
      return r;
    }
    if (!d) {
      try { S.add("equation " + (S.docs.length + 1), r.wave, null); } catch (e) { return app.failure(e); }
    } else S.change(r.wave, "equation", undefined, d);
    const shown = app.report("equation ran over " + r.wave.samples.length.toLocaleString("en") + " points in " + r.ms.toFixed(1) + " ms", notes);
    r.message = shown.message;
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
