// The open waveforms and their histories. A waveform's arrays are never changed in place: every
// change makes new arrays, so an undo step keeps the previous ones as they are.
"use strict";
var WK = window.WK || (window.WK = {});

WK.state = (function () {
  // Undo steps are dropped, oldest first, when the kept arrays of all waveforms pass this.
  const kHistoryBytes = 768 * 1024 * 1024;

  const docs = [];
  let current = -1;
  let serial = 0;
  const listeners = [];

  function bytesOf(w) {
    return w.samples.byteLength + w.marker1.byteLength + w.marker2.byteLength;
  }

  // wave: { samples: Float64Array, marker1, marker2: Int32Array, clock, stats }
  // source: how it was read { format, kind, loadType, sizeType, sizeCount, csvLayout } or null.
  function add(name, wave, source, file) {
    const doc = { id: ++serial, name, wave, source, file: file || null, undo: [], redo: [], view: null };
    docs.push(doc);
    current = docs.length - 1;
    notify("open");
    return doc;
  }

  function close(index = current) {
    if (index < 0 || index >= docs.length) return;
    docs.splice(index, 1);
    if (current >= docs.length) current = docs.length - 1;
    notify("close");
  }

  function select(index) {
    if (index < 0 || index >= docs.length || index === current) return;
    current = index;
    notify("select");
  }

  function doc() { return current >= 0 ? docs[current] : null; }

  // Replaces the current waveform with a changed one; what: the action's name for the history.
  function change(wave, what, source) {
    const d = doc();
    if (!d) return;
    d.undo.push({ wave: d.wave, source: d.source, what });
    d.redo.length = 0;
    d.wave = wave;
    if (source !== undefined) d.source = source;
    trim();
    notify("change");
  }

  // Moves the newest step of one history (undo or redo) onto the other and shows it.
  function step(from, to, event) {
    const d = doc();
    if (!d || !d[from].length) return false;
    const s = d[from].pop();
    d[to].push({ wave: d.wave, source: d.source, what: s.what });
    d.wave = s.wave;
    d.source = s.source;
    notify(event);
    return true;
  }

  function undo() {
    return step("undo", "redo", "undo");
  }

  function redo() {
    return step("redo", "undo", "redo");
  }

  function trim() {
    let total = 0;
    for (const d of docs) for (const s of d.undo.concat(d.redo)) total += bytesOf(s.wave);
    while (total > kHistoryBytes) {
      // The oldest step of the waveform with the longest history goes first.
      let longest = null;
      for (const d of docs) if (d.undo.length && (!longest || d.undo.length > longest.undo.length)) longest = d;
      if (!longest) break;
      total -= bytesOf(longest.undo.shift().wave);
    }
  }

  function onChange(fn) { listeners.push(fn); }
  function notify(what) { for (const fn of listeners) fn(what); }

  return {
    add, close, select, doc, change, undo, redo, onChange,
    get docs() { return docs; },
    get current() { return current; },
  };
})();
