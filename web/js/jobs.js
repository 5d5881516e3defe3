// Long work off the page's thread: a worker runs the same libraries and the same scripts (the
// page's own script text, started without its document), so a save of many points leaves the
// page answering input, shows how long it has run, and can be cancelled (the worker is stopped
// and a fresh one started for the next job).
"use strict";
var WK = window.WK || (window.WK = {});

WK.jobs = (function () {
  // Saves of at least this many points go to the worker.
  const kBackgroundPoints = 1000000;
  let worker = null;
  let job = null; // { resolve, reject }

  // Runs in the worker: the libraries start as in the page, then each message is one save.
  function workerMain() {
    const ready = WK.core.init();
    self.onmessage = async (e) => {
      await ready;
      const { wave, format, options } = e.data;
      try {
        const r = WK.fileio.save(wave, format, options);
        const bytes = r.bytes.slice();
        self.postMessage({ ok: true, bytes, messages: r.messages }, [bytes.buffer]);
      } catch (err) {
        self.postMessage({ ok: false, message: err.message, code: err.code || 0, messages: err.messages || [] });
      }
    };
  }

  function source() {
    const text = [...document.scripts].map((s) => s.textContent).join("\n");
    return "self.window = self;\n" + text + "\n(" + workerMain.toString() + ")();\n";
  }

  let available = typeof Worker === "function";
  function start() {
    if (worker) return worker;
    try {
      worker = new Worker(URL.createObjectURL(new Blob([source()], { type: "text/javascript" })));
    } catch (e) {
      available = false; // the page then saves on its own thread
      return null;
    }
    worker.onmessage = (e) => {
      const j = job;
      job = null;
      if (!j) return;
      if (e.data.ok) j.resolve({ bytes: e.data.bytes, messages: e.data.messages });
      else j.reject(new WK.core.PageError(e.data.message, e.data.code, e.data.messages));
    };
    worker.onerror = (e) => {
      const j = job;
      job = null;
      stop();
      if (j) j.reject(new Error("the background job failed: " + (e.message || "the worker stopped")));
    };
    return worker;
  }

  function stop() {
    if (worker) worker.terminate();
    worker = null;
  }

  // fileio.save in the worker: resolves { bytes, messages }, rejects with the tool's PageError.
  function save(wave, format, options) {
    if (job) return Promise.reject(new Error("another background job is running"));
    const w = start();
    if (!w) return Promise.reject(new Error("no background worker"));
    return new Promise((resolve, reject) => {
      job = { resolve, reject };
      w.postMessage({ wave: { samples: wave.samples, marker1: wave.marker1, marker2: wave.marker2, clock: wave.clock }, format, options });
    });
  }

  // Stops the running job; its promise rejects with { cancelled: true }.
  function cancel() {
    const j = job;
    job = null;
    stop();
    if (j) j.reject(Object.assign(new Error("cancelled"), { cancelled: true }));
    return !!j;
  }

  return {
    save, cancel,
    get available() { return available; },
    get busy() { return !!job; },
    wanted: (points) => available && points >= kBackgroundPoints,
  };
})();
