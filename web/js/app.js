// The page: panels wired to the state, the info panel as wavetool info prints it, tabs, messages,
// keyboard, and window.wavekit for scripts and tests.
"use strict";
var WK = window.WK || (window.WK = {});

WK.app = (function () {
  const C = WK.core, S = WK.state, P = WK.plot;
  const $ = (id) => document.getElementById(id);

  // ---- messages

  function say(kind, text) {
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

  function infoText(d) {
    const w = d.wave, s = w.stats || C.stats(0, 0, 0, 0);
    const src = d.source;
    const line = (k, v) => (k + " ".repeat(Math.max(0, 13 - k.length))) + ": " + v + "\n";
    const f = src ? C.format(src.format) : null;
    let t = line("File", d.name);
    t += line("Format", f ? f.name + " (" + f.description + ")" : "new (not saved yet)");
    if (src) t += line("Load type", src.csvLayout ? "CSV import, layout " + src.csvLayout : String(src.loadType));
    const duration = s.points / w.clock;
    const any = s.points > s.nonFinite;
    const num = (v) => (any ? C.formatNumber(v) : "-");
    t += line("Points", String(s.points));
    t += line("Clock", C.formatNumber(w.clock) + " Hz (" + C.formatSi(w.clock, "Hz") + ")");
    t += line("Duration", C.formatNumber(duration) + " s (" + C.formatSi(duration, "s") + ")");
    t += line("Minimum", num(s.minimum));
    t += line("Maximum", num(s.maximum));
    t += line("Mean", num(s.mean));
    t += line("RMS", num(s.rms));
    t += line("Peak-to-peak", num(s.maximum - s.minimum));
    if (s.nonFinite) t += line("Non-finite", String(s.nonFinite));
    t += line("Marker 1", s.marker1Set + " of " + s.points + " set");
    t += line("Marker 2", s.marker2Set + " of " + s.points + " set");
    return t;
  }

  // ---- tabs and panels

  function refresh() {
    const d = S.doc();
    const tabs = $("tabs");
    tabs.textContent = "";
    S.docs.forEach((x, i) => {
      const b = document.createElement("button");
      b.className = "tab" + (i === S.current ? " current" : "");
      b.dataset.index = String(i);
      b.id = "tab-" + i;
      b.title = x.name;
      b.textContent = x.name;
      b.addEventListener("click", () => S.select(i));
      const close = document.createElement("span");
      close.className = "close";
      close.textContent = "×";
      close.title = "Close";
      close.addEventListener("click", (e) => { e.stopPropagation(); S.close(i); });
      b.append(close);
      tabs.append(b);
    });
    $("info").textContent = d ? infoText(d) : "No waveform open.";
    $("undo").disabled = !d || !d.undo.length;
    $("redo").disabled = !d || !d.redo.length;
    $("undo").title = d && d.undo.length ? "Undo " + d.undo[d.undo.length - 1].what + " (Ctrl+Z)" : "Undo (Ctrl+Z)";
    $("redo").title = d && d.redo.length ? "Redo " + d.redo[d.redo.length - 1].what + " (Ctrl+Y)" : "Redo (Ctrl+Y)";
    $("drop-hint").hidden = !!d;
    const src = d && d.source;
    const isText = src && (src.format === "text" || src.format === "int" || src.format === "text-data" || src.format === "csv");
    $("csv-options").hidden = !isText;
    $("int-options").hidden = !isText || src.format === "csv";
    $("reload-button").hidden = !isText || !d.file;
    if (src && src.format === "csv") $("csv-layout").value = String(src.csvLayout);
    $("int-text").checked = !!(src && src.format === "int");
    P.show(d);
  }

  // ---- opening

  function loadOptions() {
    const intText = $("int-text").checked;
    const csv = !$("csv-options").hidden && !intText && $("csv-layout").dataset.chosen === "1";
    return {
      csvLayout: csv ? Number($("csv-layout").value) : 0,
      csvMarkers: $("csv-markers").checked ? 1 : 0,
      csvSkip: Number($("csv-skip").value) || 0,
      csvFirstColumn: Number($("csv-first-column").value) || 0,
      inBits: intText ? Number($("int-bits").value) || 14 : 0,
    };
  }

  // Opens bytes as a new tab; on failure the message says why and nothing else changes.
  function openBytes(name, bytes, options) {
    const t0 = performance.now();
    let r;
    try {
      r = WK.fileio.load(name, bytes, options || { inBits: 0 });
    } catch (e) {
      return error(e instanceof C.PageError ? e.message : name + ": " + e.message);
    }
    S.add(name, r.wave, r.source, { name, bytes }); // draws it
    const ms = performance.now() - t0;
    info("opened " + name + ": " + r.wave.samples.length.toLocaleString("en") + " points in " + ms.toFixed(0) + " ms");
    return { ok: true, ms };
  }

  // Reads the same file again with the panel's CSV / integer text options, in place.
  function reopen() {
    const d = S.doc();
    if (!d || !d.file) return error("nothing to open again");
    let r;
    try {
      r = WK.fileio.load(d.file.name, d.file.bytes, loadOptions());
    } catch (e) {
      return error(e.message);
    }
    S.change(r.wave, "open again", r.source);
    return info("opened " + d.file.name + " again as " + r.source.format + (r.source.csvLayout ? " layout " + r.source.csvLayout : ""));
  }

  // Opens each file; lastOpenMs: reading, loading and drawing the last one.
  let lastOpenMs = 0;
  async function openFiles(files) {
    let last = null;
    for (const f of files) {
      const t0 = performance.now();
      const bytes = new Uint8Array(await f.arrayBuffer());
      last = openBytes(f.name, bytes);
      lastOpenMs = performance.now() - t0;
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
    };
    if (f && f.name === "int" && !(o.bits >= 2 && o.bits <= 32 && o.bits === Math.floor(o.bits))) return error("save: the bits must be a whole number 2..32");
    if (f && f.name === "legacy" && !(isFinite(o.valueA) && isFinite(o.valueB))) return error("save: value A and value B must be numbers");
    let bytes, warning = null;
    try {
      bytes = WK.fileio.save(d.wave, formatName, o, (w) => { warning = w; });
    } catch (e) {
      return error("save: " + e.message);
    }
    const fileName = baseName(d.name) + f.ext;
    if (offer) WK.fileio.download(bytes, fileName);
    if (warning) warn("saved " + fileName + " — " + warning);
    else info("saved " + fileName + " (" + bytes.length.toLocaleString("en") + " bytes)");
    return { ok: true, bytes, fileName };
  }

  // ---- keyboard

  function keys(e) {
    const inText = e.target.closest && e.target.closest("input, textarea, select");
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key.toLowerCase() === "o") { e.preventDefault(); $("open-file").click(); return; }
    if (mod && e.key.toLowerCase() === "s") { e.preventDefault(); save(); return; }
    if (mod && e.key.toLowerCase() === "n") { e.preventDefault(); newWave(); return; }
    if (inText) return;
    if (mod && !e.shiftKey && e.key.toLowerCase() === "z") { e.preventDefault(); S.undo(); return; }
    if (mod && (e.key.toLowerCase() === "y" || (e.shiftKey && e.key.toLowerCase() === "z"))) { e.preventDefault(); S.redo(); return; }
    if (mod) return;
    switch (e.key) {
      case "f": case "F": case "Home": P.fit(); break;
      case "+": case "=": P.zoomAt(0.5); break;
      case "-": case "_": P.zoomAt(2); break;
      case "ArrowLeft": P.pan(-0.25); break;
      case "ArrowRight": P.pan(0.25); break;
      case "Escape": P.setSelection(null); break;
      case "PageUp": if (S.current > 0) S.select(S.current - 1); break;
      case "PageDown": if (S.current < S.docs.length - 1) S.select(S.current + 1); break;
      default: return;
    }
    e.preventDefault();
  }

  function newWave() {
    const points = C.parseScaled($("equation-points").value);
    const clock = C.parseScaled($("equation-clock").value, C.Units.Hz);
    if (!points || !(points.value >= 1) || !clock || !(clock.value > 0)) return error("new: set the points and clock in the equation panel");
    let w;
    try { w = WK.equation.emptyWave(points.value, clock.value); } catch (e) { return error(e.message); }
    w.stats = C.HeapWave.from(w).stats();
    S.add("new " + (S.docs.length + 1), w, null);
    return info("new waveform of " + points.value + " points");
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
    P.attach($("view"));
    WK.equation.attach();
    WK.shape.attach();
    WK.calc.attach();
    saveFormats();
    S.onChange(refresh);
    refresh();

    $("open-file").addEventListener("change", async (e) => { await openFiles(e.target.files); e.target.value = ""; });
    $("new-button").addEventListener("click", newWave);
    $("undo").addEventListener("click", () => S.undo());
    $("redo").addEventListener("click", () => S.redo());
    $("save-button").addEventListener("click", () => save());
    $("fit-button").addEventListener("click", () => P.fit());
    $("zoom-in").addEventListener("click", () => P.zoomAt(0.5));
    $("zoom-out").addEventListener("click", () => P.zoomAt(2));
    $("pan-left").addEventListener("click", () => P.pan(-0.25));
    $("pan-right").addEventListener("click", () => P.pan(0.25));
    $("clear-selection").addEventListener("click", () => P.setSelection(null));
    $("reload-button").addEventListener("click", reopen);
    $("csv-layout").addEventListener("change", () => { $("csv-layout").dataset.chosen = "1"; });
    for (const id of ["csv-markers", "csv-skip", "csv-first-column"])
      $(id).addEventListener("change", () => { $("csv-layout").dataset.chosen = "1"; });
    document.addEventListener("keydown", keys);

    // Drag and drop anywhere on the page.
    const body = document.body;
    body.addEventListener("dragover", (e) => { e.preventDefault(); body.classList.add("dropping"); });
    body.addEventListener("dragleave", (e) => { if (e.target === body || !e.relatedTarget) body.classList.remove("dropping"); });
    body.addEventListener("drop", async (e) => {
      e.preventDefault();
      body.classList.remove("dropping");
      if (e.dataTransfer && e.dataTransfer.files.length) await openFiles(e.dataTransfer.files);
    });

    $("status").textContent = "Ready: wavio, exprgen and shapegen in WebAssembly, one thread, nothing leaves this page.";
    document.documentElement.dataset.ready = "1";
  }

  return { start, error, warn, info, openBytes, openFiles, save, reopen, newWave, infoText, get lastOpenMs() { return lastOpenMs; } };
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
    kinds: WK.shape.kinds,
    formats: WK.core.kFormats.map((f) => ({ name: f.name, writable: !!f.save, ext: f.ext || null })),
  };
})();

window.addEventListener("DOMContentLoaded", () => WK.app.start());
