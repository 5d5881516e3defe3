// The page: panels wired to the state, the info panel as wavetool info prints it, tabs, messages,
// keyboard, and window.wavekit for scripts and tests.
"use strict";
var WK = window.WK || (window.WK = {});

WK.app = (function () {
  const C = WK.core, S = WK.state, P = WK.plot;
  const $ = (id) => document.getElementById(id);

  // ---- messages

  // The tool's messages name its command-line options; in the page they name what to set here.
  const kPageWords = [
    // The page has no way yet to read whole numbers as plain samples.
    [/; --from text takes them as samples/g, ""],
    [/\(--csv-skip (\d+)\)/g, "(skip lines $1 under CSV import)"],
    [/with --csv-skip (\d+)/g, "by setting 'skip lines' to $1 under CSV import and opening again"],
    [/\(--csv-skip N\)/g, "('skip lines' under CSV import)"],
    [/--csv-skip/g, "'skip lines' under CSV import"],
    [/which --in-bits N reads \(N bits per code, e\.g\. --in-bits 14\)/g,
      "which the page reads when you tick 'samples are integer codes of N bits' under Integer text (14 bits, say) and open again"],
    [/--in-bits/g, "'integer codes of N bits' under Integer text"],
    [/(^|\n)--csv-layout: /g, "$1CSV import layout: "],
    [/--csv-layout/g, "'layout' under CSV import"],
    [/--csv-markers/g, "'marker columns' under CSV import"],
    [/--csv-first-column/g, "'first column' under CSV import"],
    [/--bits/g, "'bits' beside Save as"],
    [/--no-clip/g, "'clip' unticked"],
    [/--value-([ab])/g, (m, c) => "'value " + c.toUpperCase() + "' beside Save as"],
    [/--to int/g, "saving as int"],
    [/--to legacy/g, "saving as legacy"],
    [/--(points|clock|start|end|seed)\b/g, "'$1'"],
  ];
  const pageWords = (text) => kPageWords.reduce((t, [re, to]) => t.replace(re, to), text);

  function say(kind, text) {
    // Undo steps dropped for memory by what just happened are always told.
    const dropped = S.takeDropped();
    if (dropped) {
      text += "\nwarning: " + dropped;
      if (kind === "info") kind = "warn";
    }
    text = pageWords(text);
    const el = $("message");
    el.className = kind;
    el.textContent = text;
    if (kind === "error") console.info("wavekit: " + text); // shown on the page; not a page fault
    return { ok: kind !== "error", message: text };
  }
  const error = (t) => say("error", t);
  const warn = (t) => say("warn", t);
  const info = (t) => say("info", t);

  // ---- info panel

  // wavetool info's own text (its code, compiled into the module) for the current waveform.
  function infoText(d) {
    const M = C.M, w = d.wave, src = d.source;
    const s = w.stats || C.stats(0, 0, 0, 0);
    const f = [s.points, s.nonFinite, s.minimum, s.maximum, s.mean, s.rms, s.marker1Set, s.marker2Set];
    return C.withString(d.name, (name) => C.withString(src ? src.format : "", (fmt) =>
      C.withString(src && src.clockSource ? src.clockSource : "", (cs) => C.scratch(64, (st) => {
        M.HEAPF64.set(f, st >> 3);
        return M.UTF8ToString(M._wk_info(name, fmt, src ? src.kind : C.kNoCode, src ? src.loadType : C.kNoCode,
          src ? src.sizeType : C.kNoCode, src ? src.sizeCount : -1, src ? src.csvLayout : 0, w.clock, cs, st, 0));
      }))));
  }

  // A result with the tool's warnings: the warnings stand in the message area after the news.
  function report(news, messages) {
    const warnings = (messages || []).filter((m) => m.warning).map((m) => m.text);
    const notes = (messages || []).filter((m) => !m.warning).map((m) => m.text);
    const text = [news].concat(notes, warnings.map((t) => "warning: " + t)).join("\n");
    return warnings.length ? warn(text) : info(text);
  }
  const failure = (e, prefix = "") => {
    if (!(e instanceof C.PageError)) return error(prefix + e.message);
    const warnings = (e.messages || []).filter((m) => m.warning).map((m) => "warning: " + m.text);
    return error([prefix + e.message].concat(warnings).join("\n"));
  };

  // ---- tabs and panels

  // Closes tab i; one with changes that are not saved asks first.
  function closeTab(i) {
    const d = S.docs[i];
    if (!d) return false;
    if (S.modified(d) && !window.confirm("'" + d.name + "' has changes that are not saved. Close it anyway?")) return false;
    S.close(i);
    const next = document.getElementById("tab-" + Math.min(i, S.docs.length - 1));
    (next || $("open-button")).focus();
    return true;
  }

  function refresh() {
    const d = S.doc();
    const tabs = $("tabs");
    tabs.textContent = "";
    S.docs.forEach((x, i) => {
      const item = document.createElement("span");
      item.className = "tab-item";
      const b = document.createElement("button");
      const changed = S.modified(x);
      b.className = "tab" + (i === S.current ? " current" : "") + (changed ? " modified" : "");
      b.dataset.index = String(i);
      b.id = "tab-" + i;
      b.title = x.name + (changed ? " (changes not saved)" : "") + "; Delete closes it";
      b.textContent = x.name;
      b.setAttribute("aria-label", x.name + (changed ? ", changes not saved" : ""));
      if (i === S.current) b.setAttribute("aria-current", "true");
      b.addEventListener("click", () => S.select(i));
      b.addEventListener("keydown", (e) => { if (e.key === "Delete") { e.preventDefault(); e.stopPropagation(); closeTab(i); } });
      const close = document.createElement("button");
      close.className = "close";
      close.id = "tab-close-" + i;
      close.textContent = "×";
      close.title = "Close " + x.name;
      close.setAttribute("aria-label", "Close " + x.name);
      close.addEventListener("click", (e) => { e.stopPropagation(); closeTab(i); });
      item.append(b, close);
      tabs.append(item);
    });
    $("info").textContent = d ? infoText(d) : "No waveform open.";
    $("undo").disabled = !d || !d.undo.length;
    $("redo").disabled = !d || !d.redo.length;
    $("undo").title = d && d.undo.length ? "Undo " + d.undo[d.undo.length - 1].what + " (Ctrl+Z)" : "Undo (Ctrl+Z)";
    $("redo").title = d && d.redo.length ? "Redo " + d.redo[d.redo.length - 1].what + " (Ctrl+Y)" : "Redo (Ctrl+Y)";
    $("drop-hint").hidden = !!d;
    const src = d && d.source;
    const isText = src && (src.format === "text" || src.format === "int" || src.format === "text-data");
    const isCsv = refused ? /\.csv$/i.test(refused.name) : !!(src && src.format === "csv");
    // The CSV options only for CSV files; the integer text options for text files.
    $("csv-options").hidden = !isCsv;
    $("int-options").hidden = refused ? isCsv : !isText;
    $("reload-button").hidden = !refused && !((isText || isCsv) && d.file);
    if (src && src.format === "csv") $("csv-layout").value = String(src.csvLayout);
    $("int-text").checked = refused ? $("int-text").checked : !!(src && src.format === "int");
    P.show(d);
    $("full-scale").checked = !!P.fullScale;
  }

  // ---- opening

  function loadOptions() {
    const intText = $("int-text").checked && !$("int-options").hidden;
    const csv = !$("csv-options").hidden && !intText && $("csv-layout").dataset.chosen === "1";
    return {
      csvLayout: csv ? Number($("csv-layout").value) : 0,
      csvMarkers: $("csv-markers").checked ? 1 : 0,
      csvSkip: Number($("csv-skip").value) || 0,
      // A skip the user set is kept as it is; otherwise one header line is skipped, with a warning.
      csvSkipGiven: $("csv-skip").dataset.chosen === "1",
      csvFirstColumn: Number($("csv-first-column").value) || 0,
      inBits: intText ? Number($("int-bits").value) || 14 : 0,
    };
  }

  // A file the tool refused, waiting to be opened again with the options under File (integer
  // text for text files, the CSV import for CSV files).
  let refused = null;

  function offerOptions(name, bytes, codes) {
    refused = { name, bytes };
    refresh();
    if (codes) $("int-text").checked = true;
    $("load-panel").open = true;
  }

  // Opens bytes as a new tab; on failure the message says why and nothing else changes. A big
  // file is read in the worker (the result is a promise then).
  function openBytes(name, bytes, options) {
    const t0 = performance.now();
    const o = options || { inBits: 0 };
    if (WK.jobs.wantedFile(bytes.length)) {
      // The bytes go to the worker and come back with the waveform (or the refusal).
      const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
      return WK.jobs.run("load", "opening " + name + " (" + bytes.length.toLocaleString("en") + " bytes)", { name, bytes, options: o },
        whole ? [bytes.buffer] : [], WK.jobs.fileJobBytes(bytes.length)).then(
        (r) => opened(name, r.bytes, r, t0),
        (e) => (e.cancelled ? { ok: false, cancelled: true, message: warn("opening " + name + " cancelled; nothing was opened").message, name }
          : refusedOpen(name, e.bytes || (whole ? null : bytes), e)));
    }
    let r;
    try {
      r = WK.fileio.load(name, bytes, o);
    } catch (e) {
      return refusedOpen(name, bytes, e);
    }
    return opened(name, bytes, r, t0);
  }
  function refusedOpen(name, bytes, e) {
    const codes = e instanceof C.PageError && /--in-bits/.test(e.message);
    if (bytes && (codes || /\.csv$/i.test(name))) offerOptions(name, bytes, codes);
    else { refused = null; refresh(); }
    const shown = failure(e, e instanceof C.PageError ? "" : name + ": ");
    return { ok: false, message: shown.message, name, bytes, codes };
  }
  function opened(name, bytes, r, t0) {
    try {
      S.add(name, r.wave, r.source, { name, bytes }, name); // draws it
    } catch (e) {
      return refusedOpen(name, bytes, e);
    }
    refused = null;
    refresh();
    const ms = performance.now() - t0;
    const news = "opened " + name + ": " + r.wave.samples.length.toLocaleString("en") + " points in " + ms.toFixed(0) + " ms";
    const messages = r.messages.slice();
    // An empty file opens as a waveform of no points: say so, the view has nothing to draw.
    if (r.wave.samples.length === 0)
      messages.push({ warning: true, text: name + ": the file holds no points; the waveform is empty (an equation or shape over a new waveform gives it points)" });
    const shown = report(news, messages);
    return { ok: true, ms, message: shown.message };
  }

  // Reads the same file again with the panel's CSV / integer text options, in place.
  function reopen() {
    if (refused) {
      const { name, bytes } = refused;
      refused = null;
      hideOpenReport(name);
      return openBytes(name, bytes, loadOptions());
    }
    const d = S.doc();
    if (!d || !d.file) return error("nothing to open again");
    const done = (r) => {
      S.change(r.wave, "open again", r.source, d);
      S.markSaved(d); // as its file holds it
      return report("opened " + d.file.name + " again as " + r.source.format + (r.source.csvLayout ? " layout " + r.source.csvLayout : ""), r.messages);
    };
    // A big file is read again in the worker (from a copy: the tab keeps its bytes).
    if (WK.jobs.wantedFile(d.file.bytes.length))
      return changeInBackground("open again", "load", "opening " + d.file.name + " again", { name: d.file.name, bytes: d.file.bytes, options: loadOptions() }, done, "");
    let r;
    try {
      r = WK.fileio.load(d.file.name, d.file.bytes, loadOptions());
    } catch (e) {
      return failure(e);
    }
    return done(r);
  }

  // The files of one multi-open that were not opened: each with its reason and an offer to open
  // it again with the options under File.
  function showOpenReport(list) {
    const box = $("open-report");
    box.textContent = "";
    if (!list.length) { box.hidden = true; return; }
    const head = document.createElement("div");
    head.textContent = list.length + " file" + (list.length === 1 ? " was" : "s were") + " not opened:";
    const ul = document.createElement("ul");
    list.forEach((f, k) => {
      const li = document.createElement("li");
      li.dataset.name = f.name;
      li.textContent = f.message;
      const b = document.createElement("button");
      b.id = "open-again-" + k;
      b.textContent = "open again with options…";
      b.title = "Set the options under File for " + f.name + ", then press Open again";
      b.setAttribute("aria-label", "Open " + f.name + " again with options");
      b.addEventListener("click", () => {
        offerOptions(f.name, f.bytes, f.codes);
        info(f.name + ": set the options under File, then press 'Open again with these options'");
        const first = !$("int-options").hidden ? $("int-text") : $("csv-layout");
        first.focus();
        first.scrollIntoView({ block: "nearest" });
      });
      li.append(b);
      ul.append(li);
    });
    const dismiss = document.createElement("button");
    dismiss.id = "open-report-close";
    dismiss.textContent = "dismiss";
    dismiss.addEventListener("click", () => showOpenReport([]));
    box.append(head, ul, dismiss);
    box.hidden = false;
  }
  function hideOpenReport(name) {
    const li = [...$("open-report").querySelectorAll("li")].find((x) => x.dataset.name === name);
    if (li) li.remove();
    if (!$("open-report").querySelector("li")) showOpenReport([]);
  }

  // Opens each file; lastOpenMs: reading, loading and drawing the last one. Several files at
  // once: the ones refused are listed with their reasons.
  let lastOpenMs = 0;
  async function openFiles(files) {
    let last = null;
    const refusals = [];
    for (const f of files) {
      const t0 = performance.now();
      const bytes = new Uint8Array(await f.arrayBuffer());
      last = await openBytes(f.name, bytes);
      if (!last.ok) refusals.push(last);
      lastOpenMs = performance.now() - t0;
    }
    if (files.length > 1) {
      showOpenReport(refusals);
      if (refusals.length) {
        const opened = files.length - refusals.length;
        error(opened + " of " + files.length + " files opened; " + refusals.length + " refused (listed above the tabs, each with its reason)");
      }
    } else {
      showOpenReport([]);
    }
    return last;
  }

  // ---- saving

  function saveFormats() {
    const sel = $("save-format");
    for (const f of C.kFormats) {
      if (!f.save) continue;
      const o = document.createElement("option");
      o.value = f.name;
      o.textContent = f.name + " (" + f.ext + ")";
      o.title = f.description;
      sel.append(o);
    }
    const showOpts = () => {
      for (const el of document.querySelectorAll(".save-opt")) el.hidden = el.dataset.for !== sel.value;
    };
    sel.addEventListener("change", showOpts);
    showOpts();
  }

  function baseName(name) {
    return String(name).replace(/\.[^./\\]*$/, "").replace(/[^A-Za-z0-9._ -]/g, "_") || "waveform";
  }

  // Saves the current waveform; returns { ok, bytes, fileName } and offers the download.
  function save(formatName, options = {}, offer = true) {
    const d = S.doc();
    if (!d) return error("save: nothing to save");
    formatName = formatName || $("save-format").value;
    const f = C.format(formatName);
    const o = {
      bits: options.bits !== undefined ? options.bits : Number($("save-bits").value),
      valueA: options.valueA !== undefined ? options.valueA : (C.parseScaled($("save-value-a").value) || { value: NaN }).value,
      valueB: options.valueB !== undefined ? options.valueB : (C.parseScaled($("save-value-b").value) || { value: NaN }).value,
      clip: options.clip !== undefined ? options.clip : $("save-clip").checked,
    };
    if (f && f.name === "int" && !(o.bits >= 2 && o.bits <= 32 && o.bits === Math.floor(o.bits))) return error("save: the bits must be a whole number 2..32");
    if (f && f.name === "legacy" && !(isFinite(o.valueA) && isFinite(o.valueB))) return error("save: value A and value B must be numbers");
    if (!f) return error("save: '" + formatName + "' is not a writable format");
    const fileName = baseName(d.name) + f.ext;
    o.fileName = fileName;
    // Many points: the worker saves while the page goes on answering.
    if (offer && WK.jobs.wanted(d.wave.samples.length)) return saveInBackground(d, formatName, o);
    let r;
    try {
      r = WK.fileio.save(d.wave, formatName, o);
    } catch (e) {
      return failure(e, "save: ");
    }
    if (offer) {
      WK.fileio.download(r.bytes, fileName);
      S.markSaved(d);
    }
    const shown = report("saved " + fileName + " (" + r.bytes.length.toLocaleString("en") + " bytes)", r.messages);
    return { ok: true, bytes: r.bytes, fileName, message: shown.message, messages: r.messages };
  }

  // The save in the worker, with how long it has run and Cancel. Resolves like save().
  async function saveInBackground(d, formatName, o) {
    if (WK.jobs.busy) return error("save: a background job is running; wait for it or cancel it");
    const wave = d.wave, what = "saving " + o.fileName + " as " + formatName + " (" + wave.samples.length.toLocaleString("en") + " points)";
    try {
      const r = await WK.jobs.run("save", what, { wave: WK.jobs.plain(wave), format: formatName, options: o }, [], WK.jobs.jobBytes(wave.samples.length));
      WK.fileio.download(r.bytes, o.fileName);
      // Saved as it was when the save began.
      if (d.wave === wave) S.markSaved(d);
      const shown = report("saved " + o.fileName + " (" + r.bytes.length.toLocaleString("en") + " bytes) in " + (WK.jobs.last.ms / 1000).toFixed(1) + " s in the background", r.messages);
      return { ok: true, bytes: r.bytes, fileName: o.fileName, message: shown.message, messages: r.messages };
    } catch (e) {
      if (e.cancelled) return warn("save of " + o.fileName + " cancelled; nothing was written");
      return failure(e, "save: ");
    }
  }

  // A job of the worker that changes doc d (the waveform it had when the job began): the change
  // is made when the result comes, as one undo step, unless the waveform has changed meanwhile.
  // apply(result) returns what to say; a cancelled job leaves everything as it was.
  // prefix: what leads a refusal's message (the label by default); here(): the same job on the
  // page's thread, for a worker that cannot run it.
  async function changeInBackground(label, kind, what, args, apply, prefix = label + ": ", here = null) {
    const d = S.doc(), wave = d.wave;
    let r;
    try {
      r = await WK.jobs.run(kind, what, args, [], WK.jobs.jobBytes(wave.samples.length));
    } catch (e) {
      if (e.cancelled) return warn(label + " cancelled; '" + d.name + "' stays as it was");
      if (e.unavailable && here && S.docs.includes(d) && d.wave === wave && S.doc() === d) return here();
      return failure(e, prefix);
    }
    if (!S.docs.includes(d)) return error(label + ": '" + d.name + "' was closed while the job ran");
    if (d.wave !== wave) return error(label + ": '" + d.name + "' changed while the job ran; its result was not applied");
    return apply(r, d);
  }

  // ---- keyboard

  // The keys of the view (outside text fields), one table for the handler and the Keys panel.
  const viewKeys = {
    "f": () => P.fit(), "F": () => P.fit(), "Home": () => P.fit(),
    "+": () => P.zoomAt(0.5), "=": () => P.zoomAt(0.5), "-": () => P.zoomAt(2), "_": () => P.zoomAt(2),
    "ArrowLeft": () => P.pan(-0.25), "ArrowRight": () => P.pan(0.25),
    "ArrowUp": (e) => (e.shiftKey ? P.vpan(0.25) : P.vzoom(2)), "ArrowDown": (e) => (e.shiftKey ? P.vpan(-0.25) : P.vzoom(0.5)),
    "v": () => P.vfit(), "V": () => P.vfit(),
    "1": () => setFullScale(!P.fullScale),
    "l": () => setTraceStyle(P.traceStyle === "steps" ? "line" : "steps"), "L": () => setTraceStyle(P.traceStyle === "steps" ? "line" : "steps"),
    "a": () => P.setCursor("a"), "A": () => P.setCursor("a"), "b": () => P.setCursor("b"), "B": () => P.setCursor("b"),
    "[": () => P.moveCursor(-1), "]": () => P.moveCursor(1),
    "{": () => P.moveCursor(-Math.max(1, Math.round(span() / 10))), "}": () => P.moveCursor(Math.max(1, Math.round(span() / 10))),
    "s": () => selectCursors(), "S": () => selectCursors(),
    "z": () => zoomToSelection(), "Z": () => zoomToSelection(),
    "c": () => P.clearCursors(), "C": () => P.clearCursors(),
    "Escape": () => (WK.jobs.busy ? WK.jobs.cancel() : P.setSelection(null)),
    "PageUp": () => { if (S.current > 0) S.select(S.current - 1); },
    "PageDown": () => { if (S.current < S.docs.length - 1) S.select(S.current + 1); },
  };
  const span = () => { const r = P.range; return r ? r[1] - r[0] : 1; };
  // Ctrl (or Cmd) with a letter, for the actions that take one (cut, copy, paste).
  const ctrlKeys = {};

  function keys(e) {
    const inText = e.target.closest && e.target.closest("input, textarea, select");
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key.toLowerCase() === "o") { e.preventDefault(); $("open-file").click(); return; }
    if (mod && e.key.toLowerCase() === "s") { e.preventDefault(); save(); return; }
    if (mod && e.key.toLowerCase() === "n") { e.preventDefault(); newWave(); return; }
    if (inText) return;
    if (mod && !e.shiftKey && e.key.toLowerCase() === "z") { e.preventDefault(); S.undo(); return; }
    if (mod && (e.key.toLowerCase() === "y" || (e.shiftKey && e.key.toLowerCase() === "z"))) { e.preventDefault(); S.redo(); return; }
    if (mod && !e.shiftKey && !e.altKey && ctrlKeys[e.key.toLowerCase()]) { e.preventDefault(); ctrlKeys[e.key.toLowerCase()](); return; }
    if (mod || e.altKey) return;
    // Buttons keep Enter and Space for themselves.
    if (e.target.closest && e.target.closest("button") && (e.key === " " || e.key === "Enter")) return;
    const fn = viewKeys[e.key];
    if (!fn) return;
    fn(e);
    e.preventDefault();
  }

  function selectCursors() {
    if (!P.selectCursors()) return error("select from A to B: put both cursors first (keys A and B, or the buttons)");
    const sel = P.selection;
    return info("selected " + sel[0] + " – " + sel[1] + " (" + (sel[1] - sel[0] + 1).toLocaleString("en") + " points) between the cursors");
  }
  // The view shows the selection (the keyboard's box zoom, with S after the cursors).
  function zoomToSelection() {
    const sel = P.selection;
    if (!sel) return error("zoom to the selection: select a range first (Alt+drag, or the cursors and S)");
    P.setRange(sel[0], sel[1] + 1);
    return null;
  }
  function setFullScale(on) {
    P.setFullScale(on);
    $("full-scale").checked = !!P.fullScale;
  }
  function setTraceStyle(style) {
    P.setTraceStyle(style);
    $("trace-style").value = P.traceStyle;
    try { localStorage.setItem("wavekit-trace", P.traceStyle); } catch (e) { /* no storage: the choice lasts this visit */ }
  }

  // ---- markers by hand

  // A drag on marker lane k set (value 1) or cleared (0) samples lo..hi: one undo step.
  function paintMarker(lane, lo, hi, value) {
    const d = S.doc();
    if (!d) return null;
    const key = lane === 1 ? "marker1" : "marker2";
    const m = d.wave[key].slice();
    m.fill(value, lo, hi + 1);
    let set = 0;
    for (let i = 0; i < m.length; ++i) if (m[i] !== 0) ++set;
    const wave = Object.assign({}, d.wave, { [key]: m, stats: Object.assign({}, d.wave.stats, { [key + "Set"]: set }) });
    S.change(wave, (value ? "set" : "clear") + " marker " + lane);
    return info((value ? "set" : "cleared") + " marker " + lane + " over " + lo + " – " + hi + " (" + (hi - lo + 1).toLocaleString("en") +
      " points); marker " + lane + " is set on " + set.toLocaleString("en") + " of " + m.length.toLocaleString("en"));
  }

  // ---- actions added by other parts of the page

  // An action over the current waveform and the view's selection (the editing and marker
  // operations come this way): { id, label, title, key, run(wave, selection) } gets a button in
  // the edit toolbar and, with key, a key of the view. run returns { wave, what, message } for a
  // change (one undo step), or { message } when nothing changes; it throws PageError to refuse.
  function addAction(a) {
    const bar = $("edit-tools");
    const b = document.createElement("button");
    b.id = a.id;
    b.textContent = a.label;
    b.title = a.title + (a.key ? " (" + a.key + ")" : "");
    b.setAttribute("aria-label", a.title);
    const go = () => {
      const d = S.doc();
      if (!d) return error(a.label + ": open or make a waveform first");
      const finish = (r) => {
        if (r.wave) S.change(r.wave, r.what || a.label, undefined, d);
        return info(r.message || a.label + " done");
      };
      const sel = P.selection;
      const here = () => {
        let r;
        try { r = a.run(d.wave, sel); } catch (e) { return failure(e, a.label + ": "); }
        return finish(r);
      };
      if (WK.jobs.wantedAction(a.id, d.wave.samples.length))
        return changeInBackground(a.label, "action", a.label + " over " + d.wave.samples.length.toLocaleString("en") + " points",
          { id: a.id, wave: WK.jobs.plain(d.wave), selection: sel }, finish, a.label + ": ", here);
      return here();
    };
    b.addEventListener("click", go);
    const ctrl = a.key && /^Ctrl\+(.)$/.exec(a.key);
    if (ctrl) ctrlKeys[ctrl[1].toLowerCase()] = go;
    else if (a.key) viewKeys[a.key] = go;
    if (a.key) {
      const dt = document.createElement("dt"), dd = document.createElement("dd");
      dt.textContent = a.key;
      dd.textContent = a.title.charAt(0).toLowerCase() + a.title.slice(1);
      document.querySelector("#keys-panel dl").append(dt, dd);
    }
    bar.append(b);
    bar.hidden = false;
    return go;
  }

  // ---- themes

  function applyTheme(choice) {
    const dark = choice === "dark" || (choice !== "light" && window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
    document.documentElement.dataset.theme = dark ? "dark" : "light";
    $("theme").value = choice;
    P.themeChanged();
  }
  const storedTheme = () => { try { return localStorage.getItem("wavekit-theme") || "system"; } catch (e) { return "system"; } };

  // ---- keeping the work

  function showKeep(state) {
    $("keep-status").textContent = state === "on"
      ? "Open waveforms and their undo steps are kept in this browser across a reload."
      : state === "starting" ? "" : "Not kept across a reload (" + state.replace(/^off: /, "") + "): save your work before you close the page.";
    $("keep-status").className = state === "on" ? "" : "warn";
  }

  function newWave() {
    let w;
    try {
      w = WK.equation.emptyWave(C.readPoints($("equation-points").value), C.readClock($("equation-clock").value), "new");
    } catch (e) {
      return error(e instanceof C.PageError && e.code === 2 ? e.message : "new: " + e.message + " (the equation panel's fields)");
    }
    const h = C.HeapWave.from(w);
    try { w.stats = h.stats(); } finally { h.free(); }
    S.add("new " + (S.docs.length + 1), w, null);
    return info("new waveform of " + w.samples.length + " points");
  }

  // ---- start

  async function start() {
    try {
      await C.init();
    } catch (e) {
      $("status").textContent = "The libraries could not start: " + e;
      throw e;
    }
    C.onLibraryMessage = (text) => warn(text);
    P.attach($("view"), $("overview"));
    P.onPaint(paintMarker);
    WK.equation.attach();
    WK.shape.attach();
    WK.calc.attach();
    WK.edit.attach();
    WK.spectrum.attach();
    saveFormats();
    applyTheme(storedTheme());
    try { P.setTraceStyle(localStorage.getItem("wavekit-trace") || "steps"); } catch (e) { /* the default */ }
    $("trace-style").value = P.traceStyle;
    S.onChange(refresh);
    S.onChange(() => WK.store.schedule());
    WK.store.onState(showKeep);

    // The waveforms of the last visit, where the browser kept them.
    await WK.store.open();
    const kept = await WK.store.load();
    if (kept.docs.length) {
      S.restore(kept.docs, kept.current);
      info("restored " + kept.docs.length + " waveform" + (kept.docs.length === 1 ? "" : "s") + " of the last visit, with their undo steps");
    }
    refresh();

    $("open-button").addEventListener("click", () => $("open-file").click());
    $("open-file").addEventListener("change", async (e) => { await openFiles(e.target.files); e.target.value = ""; });
    $("new-button").addEventListener("click", newWave);
    $("undo").addEventListener("click", () => S.undo());
    $("redo").addEventListener("click", () => S.redo());
    $("save-button").addEventListener("click", () => save());
    $("theme").addEventListener("change", () => {
      try { localStorage.setItem("wavekit-theme", $("theme").value); } catch (e) { /* the choice lasts this visit */ }
      applyTheme($("theme").value);
    });
    if (window.matchMedia) window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => applyTheme($("theme").value));
    const buttons = {
      "fit-button": () => P.fit(), "zoom-in": () => P.zoomAt(0.5), "zoom-out": () => P.zoomAt(2),
      "pan-left": () => P.pan(-0.25), "pan-right": () => P.pan(0.25),
      "vzoom-in": () => P.vzoom(2), "vzoom-out": () => P.vzoom(0.5), "vfit": () => P.vfit(),
      "clear-selection": () => P.setSelection(null), "zoom-selection": () => zoomToSelection(),
      "cursor-a": () => P.setCursor("a"), "cursor-b": () => P.setCursor("b"),
      "cursor-left": (e) => P.moveCursor(e.shiftKey ? -Math.max(1, Math.round(span() / 10)) : -1),
      "cursor-right": (e) => P.moveCursor(e.shiftKey ? Math.max(1, Math.round(span() / 10)) : 1),
      "cursor-select": () => selectCursors(), "cursor-clear": () => P.clearCursors(),
      "reload-button": () => reopen(), "job-cancel": () => WK.jobs.cancel(),
    };
    for (const [id, fn] of Object.entries(buttons)) $(id).addEventListener("click", fn);
    $("full-scale").addEventListener("change", () => setFullScale($("full-scale").checked));
    $("trace-style").addEventListener("change", () => setTraceStyle($("trace-style").value));
    $("csv-layout").addEventListener("change", () => { $("csv-layout").dataset.chosen = "1"; });
    for (const id of ["csv-markers", "csv-skip", "csv-first-column"])
      $(id).addEventListener("change", () => { $("csv-layout").dataset.chosen = "1"; });
    $("csv-skip").addEventListener("change", () => { $("csv-skip").dataset.chosen = "1"; });
    document.addEventListener("keydown", keys);

    // Leaving with changes that are not saved asks first (the browser words the question); what
    // the page keeps is written before it goes.
    window.addEventListener("beforeunload", (e) => {
      WK.store.flush();
      if (S.docs.some((d) => S.modified(d))) { e.preventDefault(); e.returnValue = ""; }
    });
    window.addEventListener("pagehide", () => WK.store.flush());

    // Drag and drop anywhere on the page.
    const body = document.body;
    body.addEventListener("dragover", (e) => { e.preventDefault(); body.classList.add("dropping"); });
    body.addEventListener("dragleave", (e) => { if (e.target === body || !e.relatedTarget) body.classList.remove("dropping"); });
    body.addEventListener("drop", async (e) => {
      e.preventDefault();
      body.classList.remove("dropping");
      if (e.dataTransfer && e.dataTransfer.files.length) await openFiles(e.dataTransfer.files);
    });

    $("status").textContent = "Ready: the wavekit libraries in WebAssembly (long work in a worker), nothing leaves this page; memory budget " +
      S.gib(C.budgetBytes) + ".";
    document.documentElement.dataset.ready = "1";
    WK.jobs.warm();
  }

  return {
    start, error, warn, info, report, failure, addAction, changeInBackground, openBytes, openFiles, save, reopen, newWave, infoText, closeTab, paintMarker, applyTheme, pageWords,
    get lastOpenMs() { return lastOpenMs; },
    get lastJob() { return WK.jobs.last; },
  };
})();

// For scripts and tests: the current waveform and the panels' actions.
window.wavekit = (function () {
  const S = WK.state;
  const cur = () => S.doc();
  return {
    get ready() { return document.documentElement.dataset.ready === "1"; },
    get samples() { const d = cur(); return d ? d.wave.samples : null; },
    get marker1() { const d = cur(); return d ? d.wave.marker1 : null; },
    get marker2() { const d = cur(); return d ? d.wave.marker2 : null; },
    get clock() { const d = cur(); return d ? d.wave.clock : null; },
    get format() { const d = cur(); return d && d.source ? d.source.format : null; },
    get name() { const d = cur(); return d ? d.name : null; },
    get count() { return S.docs.length; },
    get info() { const d = cur(); return d ? WK.app.infoText(d) : null; },
    open: (name, bytes, options) => WK.app.openBytes(name, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), options),
    save: (format, options) => WK.app.save(format, options || {}, false),
    equation: () => WK.equation.runPanel(),
    shape: () => WK.shape.runPanel(),
    calc: () => WK.calc.runPanel(),
    undo: () => S.undo(),
    redo: () => S.redo(),
    select: (i) => S.select(i),
    close: (i) => S.close(i),
    fit: () => WK.plot.fit(),
    zoom: (factor, fraction) => WK.plot.zoomAt(factor, fraction),
    pan: (fraction) => WK.plot.pan(fraction),
    view: (i0, i1, y) => WK.plot.setRange(i0, i1, y),
    selectRange: (a, b) => WK.plot.setSelection([a, b]),
    draw: () => { WK.plot.draw(); return WK.plot.lastDrawMs; },
    get lastDrawMs() { return WK.plot.lastDrawMs; },
    get lastEquationMs() { return WK.equation.lastRunMs; },
    get lastOpenMs() { return WK.app.lastOpenMs; },
    get range() { return WK.plot.range; },
    get selection() { return WK.plot.selection; },
    pyramid: () => WK.plot.pyramidLevels(),
    closeTab: (i) => WK.app.closeTab(i),
    get modified() { return S.docs.map((d) => S.modified(d)); },
    get undoDepth() { const d = cur(); return d ? d.undo.length : 0; },
    get cursors() { return WK.plot.cursors; },
    get valueRange() { return WK.plot.valueRange; },
    get fullScale() { return WK.plot.fullScale; },
    get overCount() { const d = cur(); return d ? WK.plot.overCount(d.wave) : 0; },
    get origin() { return WK.plot.origin; },
    get plotArea() { return WK.plot.area; },
    get memory() { return { budget: WK.core.budgetBytes, held: S.heldBytes() }; },
    setBudget: (bytes) => WK.core.setBudget(bytes),
    get kept() { return WK.store.state; },
    keep: () => WK.store.flush(),
    get lastJob() { return WK.app.lastJob; },
    kinds: WK.shape.kinds,
    formats: WK.core.kFormats.map((f) => ({ name: f.name, writable: !!f.save, ext: f.ext || null })),
  };
})();

window.addEventListener("DOMContentLoaded", () => WK.app.start());
