// Editing over the selection (the whole waveform when there is none) and markers by range, each
// one call of waveops in the module: the page only moves the arrays in and out and keeps the
// clipboard. A file inserted is read by the tool's loader, as Open reads it. Every edit carries both markers with their samples, as the library does.
"use strict";
var WK = window.WK || (window.WK = {});

WK.edit = (function () {
  const C = WK.core;
  // The module's 64-bit arguments arrive as two 32-bit halves, low first.
  const i64 = (n) => [n >>> 0, Math.floor(n / 4294967296)];
  // WopWave in the module (wasm32): three pointers, padding, count and capacity as int64, clock.
  const kWaveBytes = 40;

  // The copied points, shared by every tab: { samples, marker1, marker2, clock } or null.
  let clip = null;

  // A WopWave over h's arrays holding count points of at most h.n; fn(ptr) runs with it, and
  // the result's point count is read back after.
  function withWave(h, count, clock, fn) {
    return C.scratch(kWaveBytes, (p) => {
      const M = C.M;
      M.HEAP32[p >> 2] = h.samples;
      M.HEAP32[(p >> 2) + 1] = h.m1;
      M.HEAP32[(p >> 2) + 2] = h.m2;
      M.HEAP32[(p >> 2) + 3] = 0;
      const [cl, ch] = i64(count), [kl, kh] = i64(h.n);
      M.HEAPU32[(p >> 2) + 4] = cl; M.HEAP32[(p >> 2) + 5] = ch;
      M.HEAPU32[(p >> 2) + 6] = kl; M.HEAP32[(p >> 2) + 7] = kh;
      M.HEAPF64[(p >> 3) + 4] = clock;
      const rc = fn(p);
      if (rc < 0) throw new C.PageError(M.UTF8ToString(M._wopErrorText(rc)) + detail(), 0);
      return M.HEAPU32[(p >> 2) + 4] + M.HEAP32[(p >> 2) + 5] * 4294967296;
    });
  }
  function detail() {
    const d = C.M.UTF8ToString(C.M._wopLastDetail());
    return d ? ": " + d : "";
  }

  // Runs fn(wavePtr) over a copy of wave in the module, with room for capacity points, and
  // returns the changed waveform (its clock kept); with changed false, fn only reads it.
  function run(wave, capacity, fn, changed = true) {
    const n = wave.samples.length;
    const h = new C.HeapWave(Math.max(n, capacity));
    try {
      C.M.HEAPF64.set(wave.samples, h.samples >> 3);
      C.M.HEAP32.set(wave.marker1, h.m1 >> 2);
      C.M.HEAP32.set(wave.marker2, h.m2 >> 2);
      const count = withWave(h, n, wave.clock, fn);
      if (!changed) return null;
      const out = h.take(count);
      out.clock = wave.clock;
      out.stats = h.stats(count);
      return out;
    } finally {
      h.free();
    }
  }

  // The range an action covers: the selection [a, b] as [a, b + 1), else the whole waveform.
  function rangeOf(wave, sel) {
    return sel ? [sel[0], sel[1] + 1] : [0, wave.samples.length];
  }
  const points = (n) => n.toLocaleString("en") + " point" + (n === 1 ? "" : "s");
  const where = (wave, sel) => (sel ? sel[0] + " – " + sel[1] : "the whole waveform") + " (" + points(sel ? sel[1] - sel[0] + 1 : wave.samples.length) + ")";
  function needPoints(wave, what) {
    if (wave.samples.length === 0) throw new C.PageError("the waveform has no points", 0);
  }

  function copyOf(wave, sel) {
    const [first, last] = rangeOf(wave, sel);
    return run(wave, 0, (p) => C.M._wopCrop(p, ...i64(first), ...i64(last)));
  }
  function copy(wave, sel) {
    needPoints(wave, "copy");
    clip = copyOf(wave, sel);
    return { message: "copied " + where(wave, sel) };
  }
  function remove(wave, sel, what) {
    needPoints(wave, what);
    const [first, last] = rangeOf(wave, sel);
    return run(wave, 0, (p) => C.M._wopDelete(p, ...i64(first), ...i64(last)));
  }
  function cut(wave, sel) {
    const piece = copyOf(wave, sel);
    const out = remove(wave, sel, "cut");
    clip = piece;
    return { wave: out, what: "cut", message: "cut " + where(wave, sel) + "; " + points(out.samples.length) + " left" };
  }
  function del(wave, sel) {
    const out = remove(wave, sel, "delete");
    return { wave: out, what: "delete", message: "deleted " + where(wave, sel) + "; " + points(out.samples.length) + " left" };
  }
  function crop(wave, sel) {
    needPoints(wave, "crop");
    if (!sel) throw new C.PageError("select the range to keep first (Alt+drag, or the cursors and S)", 0);
    const [first, last] = rangeOf(wave, sel);
    const out = run(wave, 0, (p) => C.M._wopCrop(p, ...i64(first), ...i64(last)));
    return { wave: out, what: "crop", message: "cropped to " + where(wave, sel) };
  }
  // wave with piece's points inserted before point at (the clock of wave kept): one wopInsert.
  function insertPiece(wave, piece, at, what) {
    const n = wave.samples.length, k = piece.samples.length;
    C.checkCount(n + k);
    WK.state.admit((n + k) * 16, n + k, what);
    const h = new C.HeapWave(k);
    try {
      h.put(piece);
      return run(wave, n + k, (p) => C.scratch(kWaveBytes, (q) => {
        const M = C.M;
        M.HEAP32.set([h.samples, h.m1, h.m2, 0], q >> 2);
        const [kl, kh] = i64(k);
        M.HEAPU32.set([kl, kh, kl, kh], (q >> 2) + 4);
        M.HEAPF64[(q >> 3) + 4] = piece.clock;
        return M._wopInsert(p, ...i64(at), q);
      }));
    } finally {
      h.free();
    }
  }
  // The words of a piece of another clock: its points are taken as they are, not resampled.
  const clockNote = (from, piece, wave) => piece.clock === wave.clock ? "" :
    " (" + from + " " + C.formatSi(piece.clock, "Hz") + ", kept at this waveform's " + C.formatSi(wave.clock, "Hz") + ")";

  // The active cursor's point, if it is set.
  function cursorPoint() {
    const c = WK.plot.cursors;
    return c && c.active && c[c.active] !== null && c[c.active] !== undefined ? c[c.active] : null;
  }

  // Pastes before the active cursor's point (the clock of this waveform kept).
  function paste(wave) {
    if (!clip) throw new C.PageError("copy or cut a range first (Ctrl+C, Ctrl+X)", 0);
    const at = cursorPoint();
    if (at === null && wave.samples.length) throw new C.PageError("put a cursor where the points go (keys A or B); they go before its point", 0);
    const k = clip.samples.length;
    const out = insertPiece(wave, clip, at || 0, "paste");
    const message = "pasted " + points(k) + " before point " + (at || 0) + "; " + points(out.samples.length) + " now" + clockNote("copied at", clip, wave);
    return { wave: out, what: "paste", message };
  }

  // ---- insert from a file

  // The file is read by the tool's loader, as Open reads it (the same checks and messages); a
  // dialog then says what it holds and where it goes: before the active cursor's point, else
  // the selection's start, else at the end (the point field changes it). One undo step.
  let dialog = null, pending = null; // pending: { name, wave, messages }
  function insertDialog() {
    if (dialog) return dialog;
    const input = document.createElement("input");
    input.type = "file";
    input.id = "insert-file";
    input.hidden = true;
    input.setAttribute("aria-label", "Waveform file to insert");
    input.addEventListener("change", async () => {
      const f = input.files && input.files[0];
      input.value = "";
      if (f) await readForInsert(f.name, new Uint8Array(await f.arrayBuffer()));
    });
    dialog = document.createElement("dialog");
    dialog.id = "insert-dialog";
    dialog.setAttribute("aria-labelledby", "insert-title");
    dialog.innerHTML = '<form method="dialog">' +
      '<h2 id="insert-title">Insert a file</h2>' +
      '<p id="insert-summary"></p>' +
      '<p id="insert-note" class="warn-text"></p>' +
      '<ul id="insert-messages"></ul>' +
      '<div class="row"><label>before point <input id="insert-at" aria-describedby="insert-where" title="An index, or a time on the record\'s axis (10us)"></label></div>' +
      '<p id="insert-where"></p>' +
      '<p id="insert-error" class="error" role="alert"></p>' +
      '<div class="row"><button id="insert-ok" value="insert">Insert</button> <button id="insert-cancel" value="cancel" formnovalidate>Cancel</button></div>' +
      "</form>";
    document.body.append(input, dialog);
    // The point is read as the tool reads --at; a wrong one keeps the dialog open and says why.
    dialog.querySelector("form").addEventListener("submit", (e) => {
      if (!pending || (e.submitter && e.submitter.value === "cancel")) return;
      const d = pending.doc, text = document.getElementById("insert-at").value.trim();
      const origin = d.source && isFinite(d.source.origin) ? d.source.origin : 0;
      try {
        if (!text) throw new C.PageError("give the point it goes before: an index 0.." + d.wave.samples.length + " or a time (10us)", 1);
        pending.at = C.readPoint(text, d.wave.samples.length, d.wave.clock, origin);
      } catch (err) {
        e.preventDefault();
        document.getElementById("insert-error").textContent = err.message.replace(/^insert: --at /, "before point ");
        document.getElementById("insert-at").focus();
      }
    });
    dialog.addEventListener("close", () => {
      const go = dialog.returnValue === "insert" && pending;
      const p = pending;
      pending = null;
      if (go) finishInsert(p);
      else if (p) WK.app.info("Insert file: cancelled; nothing changed");
    });
    return dialog;
  }

  // The action: asks for the file.
  function insertFile(wave) {
    insertDialog();
    document.getElementById("insert-file").click();
    return { message: "Insert file: choose the waveform file to insert (it goes " + whereInsert(wave).words + ")" };
  }

  function whereInsert(wave) {
    const n = wave.samples.length, at = cursorPoint(), sel = WK.plot.selection;
    if (at !== null && at <= n) return { at, words: "before cursor " + WK.plot.cursors.active.toUpperCase() + "'s point " + at };
    if (sel) return { at: sel[0], words: "before the selection's first point " + sel[0] };
    return { at: n, words: n ? "at the end, after point " + (n - 1) : "into the empty waveform" };
  }

  // Reads the bytes as Open would and shows the dialog; a refusal is Open's message.
  function readForInsert(name, bytes) {
    const app = WK.app, d = WK.state.doc();
    if (!d) return app.error("Insert file: open or make a waveform first");
    let r;
    try {
      r = WK.fileio.load(name, bytes, { inBits: 0 });
    } catch (e) {
      const shown = app.failure(e, "Insert file: ");
      // Insert reads with no import options; a file that needs them goes through a tab of its own.
      if (e instanceof C.PageError && (/--in-bits/.test(e.message) || /\.csv$/i.test(name)))
        return app.error(shown.message + "\nTo insert it: open it in a tab of its own with those options, copy it there (Ctrl+C) and paste it here (Ctrl+V).");
      return shown;
    }
    if (!r.wave.samples.length) return app.error("Insert file: " + name + " holds no points: nothing to insert");
    const wave = d.wave, where = whereInsert(wave);
    pending = { name, wave: r.wave, messages: r.messages, doc: d };
    const dlg = insertDialog();
    const $ = (id) => document.getElementById(id);
    $("insert-summary").textContent = name + ": " + points(r.wave.samples.length) + " at " + C.formatSi(r.wave.clock, "Hz") + " (" + r.source.format + "), into " +
      d.name + " (" + points(wave.samples.length) + " at " + C.formatSi(wave.clock, "Hz") + ")";
    $("insert-note").textContent = r.wave.clock === wave.clock ? "" : "The clocks differ: its points are taken as they are, not resampled; the waveform keeps " + C.formatSi(wave.clock, "Hz") + ".";
    const list = $("insert-messages");
    list.textContent = "";
    for (const m of r.messages) {
      const li = document.createElement("li");
      li.textContent = (m.warning ? "warning: " : "") + WK.app.pageWords(m.text);
      list.append(li);
    }
    $("insert-at").value = String(where.at);
    $("insert-error").textContent = "";
    $("insert-where").textContent = "It goes " + where.words + "; 0 puts it first, " + wave.samples.length + " appends it; a time (10us) names the point at that time.";
    dlg.returnValue = "";
    dlg.showModal();
    $("insert-at").focus();
    $("insert-at").select();
    return app.info("Insert file: " + name + " read; say where it goes and press Insert");
  }

  function finishInsert(p) {
    const app = WK.app, S = WK.state, d = S.doc();
    if (!d || d !== p.doc) return app.error("Insert file: the waveform it was meant for is no longer the current one; nothing changed");
    const wave = d.wave, at = p.at;
    let out;
    try {
      out = insertPiece(wave, p.wave, at, "insert " + p.name);
    } catch (e) {
      return app.failure(e, "Insert file: ");
    }
    S.change(out, "insert " + p.name);
    return app.report("inserted " + points(p.wave.samples.length) + " of " + p.name + " before point " + at + "; " + points(out.samples.length) + " now" +
      clockNote(p.name + " is at", p.wave, wave), p.messages);
  }

  function reverse(wave, sel) {
    needPoints(wave, "reverse");
    const [first, last] = rangeOf(wave, sel);
    const out = run(wave, 0, (p) => C.M._wopReverse(p, ...i64(first), ...i64(last)));
    return { wave: out, what: "reverse", message: "reversed " + where(wave, sel) };
  }
  function normalize(wave, sel) {
    needPoints(wave, "normalise");
    const [first, last] = rangeOf(wave, sel);
    let gain = 0;
    const out = C.scratch(8, (g) => {
      const w = run(wave, 0, (p) => C.M._wopNormalize(p, ...i64(first), ...i64(last), 0, 1.0, g));
      gain = C.M.HEAPF64[g >> 3];
      return w;
    });
    return { wave: out, what: "normalise", message: "normalised " + where(wave, sel) + " to peak 1 (gain " + C.formatNumber(gain) + ")" };
  }
  // x * factor + offset over the selection (or everything), the factor and offset from the
  // scale panel (read as the tool reads numbers: 2.5, 500m, 1e-3); one wopScale.
  function scale(wave, sel) {
    needPoints(wave, "scale");
    const field = (id) => document.getElementById(id).value.trim();
    const read = (id, what, fallback) => {
      if (!field(id)) return fallback;
      const x = C.parseScaled(field(id));
      if (!x) throw new C.PageError("the " + what + " '" + field(id) + "' is not a number (suffixes k, M, G, m, u, n allowed)", 0);
      return x.value;
    };
    if (!field("scale-factor") && !field("scale-offset")) throw new C.PageError("give a factor, an offset or both in the scale panel", 0);
    const factor = read("scale-factor", "factor", 1), offset = read("scale-offset", "offset", 0);
    const [first, last] = rangeOf(wave, sel);
    const out = run(wave, 0, (p) => C.M._wopScale(p, ...i64(first), ...i64(last), factor, offset));
    return { wave: out, what: "scale", message: "scaled " + where(wave, sel) + ": x " + C.formatNumber(factor) + (offset ? (offset < 0 ? " − " + C.formatNumber(-offset) : " + " + C.formatNumber(offset)) : "") };
  }

  const kMarkWords = ["set", "cleared", "inverted"];
  function markers(marker, action) {
    return (wave, sel) => {
      needPoints(wave, "marker " + marker);
      const [first, last] = rangeOf(wave, sel);
      const out = run(wave, 0, (p) => C.M._wopMarkers(p, marker, action, ...i64(first), ...i64(last), 0));
      const set = out.stats["marker" + marker + "Set"];
      return { wave: out, what: ["set", "clear", "invert"][action] + " marker " + marker,
        message: "marker " + marker + " " + kMarkWords[action] + " over " + where(wave, sel) + "; set on " + set.toLocaleString("en") + " of " + points(out.samples.length) };
    };
  }

  // ---- lengths: repeat, pad and resample the whole waveform

  // The new length an export gives (fn(ptr to an int64)).
  function lengthOf(fn) {
    return C.scratch(8, (p) => {
      const rc = fn(p);
      if (rc < 0) throw new C.PageError(C.M.UTF8ToString(C.M._wopErrorText(rc)) + detail(), 0);
      return C.M.HEAPU32[p >> 2] + C.M.HEAP32[(p >> 2) + 1] * 4294967296;
    });
  }
  function room(n, what) {
    C.checkCount(n);
    WK.state.admit(n * 16, n, what);
  }
  function repeat(wave, times) {
    needPoints(wave, "repeat");
    const n = lengthOf((p) => C.M._wopRepeatLength(...i64(wave.samples.length), ...i64(times), p));
    room(n, "repeat");
    const out = run(wave, n, (p) => C.M._wopRepeat(p, ...i64(times)));
    return { wave: out, what: "repeat", message: "repeated " + times + " times over: " + points(out.samples.length) };
  }
  // Pads the end to at least length points (0: no minimum), then to a multiple; hold repeats
  // the last point, else value with the markers cleared.
  function pad(wave, length, multiple, hold, value) {
    const n = lengthOf((p) => C.M._wopPadLength(...i64(wave.samples.length), ...i64(length), ...i64(multiple), p));
    if (n === wave.samples.length) return { message: "already " + points(n) + ": nothing to add" };
    if (hold) needPoints(wave, "pad");
    room(n, "pad");
    const out = run(wave, n, (p) => C.M._wopPad(p, ...i64(length), ...i64(multiple), hold ? 1 : 0, value));
    return { wave: out, what: "pad", message: "padded with " + points(n - wave.samples.length) + " (" + (hold ? "the last point held" : "value " + C.formatNumber(value)) +
      "): " + points(n) };
  }
  const kMethods = ["hold", "linear", "band-limited"], kEdges = ["ends held", "periodic", "zero beyond the ends"];
  // To count points (or, with clock, the count that clock gives) over the same duration.
  // The points a resample to count points or to clock gives, once the page has room for them.
  function resampleRoom(wave, count, clock) {
    needPoints(wave, "resample");
    const n = clock ? lengthOf((p) => C.M._wopResampleLength(...i64(wave.samples.length), wave.clock, clock, p)) : count;
    room(n, "resample");
    return n;
  }
  function resample(wave, count, clock, method, edge) {
    const n = resampleRoom(wave, count, clock);
    const h = new C.HeapWave(n);
    let out = null;
    try {
      // (run hands over the input, unchanged; the resampled points are h's)
      run(wave, 0, (p) => {
        const rc = C.scratch(kWaveBytes, (q) => {
          const M = C.M;
          M.HEAP32.set([h.samples, h.m1, h.m2, 0], q >> 2);
          const [kl, kh] = i64(n);
          M.HEAPU32.set([0, 0, kl, kh], (q >> 2) + 4);
          M.HEAPF64[(q >> 3) + 4] = wave.clock;
          const r = M._wopResample(p, q, ...i64(n), method, edge);
          if (r >= 0) out = Object.assign(h.take(n), { clock: M.HEAPF64[(q >> 3) + 4], stats: h.stats(n) });
          return r;
        });
        return rc;
      }, false);
    } finally {
      h.free();
    }
    return out;
  }

  function runLengthPanel(which) {
    const app = WK.app, S = WK.state, d = S.doc();
    const label = { repeat: "repeat", pad: "pad", resample: "resample" }[which];
    if (!d) return app.error(label + ": open or make a waveform first");
    const field = (id) => document.getElementById(id).value.trim();
    let r;
    try {
      if (which === "repeat") {
        r = repeat(d.wave, C.readPoints(field("repeat-times")));
      } else if (which === "pad") {
        const length = field("pad-points") ? C.readPoints(field("pad-points")) : 0;
        const multiple = field("pad-multiple") ? C.readPoints(field("pad-multiple")) : 0;
        if (!length && multiple <= 1) throw new C.PageError("give 'at least' points, a multiple (above 1) or both", 0);
        const hold = document.getElementById("pad-hold").checked;
        let value = 0;
        if (!hold) {
          const x = C.parseScaled(field("pad-value"));
          if (!x) throw new C.PageError("the pad value '" + field("pad-value") + "' is not a number", 0);
          value = x.value;
        }
        r = pad(d.wave, length, multiple, hold, value);
      } else {
        const pts = field("resample-points"), clk = field("resample-clock");
        if (!pts === !clk) throw new C.PageError("give the points or the clock to resample to (one of them)", 0);
        const method = Number(document.getElementById("resample-method").value), edge = Number(document.getElementById("resample-edge").value);
        const count = pts ? C.readPoints(pts) : 0, clock = clk ? C.readClock(clk) : 0;
        const said = (w) => ({ wave: w, what: "resample", message: "resampled " + kMethods[method] + (method ? " (" + kEdges[edge] + ")" : "") + " from " + points(d.wave.samples.length) + " at " +
          C.formatSi(d.wave.clock, "Hz") + " to " + points(w.samples.length) + " at " + C.formatSi(w.clock, "Hz") });
        // Many points: the worker resamples them, once the page has made room for the result.
        if (WK.jobs.wanted(d.wave.samples.length)) {
          const n = resampleRoom(d.wave, count, clock);
          return app.changeInBackground("resample", "resample", "resampling " + points(d.wave.samples.length) + " to " + points(n),
            { wave: WK.jobs.plain(d.wave), count, clock, method, edge: method ? edge : 0 }, (w) => {
              const done = said(w);
              S.change(done.wave, done.what, undefined, d);
              return app.info(done.message);
            });
        }
        r = said(resample(d.wave, count, clock, method, method ? edge : 0));
      }
    } catch (e) {
      return app.failure(e, label + ": ");
    }
    if (r.wave) S.change(r.wave, r.what);
    return app.info(r.message);
  }

  // The actions, in the toolbar's order.
  const kActions = [
    { id: "edit-cut", label: "Cut", title: "Cut the selection (or everything) to the page's clipboard", key: "Ctrl+X", run: cut },
    { id: "edit-copy", label: "Copy", title: "Copy the selection (or everything) to the page's clipboard", key: "Ctrl+C", run: copy },
    { id: "edit-paste", label: "Paste", title: "Paste the clipboard before the active cursor, in any tab", key: "Ctrl+V", run: paste },
    { id: "edit-delete", label: "Delete", title: "Delete the selection (or everything)", key: "Delete", run: del },
    { id: "edit-crop", label: "Crop", title: "Keep only the selection", key: "k", run: crop },
    { id: "edit-reverse", label: "Reverse", title: "Reverse the selection (or everything)", key: "r", run: reverse },
    { id: "edit-normalize", label: "Normalise", title: "Scale the selection (or everything) to peak 1", key: "n", run: normalize },
    { id: "edit-scale", label: "Scale", title: "Multiply the selection (or everything) by the scale panel's factor and add its offset", key: "g", run: scale },
    { id: "edit-insert", label: "Insert file…", title: "Insert a waveform file before the active cursor (or the selection's start, or at the end)", key: "Ctrl+I", run: insertFile },
    { id: "mark1-set", label: "M1 set", title: "Set marker 1 over the selection (or everything)", key: "m", run: markers(1, 0) },
    { id: "mark1-clear", label: "M1 clear", title: "Clear marker 1 over the selection (or everything)", key: "x", run: markers(1, 1) },
    { id: "mark1-invert", label: "M1 invert", title: "Invert marker 1 over the selection (or everything)", key: "i", run: markers(1, 2) },
    { id: "mark2-set", label: "M2 set", title: "Set marker 2 over the selection (or everything)", key: "M", run: markers(2, 0) },
    { id: "mark2-clear", label: "M2 clear", title: "Clear marker 2 over the selection (or everything)", key: "X", run: markers(2, 1) },
    { id: "mark2-invert", label: "M2 invert", title: "Invert marker 2 over the selection (or everything)", key: "I", run: markers(2, 2) },
  ];

  function attach() {
    const go = {};
    for (const a of kActions) go[a.id] = WK.app.addAction(a);
    document.getElementById("scale-run").addEventListener("click", go["edit-scale"]);
    insertDialog();
    for (const which of ["repeat", "pad", "resample"])
      document.getElementById(which + "-run").addEventListener("click", () => runLengthPanel(which));
    // Holding reads nothing beyond the ends: the edge choice is for the other methods.
    const method = document.getElementById("resample-method"), edge = document.getElementById("resample-edge");
    const showEdge = () => { edge.disabled = method.value === "0"; };
    method.addEventListener("change", showEdge);
    showEdge();
  }

  return { attach, repeat, pad, resample, runLengthPanel, readForInsert, get clip() { return clip; } };
})();
