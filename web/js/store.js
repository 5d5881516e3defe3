// Keeping the open waveforms across a reload: each one, with its undo and redo steps and the file
// it came from, is written to the browser's IndexedDB a moment after it changes, and read back
// when the page starts. The arrays are stored on their own, each once however many steps share
// it, so a change writes only the arrays it made (and drops the ones no step holds any more). Browsers that give a page opened from file:// no such storage (or no room
// in it) are named in the status line: the work then lives only as long as the page.
"use strict";
var WK = window.WK || (window.WK = {});

WK.store = (function () {
  const kName = "wavekit", kVersion = 2, kDelayMs = 800;
  let db = null;
  let state = "starting"; // "on", or why not
  let timer = null;
  let writing = Promise.resolve();
  const written = new Map(); // doc id -> version written
  const keyOf = new WeakMap(); // typed array -> its key in the "arrays" store
  const stored = new Set(); // keys of the arrays in the store
  let arraySerial = 0;
  const arrayKey = (a) => {
    let k = keyOf.get(a);
    if (!k) { k = "a" + Date.now().toString(36) + "-" + (++arraySerial); keyOf.set(a, k); }
    return k;
  };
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
        for (const name of [...r.result.objectStoreNames]) r.result.deleteObjectStore(name);
        r.result.createObjectStore("docs", { keyPath: "id" });
        r.result.createObjectStore("arrays");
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
      const tx = db.transaction(["docs", "arrays", "meta"], "readonly");
      const meta = (await request(tx.objectStore("meta").get("tabs"))) || { order: [], current: -1 };
      const all = await request(tx.objectStore("docs").getAll());
      const arrays = tx.objectStore("arrays");
      const keys = await request(arrays.getAllKeys());
      for (const k of keys) stored.add(k);
      const byKey = new Map();
      const array = async (k) => {
        if (!byKey.has(k)) {
          const a = await request(arrays.get(k));
          if (!a) throw new Error("an array of a kept waveform is missing");
          keyOf.set(a, k);
          byKey.set(k, a);
        }
        return byKey.get(k);
      };
      const wave = async (r) => ({ samples: await array(r.samples), marker1: await array(r.marker1), marker2: await array(r.marker2), clock: r.clock, stats: r.stats });
      const steps = async (list) => { const out = []; for (const s of list) out.push({ wave: await wave(s.wave), source: s.source, what: s.what }); return out; };
      const byId = new Map(all.map((d) => [d.id, d]));
      const list = [];
      for (const id of meta.order.filter((x) => byId.has(x))) {
        const r = byId.get(id);
        written.set(id, -1);
        const w = await wave(r.wave);
        list.push({ id, name: r.name, wave: w, source: r.source, file: r.file && { name: r.file.name, bytes: await array(r.file.bytes) },
          undo: await steps(r.undo), redo: await steps(r.redo), saved: r.modified ? null : w });
      }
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
      const tx = db.transaction(["docs", "arrays", "meta"], "readwrite");
      const docs = tx.objectStore("docs"), arrays = tx.objectStore("arrays");
      const ids = S.docs.map((d) => d.id);
      for (const id of written.keys()) if (!ids.includes(id)) { docs.delete(id); written.delete(id); }
      // Every array some doc still holds; the new ones are written, the rest left as they are.
      const live = new Set();
      const ref = (a) => {
        const k = arrayKey(a);
        if (!live.has(k)) {
          live.add(k);
          if (!stored.has(k)) arrays.put(a, k);
        }
        return k;
      };
      const wave = (w) => ({ samples: ref(w.samples), marker1: ref(w.marker1), marker2: ref(w.marker2), clock: w.clock, stats: w.stats });
      const steps = (list) => list.map((s) => ({ wave: wave(s.wave), source: s.source, what: s.what }));
      const versions = [];
      for (const d of S.docs) {
        const rec = { id: d.id, name: d.name, wave: wave(d.wave), source: d.source, file: d.file && { name: d.file.name, bytes: ref(d.file.bytes) },
          modified: S.modified(d), undo: steps(d.undo), redo: steps(d.redo) };
        if (written.get(d.id) === d.version) continue;
        docs.put(rec);
        versions.push([d.id, d.version]);
      }
      const gone = [...stored].filter((k) => !live.has(k));
      for (const k of gone) arrays.delete(k);
      tx.objectStore("meta").put({ order: ids, current: S.current }, "tabs");
      await done(tx);
      for (const [id, v] of versions) written.set(id, v);
      for (const k of live) stored.add(k);
      for (const k of gone) stored.delete(k);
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
