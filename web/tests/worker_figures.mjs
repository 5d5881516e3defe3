// Figures of the page's worker measured by hand (too slow or too big for the browser test):
// opening and drawing 10M points in the worker and on the page's thread, a 10M text save both
// ways, redraws while a job runs, a 32M equation and a 32M text save with keys meanwhile, and a
// 50M equation beside two 50M tabs against the memory budget.
//
//   node web/tests/worker_figures.mjs
// from the top of the tree after scripts/web_test.sh (the page in build/wasm/web, the 10M-point
// file in build/web-test); about a minute, and some 4 GiB of memory. Chromium: CHROMIUM or
// /usr/bin/chromium.
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const pageUrl = pathToFileURL("build/wasm/web/wavekit.html").href;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args: ["--disable-gpu"] });
const ctx = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 860 } });
const page = await ctx.newPage();
page.on("pageerror", (e) => console.log("page error: " + e.message));
await page.goto(pageUrl);
await page.waitForFunction(() => window.wavekit && window.wavekit.ready);

// Zoom keys while a job runs: their round trips, sorted.
async function keysDuring(p) {
  const a = [];
  await p.focus("#view");
  for (let k = 0; await p.evaluate(() => WK.jobs.busy); ++k) {
    const t0 = Date.now();
    await p.keyboard.press(k % 2 ? "-" : "+");
    a.push(Date.now() - t0);
    await p.waitForTimeout(100);
  }
  return a.sort((x, y) => x - y);
}
const keys = (a) => a.length + " keys, median " + a[a.length >> 1] + " ms, worst " + a[a.length - 1] + " ms";
const job = () => page.evaluate(() => wavekit.lastJob);

// Open and draw 10M points: in the worker, then the same bytes on the page's thread.
await page.setInputFiles("#open-file", "build/web-test/big.m1000");
await page.waitForFunction(() => wavekit.count === 1, null, { timeout: 60000 });
const openWorker = await page.evaluate(() => wavekit.lastOpenMs);
const openPage = await page.evaluate(() => {
  const d = WK.state.doc();
  const t0 = performance.now();
  const r = WK.fileio.load(d.file.name, d.file.bytes.slice());
  WK.state.add("again", r.wave, r.source, null);
  WK.plot.draw();
  return performance.now() - t0;
});
console.log("open + draw 10M: " + openWorker.toFixed(0) + " ms in the worker, " + openPage.toFixed(0) + " ms on the page's thread (blocked)");
await page.evaluate(() => wavekit.close(1));

// A 10M text save: on the page's thread, then in the worker with keys meanwhile.
{
  const t = await page.evaluate(() => { const t0 = performance.now(); wavekit.save("text"); return performance.now() - t0; });
  await page.selectOption("#save-format", "text");
  const download = page.waitForEvent("download", { timeout: 300000 });
  await page.click("#save-button");
  const k = await keysDuring(page);
  await download;
  const j = await job();
  console.log("10M text save: " + (j.ms / 1000).toFixed(2) + " s in the worker (" + j.updates + " progress updates, " + keys(k) + ", handed over after " + j.handedOverMs +
    " ms); " + (t / 1000).toFixed(2) + " s on the page's thread (blocked)");
}

// Redraws during zoom and pan, idle and while an equation over the 10M runs in the worker.
await page.fill("#equation-text", "range(0,1)\nsin(w*1000)*0.4+sin(w*3000)*0.2+cos(w*7000)*0.1");
await page.selectOption("#equation-target", "current");
const redraw = () => page.evaluate(async () => {
  const t = [];
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  for (let k = 0; k < 36; ++k) {
    await frame();
    if (k % 3 === 0) wavekit.zoom(0.6, 0.7); else if (k % 3 === 1) wavekit.pan(0.2); else wavekit.zoom(1.6, 0.5);
    t.push(wavekit.draw());
  }
  t.sort((a, b) => a - b);
  return t[18].toFixed(2) + " / " + t[35].toFixed(2) + " ms";
});
const idle = await redraw();
await page.click("#equation-run");
const during = await redraw();
await page.waitForFunction(() => !WK.jobs.busy, null, { timeout: 60000 });
console.log("redraw median / worst: " + idle + " idle, " + during + " while the equation runs in the worker");

// A 32M equation in the worker, then on the page's thread; a 32M text save in the worker.
await page.fill("#equation-points", "32M");
await page.fill("#equation-clock", "32M");
await page.selectOption("#equation-target", "new");
await page.click("#equation-run");
{
  const k = await keysDuring(page);
  const j = await job();
  const onPage = await page.evaluate(() => {
    const t0 = performance.now();
    WK.equation.run(document.querySelector("#equation-text").value, { points: 32000000 }, 32e6);
    return performance.now() - t0;
  });
  console.log("32M equation: " + (j.ms / 1000).toFixed(2) + " s in the worker (" + j.updates + " progress updates, " + j.workerUpdates + " from the worker, " + keys(k) + "); " +
    (onPage / 1000).toFixed(2) + " s on the page's thread (blocked)");
}
{
  await page.selectOption("#save-format", "text");
  const download = page.waitForEvent("download", { timeout: 300000 });
  await page.click("#save-button");
  const k = await keysDuring(page);
  await download;
  const j = await job();
  console.log("32M text save in the worker: " + (j.ms / 1000).toFixed(1) + " s, " + j.updates + " progress updates, " + keys(k) + ", handed over after " + j.handedOverMs +
    " ms (the longest piece " + Math.round(j.postMs) + " ms)");
}
await ctx.close();

// Four 50M tabs asked for, then a 50M equation in the worker over the current one.
{
  const c5 = await browser.newContext();
  const p5 = await c5.newPage();
  await p5.goto(pageUrl);
  await p5.waitForFunction(() => window.wavekit && window.wavekit.ready);
  await p5.fill("#equation-points", "50M");
  const gib = (b) => (b / 2 ** 30).toFixed(2) + " GiB";
  for (let i = 0; i < 4; ++i) {
    await p5.click("#new-button");
    const m = await p5.evaluate(() => Object.assign({ count: wavekit.count }, wavekit.memory));
    console.log("50M tab " + (i + 1) + " asked for: " + m.count + " open, " + gib(m.held) + " held of " + gib(m.budget));
  }
  await p5.fill("#equation-text", "range(0,1)\nsin(w*1000)*0.5");
  await p5.selectOption("#equation-target", "current");
  await p5.click("#equation-run");
  await p5.waitForFunction(() => WK.jobs.busy);
  let peak = 0;
  while (await p5.evaluate(() => WK.jobs.busy)) {
    peak = Math.max(peak, await p5.evaluate(() => wavekit.memory.held));
    await p5.waitForTimeout(100);
  }
  const after = await p5.evaluate(() => ({ held: wavekit.memory.held, message: document.querySelector("#message").textContent, heap: wavekit.lastJob.workerHeapBytes }));
  console.log("50M equation in the worker: " + gib(peak) + " held while it ran, " + gib(after.held) + " after; the worker's heap " + gib(after.heap) +
    " (then replaced); '" + after.message.replace(/\n/g, " | ") + "'");
  await c5.close();
}
await browser.close();
