// Keeping the open waveforms across a reload: each one, with its undo and redo steps and the file
// it came from, is written to the browser's IndexedDB a moment after it changes, and read back
// when the page starts. Browsers that give a page opened from file:// no such storage (or no room
// in it) are named in the status line: the work then lives only as long as the page.
"use strict";
var WK = window.WK || (window.WK = {});

WK.store = (function () {
  const kName = "wavekit", kVersion = 1, kDelayMs = 800;
  let db = null;
  let state = "starting"; // "on", or why not
  let timer = null;
  let writing = Promise.resolve();
  const written = new Map(); // doc id -> version written
  let onState = () => {};

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }
  function done(tx) {
    return new Promise((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = tx.onabort = () => reject(tx.error || new Error("the write was abandoned"));
    });
  }

  function setState(s) {
    state = s;
    onState(s);
  }

  async function open() {
    try {
      if (!window.indexedDB) throw new Error("this browser has no IndexedDB here");
      const r = indexedDB.open(kName, kVersion);
      r.onupgradeneeded = () => {
        r.result.createObjectStore("docs", { keyPath: "id" });
        r.result.createObjectStore("meta");
      };
      db = await request(r);
      setState("on");
    } catch (e) {
      db = null;
      setState("off: " + (e && e.message ? e.message : String(e)));
    }
    return !!db;
  }

  // The waveforms of the last visit, in their order, and which was shown.
  async function load() {
    if (!db) return { docs: [], current: -1 };
    try {
      const tx = db.transaction(["docs", "meta"], "readonly");
      const meta = (await request(tx.objectStore("meta").get("tabs"))) || { order: [], current: -1 };
      const all = await request(tx.objectStore("docs").getAll());
      const byId = new Map(all.map((d) => [d.id, d]));
      const list = meta.order.filter((id) => byId.has(id)).map((id) => {
        const r = byId.get(id);
        written.set(id, -1);
        return { id, name: r.name, wave: r.wave, source: r.source, file: r.file, undo: r.undo, redo: r.redo,
          saved: r.modified ? null : r.wave };
      });
      return { docs: list, current: meta.current };
    } catch (e) {
      setState("off: " + e.message);
      return { docs: [], current: -1 };
    }
  }

  // Writes what changed since the last write (after kDelayMs of quiet).
  function schedule() {
    if (!db) return;
    clearTimeout(timer);
    timer = setTimeout(flush, kDelayMs);
  }

  function flush() {
    clearTimeout(timer);
    if (!db) return writing;
    writing = writing.then(write, write);
    return writing;
  }

  async function write() {
    const S = WK.state;
    try {
      const tx = db.transaction(["docs", "meta"], "readwrite");
      const docs = tx.objectStore("docs");
      const ids = S.docs.map((d) => d.id);
      for (const id of written.keys()) if (!ids.includes(id)) { docs.delete(id); written.delete(id); }
      const versions = [];
      for (const d of S.docs) {
        if (written.get(d.id) === d.version) continue;
        const strip = (w) => ({ samples: w.samples, marker1: w.marker1, marker2: w.marker2, clock: w.clock, stats: w.stats });
        docs.put({ id: d.id, name: d.name, wave: strip(d.wave), source: d.source, file: d.file, modified: S.modified(d),
          undo: d.undo.map((s) => ({ wave: strip(s.wave), source: s.source, what: s.what })),
          redo: d.redo.map((s) => ({ wave: strip(s.wave), source: s.source, what: s.what })) });
        versions.push([d.id, d.version]);
      }
      tx.objectStore("meta").put({ order: ids, current: S.current }, "tabs");
      await done(tx);
      for (const [id, v] of versions) written.set(id, v);
      if (state !== "on") setState("on");
    } catch (e) {
      // Full, or taken away: the page goes on and says the work is no longer kept.
      setState("off: " + (e && e.name === "QuotaExceededError" ? "the browser's storage for this page is full" : (e && e.message) || String(e)));
    }
  }

  return {
    open, load, schedule, flush,
    onState: (fn) => { onState = fn; },
    get state() { return state; },
  };
})();
