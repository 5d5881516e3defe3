// The open waveforms and their histories. A waveform's arrays are never changed in place: every
// change makes new arrays, so an undo step keeps the previous ones as they are (and a change that
// leaves an array alone shares it with the step before).
//
// One memory budget holds everything the page keeps: the open waveforms, their undo and redo
// steps and the files they came from. A change that would pass it drops undo steps, oldest first
// from the longest history, and says so; a new waveform that cannot fit even then is refused.
"use strict";
var WK = window.WK || (window.WK = {});

WK.state = (function () {
  const docs = [];
  let current = -1;
  let serial = 0;
  let dropped = { steps: 0, bytes: 0 }; // undo steps dropped for memory since the last report
  const listeners = [];

  const budget = () => WK.core.budgetBytes;
  const gib = (b) => (b / 1073741824).toPrecision(3) + " GiB";

  // What doc (or every doc) holds, each array counted once however many steps share it.
  function heldBytes(only) {
    const seen = new Set();
    let total = 0;
    const count = (a) => {
      if (a && !seen.has(a.buffer)) { seen.add(a.buffer); total += a.buffer.byteLength; }
    };
    const wave = (w) => { count(w.samples); count(w.marker1); count(w.marker2); };
    for (const d of only ? [only] : docs) {
      wave(d.wave);
      for (const s of d.undo) wave(s.wave);
      for (const s of d.redo) wave(s.wave);
      if (d.file) count(d.file.bytes);
    }
    // and what a job running in the worker holds there
    if (!only && WK.jobs) total += WK.jobs.reservedBytes;
    return total;
  }
  const waveBytes = (w) => w.samples.byteLength + w.marker1.byteLength + w.marker2.byteLength;

  // Drops undo steps (then redo steps), oldest first from the longest history, until extra more
  // bytes fit the budget. Returns whether they fit.
  function makeRoom(extra) {
    while (heldBytes() + extra > budget()) {
      let longest = null;
      for (const d of docs) if (d.undo.length + d.redo.length && (!longest || d.undo.length + d.redo.length > longest.undo.length + longest.redo.length)) longest = d;
      if (!longest) return false;
      const before = heldBytes();
      // (the redo step furthest from the current waveform is the oldest of its kind)
      if (longest.undo.length) longest.undo.shift(); else longest.redo.shift();
      ++dropped.steps;
      dropped.bytes += before - heldBytes();
    }
    return true;
  }

  // Refuses a new waveform of points taking need bytes (what names the job) when it cannot fit
  // the budget beside what the page keeps, after dropping undo steps.
  function admit(need, points, what) {
    if (makeRoom(need)) return;
    const held = heldBytes();
    throw new WK.core.PageError(what + ": " + points.toLocaleString("en") + " points need " + gib(need) +
      "; the open waveforms hold " + gib(held) + " of the page's memory budget of " + gib(budget()) +
      " (what the browser gives the page): close a waveform to make room", 2);
  }

  // The undo steps dropped for memory since the last call, as a warning, or "".
  function takeDropped() {
    if (!dropped.steps) return "";
    const t = dropped.steps + " undo step" + (dropped.steps === 1 ? "" : "s") + " dropped (" + gib(dropped.bytes) +
      ") to stay within the page's memory budget of " + gib(budget());
    dropped = { steps: 0, bytes: 0 };
    return t;
  }

  // wave: { samples: Float64Array, marker1, marker2: Int32Array, clock, stats }
  // source: how it was read { format, kind, loadType, sizeType, sizeCount, csvLayout, origin,
  // originSource } or null. file: { name, bytes } it was read from. A waveform made in the page
  // has never been saved: it counts as changed until it is.
  function add(name, wave, source, file, what = name) {
    admit(waveBytes(wave) + (file ? file.bytes.byteLength : 0), wave.samples.length, what);
    const doc = { id: ++serial, name, wave, source, file: file || null, undo: [], redo: [], view: null, saved: file ? wave : null, version: 1 };
    docs.push(doc);
    current = docs.length - 1;
    notify("open");
    return doc;
  }

  // Docs brought back from the page's store, in their order; keeps their ids.
  function restore(list, currentIndex) {
    for (const d of list) {
      docs.push(Object.assign({ view: null, version: 1 }, d));
      serial = Math.max(serial, d.id);
    }
    current = docs.length ? Math.max(0, Math.min(docs.length - 1, currentIndex)) : -1;
    makeRoom(0);
    notify("restore");
  }

  function close(index = current) {
    if (index < 0 || index >= docs.length) return;
    docs.splice(index, 1);
    if (current > index) --current;
    else if (current >= docs.length) current = docs.length - 1;
    notify("close");
  }

  function select(index) {
    if (index < 0 || index >= docs.length || index === current) return;
    current = index;
    notify("select");
  }

  function doc() { return current >= 0 ? docs[current] : null; }
  const modified = (d) => !!d && d.wave !== d.saved;

  // Replaces the waveform of d (the current one unless given) with a changed one; what: the
  // action's name for the history.
  function change(wave, what, source, d = doc()) {
    if (!d) return;
    d.undo.push({ wave: d.wave, source: d.source, what });
    d.redo.length = 0;
    d.wave = wave;
    if (source !== undefined) d.source = source;
    ++d.version;
    makeRoom(0);
    notify("change");
  }

  // The current waveform as it stands has been saved (or was just read from its file).
  function markSaved(d = doc()) {
    if (!d) return;
    d.saved = d.wave;
    ++d.version;
    notify("saved");
  }

  // Moves the newest step of one history (undo or redo) onto the other and shows it.
  function step(from, to, event) {
    const d = doc();
    if (!d || !d[from].length) return false;
    const s = d[from].pop();
    d[to].push({ wave: d.wave, source: d.source, what: s.what });
    d.wave = s.wave;
    d.source = s.source;
    ++d.version;
    notify(event);
    return true;
  }

  function undo() {
    return step("undo", "redo", "undo");
  }

  function redo() {
    return step("redo", "undo", "redo");
  }

  function onChange(fn) { listeners.push(fn); }
  function notify(what) { for (const fn of listeners) fn(what); }

  return {
    add, restore, close, select, doc, change, markSaved, undo, redo, onChange, modified, admit, takeDropped, heldBytes, gib,
    get docs() { return docs; },
    get current() { return current; },
  };
})();
