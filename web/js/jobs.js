// Long work off the page's thread. A worker runs the same libraries and the same scripts (the
// page's own script text, started without its document), so opening, saving, an equation,
// arithmetic, a resample or an edit over many points leaves the page answering input, shows how
// far the job has come, and can be cancelled: the worker is stopped and a fresh one started for
// the next job. The page applies a job's result only when it arrives, so a cancelled job leaves
// the tab and its history as they were.
//
// The worker's module has a heap of its own. What a job puts there (one copy of the waveform) is
// held against the page's memory budget while the job runs, so what the page makes meanwhile
// makes room for it as for any waveform. A module's heap never shrinks, so a worker whose heap a
// job grew past kRetireHeapBytes is stopped afterwards: an idle worker holds only what it
// started with.
"use strict";
var WK = window.WK || (window.WK = {});

WK.jobs = (function () {
  // Jobs over at least this many points go to the worker. Below it the page's thread finishes an
  // equation, arithmetic or an edit in some 30 ms or less and a text save (the slowest a point)
  // in about a quarter of a second, not much more than the worker's round trip costs (the
  // waveform handed over and back, the job's message).
  const kBackgroundPoints = 1 << 20;
  // Files of at least this many bytes are opened in the worker (about 2^20 points of the
  // densest binary formats, more for text).
  const kBackgroundBytes = 4 << 20;
  const kRetireHeapBytes = 256 << 20;
  // The page hands a job's big arrays over in pieces of this size, one task each.
  const kPieceBytes = 4 << 20;
  // The edits that read nothing but the waveform and the selection (the clipboard's and the
  // cursors' live in the page).
  const kWorkerActions = ["edit-delete", "edit-crop", "edit-reverse", "edit-normalize",
    "mark1-set", "mark1-clear", "mark1-invert", "mark2-set", "mark2-clear", "mark2-invert"];

  let worker = null;
  let job = null; // { resolve, reject, progress, reserved }
  // The last job: { kind, what, ms, updates (of the job view), workerUpdates, phases and phaseMs
  // (the worker's messages and when they came), postMs (the longest piece of the hand-over),
  // handedOverMs (when the job was with the worker), cancelled, workerHeapBytes }.
  let last = null;
  let reservedBytes = 0;
  const $ = (id) => document.getElementById(id);

  // ---- the jobs, as the worker runs them (each returns [result, transferables])

  const arraysOf = (w) => (w ? [w.samples.buffer, w.marker1.buffer, w.marker2.buffer] : []);
  const kinds = {
    save(a) {
      const r = WK.fileio.save(a.wave, a.format, a.options);
      const bytes = r.bytes.slice();
      return [{ bytes, messages: r.messages }, [bytes.buffer]];
    },
    load(a, progress) {
      const r = WK.fileio.load(a.name, a.bytes, a.options);
      progress("read");
      return [Object.assign(r, { bytes: a.bytes }), arraysOf(r.wave).concat([a.bytes.buffer])];
    },
    equation(a) {
      const r = WK.equation.run(a.text, a.wave || { points: a.points }, a.clock);
      return [r, arraysOf(r.wave)];
    },
    calc(a) {
      const r = WK.calc.apply(a.op, a.wave, a.operand, a.start, a.end);
      return [r, arraysOf(r.wave)];
    },
    resample(a) {
      const w = WK.edit.resample(a.wave, a.count, a.clock, a.method, a.edge);
      return [w, arraysOf(w)];
    },
    action(a) {
      const run = actions[a.id];
      if (!run) throw Object.assign(new Error("the worker has no action " + a.id), { code: "unavailable" });
      const r = run(a.wave, a.selection);
      return [r, arraysOf(r.wave)];
    },
  };
  const actions = {};

  // Runs in the worker: the libraries start as in the page, then each message is one job. Phases
  // of the job go back as they pass; the result's arrays are handed over, not copied.
  function workerMain() {
    const J = WK.jobs;
    // The edit actions register themselves with the page's toolbar; here they are only kept.
    WK.app.addAction = (a) => { J.keepAction(a); };
    try { WK.edit.attach(); } catch (e) { /* the panels' own fields are not here */ }
    const ready = WK.core.init();
    ready.then(() => self.postMessage({ hello: true }), (err) => self.postMessage({ fatal: String((err && err.message) || err) }));
    // Arrays that come in pieces before their job: { type, length } makes one, then the pieces
    // fill it; the job names it { part: index }.
    let parts = [];
    const assemble = (v, depth = 0) => {
      if (!v || typeof v !== "object" || ArrayBuffer.isView(v) || depth > 3) return v;
      if (v.part !== undefined && v.pieces) return parts[v.part];
      const out = Array.isArray(v) ? [] : {};
      for (const [k, x] of Object.entries(v)) out[k] = assemble(x, depth + 1);
      return out;
    };
    self.onmessage = async (e) => {
      const progress = (phase) => self.postMessage({ progress: phase });
      if (e.data.make) { parts[e.data.make.part] = new self[e.data.make.type](e.data.make.length); return; }
      if (e.data.piece) { parts[e.data.piece.part].set(e.data.piece.data, e.data.piece.offset); return; }
      progress("starting");
      await ready;
      progress("running");
      const kind = e.data.kind, args = assemble(e.data.args);
      parts = [];
      try {
        const [result, transfer] = J.kinds[kind](args, progress);
        progress("done");
        self.postMessage({ ok: true, result, heapBytes: WK.core.M.HEAPU8.length }, transfer);
      } catch (err) {
        // A refusal gives back what it was handed to read, for the page to offer again.
        const back = kind === "load" && args.bytes && args.bytes.buffer.byteLength ? args.bytes : null;
        self.postMessage({ ok: false, message: err.message, code: err.code || 0, messages: err.messages || [], bytes: back,
          heapBytes: WK.core.M ? WK.core.M.HEAPU8.length : 0 }, back ? [back.buffer] : []);
      }
    };
  }

  function source() {
    const text = [...document.scripts].map((s) => s.textContent).join("\n");
    return "self.window = self;\n" + text + "\n(" + workerMain.toString() + ")();\n";
  }

  let available = typeof Worker === "function";
  let url = null;
  function start() {
    if (worker) return worker;
    try {
      url = url || URL.createObjectURL(new Blob([source()], { type: "text/javascript" }));
      worker = new Worker(url);
    } catch (e) {
      available = false; // the page then does the work on its own thread
      return null;
    }
    const w = worker;
    let alive = false; // its libraries have started
    worker.onmessage = (e) => {
      alive = true;
      const j = job;
      if (e.data.fatal) {
        // The libraries did not start there: the page does every job itself from now on.
        available = false;
        finish();
        stop();
        if (j) j.reject(new Error("the background job failed: the libraries could not start in the worker (" + e.data.fatal + ")"));
        return;
      }
      if (!j || e.data.hello) return;
      if (e.data.progress) { j.progress(e.data.progress); return; }
      finish();
      if (e.data.heapBytes > kRetireHeapBytes) restart();
      last.workerHeapBytes = e.data.heapBytes;
      if (e.data.ok) j.resolve(e.data.result);
      else if (e.data.code === "unavailable") j.reject(Object.assign(new Error(e.data.message), { unavailable: true }));
      else j.reject(Object.assign(new WK.core.PageError(e.data.message, e.data.code, e.data.messages), { bytes: e.data.bytes }));
    };
    worker.onerror = (e) => {
      if (w !== worker) return;
      const j = job;
      finish();
      stop();
      // A worker that cannot even start would fail every job: the page does them itself then.
      if (!alive) available = false;
      if (j) j.reject(new Error("the background job failed: " + (e.message || "the worker stopped")));
    };
    return worker;
  }

  function stop() {
    if (worker) worker.terminate();
    worker = null;
  }

  // A fresh worker in place of the one that ran (its libraries start while the page waits for
  // the next job, so that job does not wait for them).
  function restart() {
    stop();
    start();
  }

  function finish() {
    reservedBytes = 0;
    job = null;
  }

  // What the worker's module holds of a job over points (making outPoints): one copy of the
  // waveform in it, the larger of the two. This is held against the budget while the job runs.
  const jobBytes = (points, outPoints = points) => Math.max(points, outPoints) * WK.core.kBytesPerPoint;

  // Whether a job over points goes to the worker: many points and a worker to run it. (While
  // another job runs, run refuses it: a long job never falls back to blocking the page.)
  const wanted = (points) => available && points >= kBackgroundPoints;
  // A file of size bytes: its waveform counted as one point for every 4 bytes (the binary
  // formats take 2 to 5 a point, text more), beside the file itself.
  const fileJobBytes = (size) => size + jobBytes(size / 4);
  const wantedFile = (size) => available && size >= kBackgroundBytes;
  const wantedAction = (id, points) => kWorkerActions.includes(id) && wanted(points);

  // Runs kind in the worker with the job view showing what and how long it has run; resolves
  // with the job's result, rejects with the tool's PageError or { cancelled: true }.
  function run(kind, what, args, transfer = [], reserve = 0) {
    if (job) return Promise.reject(new WK.core.PageError("a background job is running; wait for it or cancel it", 0));
    const w = start();
    if (!w) return Promise.reject(new Error("no background worker"));
    const t0 = performance.now();
    last = { kind, what, ms: 0, updates: 0, workerUpdates: 0, phases: [], phaseMs: [], cancelled: false, workerHeapBytes: 0 };
    const record = last;
    let phase = "";
    const tick = () => {
      const text = what + " in the background" + (phase ? " (" + phase + ")" : "") + "… " + ((performance.now() - t0) / 1000).toFixed(1) + " s";
      if ($("job-text")) $("job-text").textContent = text;
      ++record.updates;
    };
    if ($("job")) $("job").hidden = false;
    tick();
    const timer = setInterval(tick, 200);
    const done = () => {
      clearInterval(timer);
      record.ms = performance.now() - t0;
      if ($("job")) $("job").hidden = true;
    };
    reservedBytes = reserve;
    return new Promise((resolve, reject) => {
      job = {
        resolve: (r) => { done(); resolve(r); },
        reject: (e) => { done(); if (e.cancelled) record.cancelled = true; reject(e); },
        progress: (p) => { ++record.workerUpdates; record.phases.push(p); record.phaseMs.push(Math.round(performance.now() - t0)); phase = p; tick(); },
      };
      // The page's thread copies the job's arrays for the worker (its history keeps its own):
      // big ones in pieces, one task each, so the page answers between them.
      const parts = [];
      const message = { kind, args: handOver(args, transfer, parts) };
      const mine = job;
      record.postMs = 0;
      (async () => {
        const total = parts.reduce((n, a) => n + a.byteLength, 0);
        let sent = 0, shown = -1;
        for (let i = 0; i < parts.length; ++i) {
          const a = parts[i], step = Math.max(1, Math.floor(kPieceBytes / a.BYTES_PER_ELEMENT));
          w.postMessage({ make: { part: i, type: a.constructor.name, length: a.length } });
          for (let at = 0; at < a.length; at += step) {
            await nextTask();
            if (job !== mine) return; // cancelled meanwhile
            const p0 = performance.now();
            const data = a.slice(at, at + step);
            w.postMessage({ piece: { part: i, offset: at, data } }, [data.buffer]);
            record.postMs = Math.max(record.postMs, performance.now() - p0);
            sent += data.byteLength;
            const pct = Math.floor((100 * sent) / total / 10) * 10;
            if (pct !== shown) { shown = pct; phase = "handing over " + pct + "%"; tick(); }
          }
        }
        await nextTask();
        if (job !== mine) return;
        record.handedOverMs = Math.round(performance.now() - t0);
        w.postMessage(message, transfer);
      })();
    });
  }

  // Resolves in a task of its own (after what the page has waiting: input, drawing).
  const channel = typeof MessageChannel === "function" ? new MessageChannel() : null;
  const waiting = [];
  if (channel) channel.port1.onmessage = () => waiting.shift()();
  function nextTask() {
    return new Promise((resolve) => {
      if (!channel) { setTimeout(resolve, 0); return; }
      waiting.push(resolve);
      channel.port2.postMessage(0);
    });
  }

  // args with each typed array it holds (in it, or in an object in it) that is not handed over
  // already replaced by a copy that is, added to transfer; arrays of kPieceBytes or more go to
  // parts instead (to be sent in pieces), named { part, pieces: true } in args.
  function handOver(args, transfer, parts, depth = 0) {
    if (ArrayBuffer.isView(args)) {
      if (transfer.includes(args.buffer)) return args;
      if (args.byteLength >= kPieceBytes) {
        parts.push(args);
        return { part: parts.length - 1, pieces: true };
      }
      const copy = args.slice();
      transfer.push(copy.buffer);
      return copy;
    }
    if (!args || typeof args !== "object" || depth > 2) return args;
    const out = Array.isArray(args) ? [] : {};
    for (const [k, v] of Object.entries(args)) out[k] = handOver(v, transfer, parts, depth + 1);
    return out;
  }

  // Stops the running job; its promise rejects with { cancelled: true }.
  function cancel() {
    const j = job;
    finish();
    if (j) restart();
    if (j) j.reject(Object.assign(new Error("cancelled"), { cancelled: true }));
    return !!j;
  }

  // A waveform as the worker takes it (a copy; the page's arrays stay with its history).
  const plain = (w) => ({ samples: w.samples, marker1: w.marker1, marker2: w.marker2, clock: w.clock });

  // Starts the worker ahead of the first job, so that job does not wait for its libraries.
  function warm() {
    if (available && !worker) start();
  }

  return {
    run, cancel, warm, wanted, wantedFile, wantedAction, jobBytes, fileJobBytes, plain, kinds,
    keepAction: (a) => { actions[a.id] = a.run; },
    get available() { return available; },
    get busy() { return !!job; },
    get last() { return last; },
    // What a running job holds in the worker, for the page's memory budget.
    get reservedBytes() { return reservedBytes; },
    kBackgroundPoints,
  };
})();
