// Arithmetic: the current waveform (or its selected range) combined with a number or with a
// second open waveform, by shapegen's arbCalcScalar and arbCalcWfm.
"use strict";
var WK = window.WK || (window.WK = {});

WK.calc = (function () {
  const C = WK.core;
  const kOps = ["add", "sub", "mul", "div"];

  // a op= x over [start, end]; with: a waveform whose point 0 pairs with start. Returns
  // { wave, rc, warning }.
  function apply(op, a, operand, start = 0, end = null) {
    const M = C.M;
    const code = typeof op === "number" ? op : kOps.indexOf(op);
    if (code < 0 || code > 3) throw new C.PageError("unknown operation '" + op + "' (choose from " + kOps.join(", ") + ")", 0);
    const length = a.samples.length;
    if (length === 0) throw new C.PageError("the waveform has no points", 0);
    if (!(start >= 0 && start < length)) throw new C.PageError("start " + start + " is outside 0.." + (length - 1), 0);
    const isWave = typeof operand === "object";
    let last = length - 1;
    if (isWave) {
      if (operand.samples.length === 0) throw new C.PageError("the second waveform has no points", 0);
      last = Math.min(last, start + operand.samples.length - 1);
    }
    if (end !== null && end !== undefined) last = end;
    if (!(last >= start && last < length)) throw new C.PageError("end " + last + " is outside " + start + ".." + (length - 1), 0);
    const n = last - start + 1;
    if (isWave && operand.samples.length < n)
      throw new C.PageError("the second waveform holds " + operand.samples.length + " points, the range " + start + ".." + last + " needs " + n, 0);
    const h = C.HeapWave.from(a);
    try {
      let rc, warning = null;
      if (isWave) {
        const b = C.alloc(operand.samples.length * 8);
        try {
          M.HEAPF64.set(operand.samples, b >> 3);
          rc = M._arbCalcWfm(code, h.samples, b, 0.0, start, last);
        } finally { M._free(b); }
        if (rc === 1)
          warning = "division by zero: each zero divisor was replaced by the nearest non-zero divisor of the range " +
            "(a tie takes the later one); samples with none were left unchanged";
      } else {
        rc = M._arbCalcScalar(code, h.samples, operand, start, last);
        if (rc === 1) warning = "division by zero: the number is 0, the samples were left unchanged";
      }
      const wave = h.take();
      wave.clock = a.clock;
      wave.stats = h.stats();
      return { wave, rc, warning, op: code };
    } finally {
      h.free();
    }
  }

  // Samples of [start, end] whose bits differ (a NaN that stays NaN is unchanged).
  function countChanged(before, after, start, end) {
    const a = new Uint32Array(before.buffer, before.byteOffset, before.length * 2);
    const b = new Uint32Array(after.buffer, after.byteOffset, after.length * 2);
    let n = 0;
    for (let i = start; i <= end; ++i) if (a[2 * i] !== b[2 * i] || a[2 * i + 1] !== b[2 * i + 1]) ++n;
    return n;
  }

  function withList() {
    const sel = document.getElementById("calc-with");
    const keep = sel.value;
    sel.textContent = "";
    WK.state.docs.forEach((d, i) => {
      const o = document.createElement("option");
      o.value = String(d.id);
      o.textContent = (i + 1) + ": " + d.name;
      sel.append(o);
    });
    if ([...sel.options].some((o) => o.value === keep)) sel.value = keep;
  }

  function runPanel() {
    const S = WK.state, app = WK.app;
    const d = S.doc();
    if (!d) return app.error("arithmetic: open or make a waveform first");
    const op = Number(document.getElementById("calc-op").value);
    let operand;
    if (document.getElementById("calc-by-wave").checked) {
      const id = Number(document.getElementById("calc-with").value);
      const other = S.docs.find((x) => x.id === id);
      if (!other) return app.error("arithmetic: choose the second waveform");
      operand = other.wave;
    } else {
      const x = C.parseScaled(document.getElementById("calc-scalar").value);
      if (!x) return app.error("arithmetic: '" + document.getElementById("calc-scalar").value + "' is not a number");
      operand = x.value;
    }
    let start = 0, end = null;
    if (document.getElementById("calc-selection").checked) {
      const sel = WK.plot.selection;
      if (!sel) return app.error("arithmetic: select a range in the view first, or clear 'selected range only'");
      [start, end] = sel;
    }
    // Many points: the worker runs it (with its own copy of the second waveform's samples).
    if (WK.jobs.wanted(d.wave.samples.length)) {
      const args = { op, wave: WK.jobs.plain(d.wave), operand: typeof operand === "object" ? { samples: operand.samples } : operand, start, end };
      return app.changeInBackground("arithmetic", "calc", kOps[op] + " over " + d.wave.samples.length.toLocaleString("en") + " points", args,
        (r) => finish(r, d, operand, start, end));
    }
    let r;
    try { r = apply(op, d.wave, operand, start, end); } catch (e) { return app.error("arithmetic: " + e.message); }
    return finish(r, d, operand, start, end);
  }

  // The result of apply over d's waveform, as the panel reports it and one undo step.
  function finish(r, d, operand, start, end) {
    const S = WK.state, app = WK.app;
    const op = r.op;
    // What the library went over (a second waveform shorter than this one ends the range early),
    // and what it changed there: a result that changes nothing is no step to undo.
    const isWave = typeof operand === "object";
    const last = end !== null ? end : isWave ? Math.min(d.wave.samples.length, start + operand.samples.length) - 1 : d.wave.samples.length - 1;
    r.start = start;
    r.end = last;
    r.changed = countChanged(d.wave.samples, r.wave.samples, start, last);
    const lines = [];
    if (r.warning) lines.push("warning: arithmetic: " + r.warning);
    if (isWave && operand.clock !== d.wave.clock)
      lines.push("warning: arithmetic: the second waveform's clock is " + C.formatSi(operand.clock, "Hz") + ", this one's " + C.formatSi(d.wave.clock, "Hz") +
        ": the samples were paired by index, not by time");
    const over = (last - start + 1).toLocaleString("en");
    let news = kOps[op] + " over " + start + " – " + last + " (" + over + " of " + d.wave.samples.length.toLocaleString("en") + " points): " +
      r.changed.toLocaleString("en") + " changed";
    if (r.changed === 0) news += "; nothing to undo, the waveform stays as it was";
    else S.change(r.wave, kOps[op], undefined, d);
    const text = [news].concat(lines).join("\n");
    r.message = (lines.length || r.changed === 0 ? app.warn(text) : app.info(text)).message;
    return r;
  }

  function attach() {
    document.getElementById("calc-run").addEventListener("click", runPanel);
    WK.state.onChange(withList);
    withList();
  }

  return { attach, apply, runPanel, ops: kOps };
})();
