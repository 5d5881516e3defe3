// The page's long jobs in its worker: for each kind (open, equation, save, arithmetic, resample,
// an edit) over millions of points, the job's progress reaches the page while it runs, the page
// answers keys meanwhile, Cancel leaves the tab and its history exactly as they were, and the
// result holds the native tool's bytes.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

// A 32-bit FNV-1a over the 32-bit words of a buffer: the page and node compute the same one, so
// millions of samples are compared without moving them out of the page.
function digest(bytes) {
  const copy = new Uint8Array(bytes.length + ((4 - (bytes.length % 4)) % 4));
  copy.set(bytes);
  const w = new Uint32Array(copy.buffer);
  let h = 0x811c9dc5;
  for (let i = 0; i < w.length; ++i) h = Math.imul(h ^ w[i], 16777619) >>> 0;
  return h.toString(16) + ":" + bytes.length;
}

const median = (a) => a[Math.floor(a.length / 2)];

export async function checkWorkers({ browser, pagePath, check, section, speed, outDir, wavetool, consoleErrors }) {
  const dir = path.join(outDir, "workers");
  fs.mkdirSync(dir, { recursive: true });
  const tool = (...argv) => {
    const r = spawnSync(wavetool, ["-q", ...argv], { cwd: dir, encoding: "utf8" });
    if (r.status !== 0) throw new Error("wavetool " + argv.join(" ") + ": " + r.stderr);
    return fs.readFileSync(path.join(dir, argv[argv.indexOf("-o") + 1]));
  };
  const ctx = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 860 }, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  page.on("console", (m) => { if (m.type() === "error") consoleErrors.push(m.text()); });
  page.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  await page.evaluate(() => {
    // The same digest in the page.
    window.__digest = (a) => {
      const w = new Uint32Array(a.buffer, a.byteOffset, a.byteLength / 4);
      let h = 0x811c9dc5;
      for (let i = 0; i < w.length; ++i) h = Math.imul(h ^ w[i], 16777619) >>> 0;
      return h.toString(16) + ":" + a.byteLength;
    };
  });
  const message = () => page.textContent("#message");
  const samplesDigest = () => page.evaluate(() => window.__digest(wavekit.samples));
  const figures = (speed.workers = {});

  // Starts a job with start() and, while it runs, presses zoom keys and reads the job view: the
  // keys' round trips, the texts the view showed and the job's record.
  // Besides, a probe in the page presses a zoom key every 10 ms while a job runs: how late each
  // press is handled (the page's thread waiting for anything) and whether the view answered.
  // (What the page keeps across a reload is written first: that write copies the arrays on the
  // page's thread, which is no part of the job.)
  const settle = () => page.evaluate(() => wavekit.keep());
  async function watch(start) {
    await settle();
    await page.evaluate(() => {
      window.__job0 = wavekit.lastJob;
      document.querySelector("#message").textContent = "";
      const probe = (window.__probe = { late: [], answered: 0, timer: 0 });
      let due = performance.now() + 10, k = 0;
      probe.timer = setInterval(() => {
        const now = performance.now();
        if (WK.jobs.busy && wavekit.lastJob !== window.__job0) {
          const before = JSON.stringify(wavekit.range);
          document.querySelector("#view").dispatchEvent(new KeyboardEvent("keydown", { key: ++k % 2 ? "+" : "-", bubbles: true }));
          probe.late.push(performance.now() - due);
          if (JSON.stringify(wavekit.range) !== before) ++probe.answered;
        }
        due = now + 10;
      }, 10);
    });
    await start();
    await page.waitForFunction(() => wavekit.lastJob !== window.__job0, null, { timeout: 10000 });
    await page.focus("#view");
    const keys = [], texts = new Set();
    for (let k = 0; await page.evaluate(() => WK.jobs.busy); ++k) {
      const before = await page.evaluate(() => wavekit.range);
      const t0 = Date.now();
      await page.keyboard.press(k % 2 ? "-" : "+");
      const after = await page.evaluate(() => wavekit.range);
      if (JSON.stringify(before) !== JSON.stringify(after)) keys.push(Date.now() - t0);
      texts.add(await page.textContent("#job-text"));
      await page.waitForTimeout(30);
    }
    await page.waitForFunction(() => document.querySelector("#message").textContent !== "", null, { timeout: 10000 });
    const job = await page.evaluate(() => wavekit.lastJob);
    const probe = await page.evaluate(() => { clearInterval(window.__probe.timer); return { late: window.__probe.late, answered: window.__probe.answered }; });
    keys.sort((a, b) => a - b);
    probe.late.sort((a, b) => a - b);
    return { job, keys, probe, texts: [...texts].filter((t) => t) };
  }
  // The tab and its history, with the arrays' identities (kept in the page).
  const snapshot = () => page.evaluate(() => {
    const d = WK.state.doc();
    window.__kept = d && { wave: d.wave, undo: d.undo.map((s) => s.wave), redo: d.redo.map((s) => s.wave) };
    return { count: wavekit.count, current: WK.state.current, name: wavekit.name, undo: wavekit.undoDepth, redo: d ? d.redo.length : 0, modified: wavekit.modified, held: wavekit.memory.held };
  });
  const sameArrays = () => page.evaluate(() => {
    const d = WK.state.doc(), k = window.__kept;
    if (!d || !k) return !d && !k;
    return d.wave === k.wave && d.undo.length === k.undo.length && d.undo.every((s, i) => s.wave === k.undo[i]) && d.redo.every((s, i) => s.wave === k.redo[i]);
  });
  // Starts a job and cancels it with the Cancel button as soon as it runs (in the page, so even
  // a short job is caught): nothing of the tab or its history changes. start: an element to
  // click in the page, or a function of the test that starts the job.
  async function cancelled(name, start) {
    await settle();
    await page.evaluate(() => { document.querySelector("#message").textContent = ""; });
    const before = await snapshot();
    const click = typeof start === "string" ? start : null;
    const caught = page.evaluate((id) => new Promise((resolve) => {
      const job0 = wavekit.lastJob;
      if (id) document.querySelector(id).click();
      const tryCancel = () => {
        if (!WK.jobs.busy || wavekit.lastJob === job0) return false;
        const held = wavekit.memory.held, shown = !document.querySelector("#job").hidden;
        document.querySelector("#job-cancel").click();
        resolve({ held, shown });
        return true;
      };
      if (!tryCancel()) { const t = setInterval(() => { if (tryCancel()) clearInterval(t); }, 1); }
    }), click);
    if (!click) await start();
    const during = await caught;
    await page.waitForFunction(() => !WK.jobs.busy && document.querySelector("#message").textContent !== "", null, { timeout: 10000 });
    const after = await snapshot().then(async (s) => Object.assign(s, { same: await sameArrays() }));
    const msg = await message();
    check(JSON.stringify(Object.assign({}, after, { same: undefined })) === JSON.stringify(before) && after.same && /cancelled/.test(msg) && during.shown &&
      (await page.isHidden("#job")) && (await page.evaluate(() => wavekit.lastJob.cancelled)),
    name + ": Cancel leaves the tab and its history as they were: '" + msg + "' " + JSON.stringify({ before, after }));
    check(during.held > before.held, name + ": the job's copies count against the memory budget while it runs (" + before.held + " -> " + during.held + " bytes)");
  }
  const progressed = (name, w, what) => {
    check(w.job.workerUpdates >= 3 && w.job.phases[0] === "starting" && w.job.phases.includes("done") && w.job.updates >= 2 &&
      w.texts.length >= 1 && w.texts.every((t) => t.startsWith(what) && /in the background( \([a-z0-9 %]+\))?… \d+\.\d s$/.test(t)),
    name + ": the worker's progress reaches the page: " + JSON.stringify({ phases: w.job.phases, updates: w.job.updates, texts: w.texts.slice(0, 3) }));
    check(w.probe.answered >= 3 && w.probe.answered === w.probe.late.length, name + ": the page answers keys while the job runs (" + w.probe.answered + " of " + w.probe.late.length +
      " presses in " + (w.job.ms / 1000).toFixed(2) + " s, handled up to " + Math.round(w.probe.late[w.probe.late.length - 1] || 0) + " ms late)");
    figures[name] = { ms: Math.round(w.job.ms), progressUpdates: w.job.updates, workerMessages: w.job.workerUpdates, keysAnswered: w.keys.length,
      keyMedianMs: median(w.keys), keyWorstMs: w.keys[w.keys.length - 1],
      probeKeys: w.probe.late.length, probeLateMedianMs: Math.round(median(w.probe.late)), probeLateWorstMs: Math.round(w.probe.late[w.probe.late.length - 1]), phases: w.job.phases.map((p, i) => p + "@" + w.job.phaseMs[i]).join(" "), postMs: Math.round(w.job.postMs), handedOverMs: w.job.handedOverMs, workerHeapMiB: Math.round(w.job.workerHeapBytes / 1048576) };
  };

  const N = 8000000, text = ["range(0,1)", "sin(w*1000)*0.4+sin(w*3000)*0.2+cos(w*7000)*0.1"];
  const nativeEquation = tool("equation", "-n", String(N), "--clock", String(N), "-e", text[0], "-e", text[1], "-o", "eq.raw", "--raw", "f64");

  section("worker: an equation over 8M new points");
  {
    // A small tab, for the keys to zoom while the new one is made.
    await page.fill("#equation-points", "1000");
    await page.click("#new-button");
    await page.fill("#equation-points", String(N));
    await page.fill("#equation-clock", String(N));
    await page.fill("#equation-text", text.join("\n"));
    await page.selectOption("#equation-target", "new");
    await cancelled("equation (new)", "#equation-run");
    check((await page.evaluate(() => wavekit.count)) === 1, "a cancelled new equation makes no tab");
    let shot = false;
    const w = await watch(async () => {
      await page.click("#equation-run");
      if (!shot) {
        await page.waitForFunction(() => /\(running\)/.test(document.querySelector("#job-text").textContent), null, { timeout: 10000 });
        await page.screenshot({ path: path.join(outDir, "worker-progress.png") });
        shot = true;
      }
    });
    progressed("equation", w, "equation over 8,000,000 points");
    check((await page.evaluate(() => wavekit.count)) === 2 && /^equation ran over 8,000,000 points/.test(await message()), "the equation's tab opens: " + (await message()));
    check((await samplesDigest()) === digest(nativeEquation), "the worker's equation holds the native tool's samples");
    // The page's own thread gives the same, and is blocked meanwhile for as long as it takes.
    const main = await page.evaluate(([t, n]) => {
      const z = { samples: new Float64Array(n), marker1: new Int32Array(n), marker2: new Int32Array(n), clock: n };
      const t0 = performance.now();
      const r = WK.equation.run(t, z, n);
      const ms = performance.now() - t0;
      return { ms, same: window.__digest(r.wave.samples) === window.__digest(wavekit.samples) && window.__digest(r.wave.marker1) === window.__digest(wavekit.marker1) };
    }, [text.join("\n"), N]);
    check(main.same, "the worker's equation equals the page thread's");
    figures.equation.pageThreadBlockedMs = Math.round(main.ms);
  }

  section("worker: a save of 8M points");
  {
    await page.selectOption("#save-format", "magic1000");
    const native = tool("convert", "eq.raw", "--raw", "f64", "--clock", String(N), "-o", "eq.m1000", "--to", "magic1000");
    let download = null;
    const got = page.waitForEvent("download", { timeout: 120000 }).then((d) => { download = d; });
    const w = await watch(() => page.click("#save-button"));
    progressed("save", w, "saving equation 2.m1000 as magic1000 (8,000,000 points)");
    await got;
    const file = path.join(dir, "page.m1000");
    await download.saveAs(file);
    check(Buffer.compare(fs.readFileSync(file), native) === 0, "the worker's save writes the tool's bytes");
    check(!(await page.evaluate(() => wavekit.modified[1])), "the saved tab counts as saved");
    fs.rmSync(file, { force: true });
  }

  section("worker: opening a 40 MB file");
  {
    const file = path.join(dir, "eq.m1000");
    const before = await page.evaluate(() => wavekit.count);
    await cancelled("open", () => page.setInputFiles("#open-file", file));
    check((await page.evaluate(() => wavekit.count)) === before, "a cancelled open adds no tab");
    const w = await watch(() => page.setInputFiles("#open-file", file));
    progressed("open", w, "opening eq.m1000 (" + fs.statSync(file).size.toLocaleString("en") + " bytes)");
    check(w.job.phases.includes("read"), "the open's phases reach the page: " + w.job.phases.join(" "));
    // The same file read on the page's thread, from the bytes the tab keeps.
    const main = await page.evaluate(() => {
      const d = WK.state.doc();
      const t0 = performance.now();
      const r = WK.fileio.load(d.file.name, d.file.bytes);
      const ms = performance.now() - t0;
      return { ms, same: window.__digest(r.wave.samples) === window.__digest(d.wave.samples) && r.wave.clock === d.wave.clock && r.source.format === d.source.format };
    });
    const same = main.same;
    figures.open.pageThreadBlockedMs = Math.round(main.ms);
    check((await page.evaluate(() => wavekit.count)) === before + 1 && /^opened eq\.m1000: 8,000,000 points/.test(await message()) && same,
      "the worker's open equals the page thread's: " + (await message()));
    await page.evaluate(() => wavekit.close(WK.state.current));

    // A text file opened again with other options (as integer codes, then as samples): in the
    // worker and on the page's thread (the worker held back), the same messages and samples.
    tool("equation", "-n", "300000", "--clock", "300000", "-e", text[0], "-e", text[1], "-o", "eq.txt");
    const textFile = path.join(dir, "eq.txt");
    await page.setInputFiles("#open-file", textFile);
    await page.waitForFunction(() => wavekit.name === "eq.txt" && !WK.jobs.busy, null, { timeout: 30000 });
    const again = async (codes, onPage) => {
      await page.evaluate(([c, p]) => {
        document.querySelector("#int-text").checked = c;
        document.querySelector("#int-bits").value = "14";
        if (p) WK.jobs.wantedFile = () => false;
        document.querySelector("#message").textContent = "";
        window.__job0 = wavekit.lastJob;
      }, [codes, onPage]);
      await page.click("#reload-button");
      await page.waitForFunction(() => !WK.jobs.busy && document.querySelector("#message").textContent !== "", null, { timeout: 30000 });
      const r = await page.evaluate(() => ({ message: document.querySelector("#message").textContent, kind: document.querySelector("#message").className,
        samples: window.__digest(wavekit.samples), undo: wavekit.undoDepth, format: wavekit.format, inWorker: wavekit.lastJob !== window.__job0 }));
      await page.evaluate(() => { delete WK.jobs.wantedFile; });
      return r;
    };
    await page.evaluate(() => { window.__wanted = WK.jobs.wantedFile; Object.defineProperty(WK.jobs, "wantedFile", { value: window.__wanted, writable: true, configurable: true }); });
    const restore = () => page.evaluate(() => { WK.jobs.wantedFile = window.__wanted; });
    for (const codes of [true, false]) {
      const inWorker = await again(codes, false);
      await restore();
      if (inWorker.undo) await page.evaluate(() => wavekit.undo());
      const onPage = await again(codes, true);
      await restore();
      if (onPage.undo) await page.evaluate(() => wavekit.undo());
      check(inWorker.inWorker && !onPage.inWorker && JSON.stringify(Object.assign({}, inWorker, { inWorker: 0 })) === JSON.stringify(Object.assign({}, onPage, { inWorker: 0 })),
        "opening a file again " + (codes ? "as integer codes" : "as samples") + " in the worker says and holds what the page's thread does: " + JSON.stringify([inWorker, onPage]));
    }
    await page.evaluate(() => wavekit.close(WK.state.current));
  }

  section("worker: arithmetic, resample and an edit over 8M points");
  {
    await page.evaluate(() => wavekit.select(1));
    // Arithmetic over a range.
    await page.fill("#calc-scalar", "0.5");
    await page.selectOption("#calc-op", "2");
    await page.check("#calc-by-number");
    await page.check("#calc-selection");
    await page.evaluate(() => wavekit.selectRange(1000000, 6999999));
    await cancelled("arithmetic", "#calc-run");
    const wc = await watch(() => page.click("#calc-run"));
    progressed("arithmetic", wc, "mul over 8,000,000 points");
    check(/^mul over 1000000 – 6999999 \(6,000,000 of 8,000,000 points\): 6,000,000 changed/.test(await message()) && (await page.evaluate(() => wavekit.undoDepth)) === 1,
      "the arithmetic is one undo step: " + (await message()));
    const calcNative = tool("calc", "mul", "eq.raw", "--raw", "f64", "--scalar", "0.5", "--start", "1000000", "--end", "6999999", "-o", "calc.raw");
    check((await samplesDigest()) === digest(calcNative), "the worker's arithmetic holds the native tool's samples");
    // On the page's thread: the same samples, with the page blocked meanwhile.
    const onPage = (fn) => page.evaluate((src) => {
      const d = WK.state.doc(), prev = d.undo[d.undo.length - 1].wave;
      const t0 = performance.now();
      const w = new Function("prev", "return " + src)(prev);
      const ms = performance.now() - t0;
      return { ms, same: window.__digest(w.samples) === window.__digest(d.wave.samples) && window.__digest(w.marker1) === window.__digest(d.wave.marker1) };
    }, fn);
    const calcMain = await onPage("WK.calc.apply(2, prev, 0.5, 1000000, 6999999).wave");
    check(calcMain.same, "the worker's arithmetic equals the page thread's");
    figures.arithmetic.pageThreadBlockedMs = Math.round(calcMain.ms);
    await page.uncheck("#calc-selection");

    // An edit of the toolbar over the selection.
    await page.evaluate(() => wavekit.selectRange(500000, 7499999));
    await cancelled("edit", "#edit-reverse");
    const we = await watch(() => page.click("#edit-reverse"));
    progressed("edit", we, "Reverse over 8,000,000 points");
    const revNative = tool("edit", "reverse", "calc.raw", "--raw", "f64", "--start", "500000", "--end", "7499999", "-o", "rev.raw");
    check((await samplesDigest()) === digest(revNative) && (await page.evaluate(() => wavekit.undoDepth)) === 2, "the worker's reverse holds the native tool's samples: " + (await message()));
    await page.evaluate(() => WK.plot.setSelection(null));

    // Resample to 3M points.
    await page.locator("#length-panel summary").click();
    await page.fill("#resample-points", "3000000");
    await page.fill("#resample-clock", "");
    await page.selectOption("#resample-method", "1");
    await page.selectOption("#resample-edge", "0");
    await cancelled("resample", "#resample-run");
    const wr = await watch(() => page.click("#resample-run"));
    progressed("resample", wr, "resampling 8,000,000 points to 3,000,000 points");
    const resNative = tool("resample", "rev.raw", "--raw", "f64", "--clock", String(N), "-n", "3000000", "--method", "linear", "--edge", "hold", "-o", "res.raw");
    check((await samplesDigest()) === digest(resNative) && (await page.evaluate(() => wavekit.undoDepth)) === 3, "the worker's resample holds the native tool's samples: " + (await message()));
    const resMain = await onPage("WK.edit.resample(prev, 3000000, 0, 1, 0)");
    check(resMain.same, "the worker's resample equals the page thread's");
    figures.resample.pageThreadBlockedMs = Math.round(resMain.ms);

    // Undo goes back through the three steps to the equation's samples.
    await page.focus("#view");
    for (let k = 0; k < 3; ++k) await page.keyboard.press("Control+z");
    check((await samplesDigest()) === digest(nativeEquation), "undo takes the worker's results back to the equation");
  }

  section("worker: results that come too late, a second job, errors");
  {
    await page.selectOption("#equation-target", "current");
    // Esc in the view is Cancel while a job runs.
    await settle();
    const depth = await page.evaluate(() => wavekit.undoDepth);
    await page.evaluate(() => { window.__job0 = wavekit.lastJob; });
    await page.click("#equation-run");
    await page.waitForFunction(() => WK.jobs.busy && wavekit.lastJob !== window.__job0, null, { timeout: 10000 });
    await page.focus("#view");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !WK.jobs.busy, null, { timeout: 10000 });
    check((await page.evaluate(() => wavekit.lastJob.cancelled)) && (await page.evaluate(() => wavekit.undoDepth)) === depth && /^equation cancelled; 'equation 2' stays as it was$/.test(await message()),
      "Esc cancels the running job: '" + (await message()) + "'");
    // A second long job while one runs is refused, and the page's thread is not taken by it.
    await page.evaluate(() => { window.__job0 = wavekit.lastJob; });
    await page.click("#equation-run");
    await page.waitForFunction(() => WK.jobs.busy, null, { timeout: 10000 });
    await page.click("#edit-reverse");
    const second = await message();
    check(/^Reverse: a background job is running; wait for it or cancel it$/.test(second), "a second long job waits its turn: '" + second + "'");
    // The tab changed under the running job (a marker painted by hand): its result is dropped.
    await page.evaluate(() => WK.app.paintMarker(1, 0, 9, 1));
    const undo = await page.evaluate(() => wavekit.undoDepth);
    await page.waitForFunction(() => !WK.jobs.busy, null, { timeout: 60000 });
    const late = await message();
    check(/^equation: 'equation 2' changed while the job ran; its result was not applied$/.test(late) && (await page.evaluate(() => wavekit.undoDepth)) === undo,
      "a result for a waveform that changed meanwhile is not applied: '" + late + "'");
    // An equation the language refuses: the same message, line and place as on the page's thread.
    await page.fill("#equation-text", "range(0,1)\nsin(w*1000)*)");
    await page.click("#equation-run");
    await page.waitForFunction(() => !WK.jobs.busy && document.querySelector("#message").className === "error", null, { timeout: 60000 });
    const refusal = await message();
    const mainRefusal = await page.evaluate(() => WK.equation.run("range(0,1)\nsin(w*1000)*)", { samples: new Float64Array(4), marker1: new Int32Array(4), marker2: new Int32Array(4) }, 4).message);
    check(refusal === "equation: " + mainRefusal && !(await page.isHidden("#equation-error")), "a refused equation in the worker says what the page's thread says: '" + refusal + "'");
    // An action the worker does not have (one added to the page after the worker's scripts
    // were taken) runs on the page's thread instead, with its result as usual.
    await settle();
    const fallback = await page.evaluate(async () => {
      const wanted = WK.jobs.wantedAction;
      WK.jobs.wantedAction = (id, n) => id === "test-negate" || wanted(id, n);
      const negate = WK.app.addAction({ id: "test-negate", label: "Negate", title: "Negate every sample",
        run: (w) => ({ wave: Object.assign({}, w, { samples: w.samples.map((x) => -x) }), what: "negate", message: "negated" }) });
      const before = wavekit.samples, depth = wavekit.undoDepth, job0 = wavekit.lastJob;
      const shown = await negate();
      WK.jobs.wantedAction = wanted;
      document.querySelector("#test-negate").remove();
      const ok = wavekit.samples.length === before.length && wavekit.samples.every((x, i) => Object.is(x, -before[i]));
      return { message: shown.message, ok, undo: wavekit.undoDepth - depth, tried: wavekit.lastJob !== job0 && wavekit.lastJob.kind === "action" };
    });
    check(fallback.ok && fallback.undo === 1 && fallback.message === "negated" && fallback.tried, "an action the worker lacks runs on the page's thread: " + JSON.stringify(fallback));
    const held = await page.evaluate(() => wavekit.memory);
    check(held.held === (await page.evaluate(() => WK.state.heldBytes())) && (await page.evaluate(() => WK.jobs.reservedBytes)) === 0,
      "after the jobs the worker holds nothing against the budget: " + JSON.stringify(held));
  }
  await ctx.close();

  section("worker: a worker that cannot start");
  {
    // Every worker the page makes fails as it starts: the page then does the jobs itself.
    const c2 = await browser.newContext();
    await c2.addInitScript(() => {
      const Real = window.Worker;
      window.Worker = function () { return new Real(URL.createObjectURL(new Blob(["throw new Error('no worker here')"], { type: "text/javascript" }))); };
    });
    const p2 = await c2.newPage();
    p2.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
    await p2.goto(pathToFileURL(pagePath).href);
    await p2.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
    await p2.waitForFunction(() => !WK.jobs.available, null, { timeout: 10000 }).catch(() => {});
    await p2.fill("#equation-points", "2M");
    await p2.fill("#equation-clock", "2M");
    await p2.fill("#equation-text", text.join("\n"));
    await p2.selectOption("#equation-target", "new");
    await p2.click("#equation-run");
    const r = await p2.evaluate(() => ({ available: WK.jobs.available, count: wavekit.count, job: wavekit.lastJob, message: document.querySelector("#message").textContent }));
    check(!r.available && r.count === 1 && r.job === null && /^equation ran over 2,000,000 points/.test(r.message), "with no worker the page runs the job itself: " + JSON.stringify(r));
    await c2.close();
  }
  fs.rmSync(dir, { recursive: true, force: true });
  for (const [k, f] of Object.entries(figures))
    console.log("worker " + k + ": " + f.ms + " ms, " + f.progressUpdates + " progress updates (" + f.workerMessages + " from the worker), " + f.keysAnswered +
      " keys answered (median " + f.keyMedianMs + " ms, worst " + f.keyWorstMs + " ms), " + f.probeKeys + " probe keys handled (late by median " + f.probeLateMedianMs + " ms, worst " + f.probeLateWorstMs + " ms), phases " + f.phases + " ms, handed over after " + f.handedOverMs + " ms (the longest piece " + f.postMs + " ms)" + (f.pageThreadBlockedMs ? "; on the page's thread it blocks " + f.pageThreadBlockedMs + " ms" : ""));
}
