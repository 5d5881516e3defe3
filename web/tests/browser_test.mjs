// Drives build/wasm/web/wavekit.html from file:// in the system's headless Chromium, through the
// page's own controls, against what the native libraries give (native_reference's output).
//
//   node web/tests/browser_test.mjs --page PAGE --ref DIR --wavetool TOOL --reference PROGRAM
//                                   [--out DIR]
// PROGRAM is native_reference, which wrote DIR; it times the native equation beside the page.
//
// Chromium is found on PATH (or CHROMIUM=/path); nothing is downloaded.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { checkWorkers } from "./checks_workers.mjs";
import { editorChecks } from "./checks_editor.mjs";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith("--") ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const pagePath = path.resolve(args.page || "build/wasm/web/wavekit.html");
const refDir = path.resolve(args.ref || "build/web-test");
const wavetool = path.resolve(args.wavetool || "build/release/tools/wavetool/wavetool");
const referenceProgram = path.resolve(args.reference || "build/release/web/tests/wavekit_web_reference");
const outDir = path.resolve(args.out || path.join(refDir, "screenshots"));
const fixtures = path.join(refDir, "fixtures");
fs.mkdirSync(outDir, { recursive: true });

// ---- checks

const failures = [];
let checks = 0;
const speed = {}; // figures for report.json
function check(ok, what) {
  ++checks;
  if (!ok) {
    failures.push(what);
    console.log("FAIL " + what);
  }
  return ok;
}
function section(name) { console.log("--- " + name); }

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter))
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  throw new Error("no chromium on PATH (set CHROMIUM=/path/to/chromium)");
}

// Distance in units in the last place between two doubles (0 when identical; NaNs equal).
function ulps(a, b) {
  if (Number.isNaN(a) && Number.isNaN(b)) return 0n;
  const buf = new DataView(new ArrayBuffer(8));
  const ord = (x) => {
    buf.setFloat64(0, x);
    const bits = buf.getBigInt64(0);
    return bits < 0n ? -(bits & 0x7fffffffffffffffn) : bits;
  };
  const d = ord(a) - ord(b);
  return d < 0n ? -d : d;
}

function readF64(file) {
  const b = fs.readFileSync(file);
  return new Float64Array(b.buffer, b.byteOffset, b.length / 8);
}
function readI32(file) {
  const b = fs.readFileSync(file);
  return new Int32Array(b.buffer, b.byteOffset, b.length / 4);
}

const ulpReport = [];

// The page's current waveform against reference/<name>: samples and markers bit for bit. The
// page computes with the same elementary functions as the native libraries (common/mathlib), so
// every equation and shape is exact; `how` only names the kind of case in the report.
async function compareWave(page, name, how = "composite") {
  const got = await page.evaluate(() => {
    const text = (a) => {
      const b = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
      let s = "";
      for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
      return btoa(s);
    };
    return { s: text(wavekit.samples), m1: text(wavekit.marker1), m2: text(wavekit.marker2) };
  });
  const bytes = (t) => { const b = Buffer.from(t, "base64"); return b.buffer.slice(b.byteOffset, b.byteOffset + b.length); };
  const s = new Float64Array(bytes(got.s)), g1 = new Int32Array(bytes(got.m1)), g2 = new Int32Array(bytes(got.m2));
  const want = readF64(path.join(refDir, "reference", name + ".f64"));
  const m1 = readI32(path.join(refDir, "reference", name + ".m1"));
  const m2 = readI32(path.join(refDir, "reference", name + ".m2"));
  if (!check(s.length === want.length, name + ": " + s.length + " samples, native " + want.length)) return;
  let differ = 0, worst = 0n, worstAbs = 0, firstAt = -1, peak = 0;
  for (let i = 0; i < s.length; ++i) {
    peak = Math.max(peak, Math.abs(want[i]));
    const u = ulps(s[i], want[i]);
    if (u !== 0n) {
      ++differ;
      if (firstAt < 0) firstAt = i;
      if (u > worst) worst = u;
      worstAbs = Math.max(worstAbs, Math.abs(s[i] - want[i]));
    }
  }
  const entry = { name, how, points: s.length, differ, worstUlp: Number(worst), worstAbs, peak };
  if (!ulpReport.some((u) => u.name === name)) ulpReport.push(entry);
  const where = " (first at " + firstAt + ", up to " + worst + " ulp, " + worstAbs.toExponential(2) + " absolute)";
  check(differ === 0, name + ": " + differ + " samples differ from native" + where);
  check(m1.length === g1.length && m1.every((v, i) => v === g1[i]), name + ": marker 1 differs from native");
  check(m2.length === g2.length && m2.every((v, i) => v === g2[i]), name + ": marker 2 differs from native");
}

// wavetool run in cwd: its exit status, its output, and its standard error as lines without the
// "wavetool: " lead, which is what the page shows in its message area.
function runTool(argv, cwd) {
  const r = spawnSync(wavetool, argv, { cwd, encoding: "utf8" });
  return { status: r.status, stdout: r.stdout, errLines: r.stderr.split("\n").filter((l) => l).map((l) => l.replace(/^wavetool: /, "")) };
}
const infoLines = (t) => t.trim().split("\n").slice(1);
// The page says what to set in the page where the tool names its command-line options.
const inPageWords = [
  [/; --from text takes them as samples/g, ""],
  [/\(--csv-skip (\d+)\)/g, "(skip lines $1 under CSV import)"],
  [/which --in-bits N reads \(N bits per code, e\.g\. --in-bits 14\)/g,
    "which the page reads when you tick 'samples are integer codes of N bits' under Integer text (14 bits, say) and open again"],
  [/--(points|clock|start|end)\b/g, "'$1'"],
];
const asPageSays = (line) => inPageWords.reduce((t, [re, to]) => t.replace(re, to), line);

// ---- the run

const browserArgs = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
const browser = await chromium.launch({ executablePath: findChromium(), args: browserArgs, headless: true });
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 860 }, deviceScaleFactor: 1 });
const page = await context.newPage();
const consoleErrors = [];
page.on("console", (m) => { if (m.type() === "error") consoleErrors.push(m.text()); });
page.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
// The page is the whole application: it asks for nothing beyond itself.
const requests = [];
context.on("request", (r) => { if (!/^(file|data|blob):/.test(r.url())) requests.push(r.url()); });
await page.goto(pathToFileURL(pagePath).href);
await page.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });

const cases = JSON.parse(fs.readFileSync(path.join(refDir, "cases.json"), "utf8"));
const message = () => page.textContent("#message");
const state = () => page.evaluate(() => ({ count: wavekit.count, name: wavekit.name, n: wavekit.samples ? wavekit.samples.length : 0 }));
// Save through the button and take the download. Headless Chromium holds back one download in
// eleven made in quick succession (seen with any page); the page has saved by then (its message
// says so), so the button is pressed once more.
async function saveByButton() {
  for (let attempt = 0; ; ++attempt) {
    try {
      const [download] = await Promise.all([page.waitForEvent("download", { timeout: 5000 }), page.click("#save-button")]);
      return download;
    } catch (e) {
      if (attempt > 0 || !/^saved /.test(await message())) throw e;
    }
  }
}
async function openFile(file) {
  await page.evaluate(() => { document.querySelector("#message").textContent = ""; });
  await page.setInputFiles("#open-file", file);
  await page.waitForFunction(() => document.querySelector("#message").textContent !== "", null, { timeout: 30000 });
}

// Opening every loadable format through the picker: the info panel says what wavetool info says.
section("open every format, info panel as wavetool info");
const formats = [
  ["wave.txt", "text"], ["codes12.txt", "int", ["--in-bits", "12"]], ["wave.m1000", "magic1000"],
  ["wave.m2000", "magic2000"], ["wave.m2003", "magic2003"], ["wave.fg", "fg"], ["wave.wfm", "legacy"],
  ["scope.wfm", "scope-wfm"], ["scope-pre.txt", "scope-pre"], ["data.txt", "text-data"], ["capture.csv", "csv"],
];
for (const [file, format, toolArgs] of formats) {
  await page.evaluate(() => { document.querySelector("#message").textContent = ""; });
  await openFile(path.join(fixtures, file));
  if (format === "int") {
    // Whole numbers beyond -1..+1 are refused as float samples, in the tool's words, and the
    // integer text options are offered for the file: 12-bit codes, opened again.
    const refusal = asPageSays(runTool(["info", file], fixtures).errLines[0]);
    const msg = await message();
    check(msg.startsWith(refusal) && !msg.includes("--") && (await page.getAttribute("#message", "class")) === "error", file + ": refused as the tool refuses it, in the page's words: '" + msg + "'");
    check(await page.isVisible("#int-options"), file + ": the integer text options are offered");
    await page.check("#int-text");
    await page.fill("#int-bits", "12");
    await page.click("#reload-button");
  }
  const infoText = await page.textContent("#info");
  const tool = execFileSync(wavetool, ["info", ...(toolArgs || []), path.join(fixtures, file)], { encoding: "utf8" });
  const pageLines = infoText.trim().split("\n").slice(1);
  const toolLines = tool.trim().split("\n").slice(1);
  check(JSON.stringify(pageLines) === JSON.stringify(toolLines),
    file + ": info panel differs from wavetool info\n  page: " + pageLines.join(" | ") + "\n  tool: " + toolLines.join(" | "));
  check((await page.evaluate(() => wavekit.format)) === format, file + ": format " + format);
  if (format === "csv") {
    check(await page.isVisible("#csv-options"), "capture.csv: the CSV options are offered");
    await page.screenshot({ path: path.join(outDir, "capture.png") });
  }
}
check((await state()).count === formats.length, "every file opened in a tab of its own");

section("drag and drop");
{
  const bytes = Array.from(fs.readFileSync(path.join(fixtures, "wave.m2003")));
  const dt = await page.evaluateHandle((b) => {
    const d = new DataTransfer();
    d.items.add(new File([new Uint8Array(b)], "dropped.m2003"));
    return d;
  }, bytes);
  await page.dispatchEvent("body", "drop", { dataTransfer: dt });
  await page.waitForFunction(() => wavekit.name === "dropped.m2003", null, { timeout: 10000 });
  check((await page.evaluate(() => wavekit.format)) === "magic2003", "a dropped file opens");
}

section("bad and hostile files keep the current waveform");
for (const [file, expect] of [
  ["not-a-waveform.bin", /not-a-waveform\.bin: .*\(code \d+\)/],
  ["hostile.m1000", /hostile\.m1000: .*\(code -?\d+\)/],
]) {
  const before = await state();
  await page.evaluate(() => { document.querySelector("#message").textContent = ""; });
  await openFile(path.join(fixtures, file));
  const msg = await message();
  check(expect.test(msg) && (await page.getAttribute("#message", "class")) === "error", file + ": message '" + msg + "'");
  check(JSON.stringify(await state()) === JSON.stringify(before), file + ": the current waveform stays");
}
{
  const before = await state();
  await page.selectOption("#equation-target", "new");
  await page.fill("#equation-points", "200M");
  await page.click("#equation-run");
  const msg = await message();
  // The tool's memory check, against the page's budget (what the module could allocate).
  const budget = (await page.evaluate(() => wavekit.memory.budget)) / 2 ** 30;
  check(msg === "equation: 200000000 points needs 2.98 GiB, more than this machine has (" + Number(budget.toPrecision(3)) + " GiB)", "200M new points are refused: '" + msg + "'");
  check(JSON.stringify(await state()) === JSON.stringify(before), "a refused count keeps the current waveform");
}

section("equations against native exprgen");
let equationMs = Infinity;
for (const c of cases.equations) {
  await page.selectOption("#equation-target", "new");
  await page.fill("#equation-points", String(c.points));
  await page.fill("#equation-clock", String(c.clock));
  await page.fill("#equation-text", c.text);
  // The speed case runs until the browser has its optimised code (the first runs take the
  // baseline compiler's); the best run counts.
  const runs = c.name === "speed" ? 12 : 1;
  for (let r = 0; r < runs; ++r) {
    await page.click("#equation-run");
    equationMs = c.name === "speed" ? Math.min(equationMs, await page.evaluate(() => wavekit.lastEquationMs)) : equationMs;
  }
  check(!(await page.isVisible("#equation-error")), c.name + ": no error shown");
  await compareWave(page, "equation-" + c.name, c.name.startsWith("pure-") ? "pure" : "composite");
}

section("a bad equation, as wavetool says it");
{
  const before = await state();
  // [lines, the token the page selects in the text (null: not checked)]
  const bad = [
    [["range(0,1ms)", "sin(w)+nosuch"], "nosuch"],
    [["range(0,1ms)", "sinn(w)"], "sin"],
    [["range(1ms,0)", "0"], null],
    [["range(0,1ms)", "sin(w)*70"], null],
    [["range(0,1ms)", "0" + "+0".repeat(35)], null],
  ];
  await page.selectOption("#equation-target", "current");
  for (const [lines, token] of bad) {
    const clock = await page.evaluate(() => wavekit.clock), n = (await state()).n;
    await page.fill("#equation-text", lines.join("\n"));
    await page.click("#equation-run");
    const err = await page.textContent("#equation-error");
    const t = runTool(["equation", "-n", String(n), "--clock", String(clock), ...lines.flatMap((l) => ["-e", l]), "-o", path.join(outDir, "bad.txt")]);
    const want = t.errLines.join("\n").replace(/^equation: /, "");
    check(t.status === 2 && err.trimEnd() === want.trimEnd(), lines[1] + ": the error as wavetool shows it\n  page: " + JSON.stringify(err) + "\n  tool: " + JSON.stringify(want));
    check((await message()).startsWith("equation: " + want.split("\n")[0]), lines[1] + ": the message names the place");
    const line = Number((/^line (\d+)/.exec(want) || [0, 0])[1]);
    check((await page.textContent("#equation-gutter")).includes("▶" + line), lines[1] + ": line " + line + " is marked");
    if (token) {
      const selected = await page.evaluate(() => { const t = document.querySelector("#equation-text"); return t.value.slice(t.selectionStart, t.selectionEnd); });
      check(selected === token, lines[1] + ": the token is selected: '" + selected + "'");
    }
    if (lines[1].startsWith("sin(w)+")) await page.screenshot({ path: path.join(outDir, "equation-error.png") });
  }
  check(JSON.stringify(await state()) === JSON.stringify(before), "a bad equation keeps the waveform");

  // '^' binds like '*': the run goes ahead with the tool's warning of how the term groups.
  const lines = ["range(0,1ms)", "2*3^2*0.01"];
  await page.fill("#equation-text", lines.join("\n"));
  await page.click("#equation-run");
  const t = runTool(["equation", "-n", "10", "--clock", "1M", ...lines.flatMap((l) => ["-e", l]), "-o", path.join(outDir, "power.txt")]);
  const warning = t.errLines.find((l) => l.startsWith("warning: "));
  const msg = await message();
  check(!!warning && msg.split("\n").includes(warning) && (await page.getAttribute("#message", "class")) === "warn", "'^' is warned about as the tool does: '" + msg + "'");
  await page.click("#undo");
  check(JSON.stringify(await state()) === JSON.stringify(before), "undo takes the '^' run back");
}

section("argument refusals in the tool's words");
{
  const before = await state();
  // [panel field settings, the tool's arguments that are refused alike]
  const refusals = [
    ["equation", { "#equation-points": "0", "#equation-clock": "1M" }, ["equation", "-n", "0", "--clock", "1M", "-e", "0", "-o", "x.txt"]],
    ["equation", { "#equation-points": "1.5", "#equation-clock": "1M" }, ["equation", "-n", "1.5", "--clock", "1M", "-e", "0", "-o", "x.txt"]],
    ["equation", { "#equation-points": "100", "#equation-clock": "0" }, ["equation", "-n", "100", "--clock", "0", "-e", "0", "-o", "x.txt"]],
    ["shape", { "#shape-points": "1000", "#shape-clock": "-5" }, ["shape", "sine", "-n", "1000", "--clock", "-5", "-o", "x.txt"]],
    ["shape", { "#shape-points": "1000", "#shape-clock": "1M", "#shape-start": "5000" }, ["shape", "sine", "-n", "1000", "--start", "5000", "-o", "x.txt"]],
    ["shape", { "#shape-points": "1000", "#shape-clock": "1M", "#shape-start": "600", "#shape-end": "500" }, ["shape", "sine", "-n", "1000", "--start", "600", "--end", "500", "-o", "x.txt"]],
  ];
  for (const [panel, fields, argv] of refusals) {
    await page.selectOption("#" + panel + "-target", "new");
    if (panel === "shape") { await page.selectOption("#shape-kind", "sine"); await page.selectOption("#shape-mode", "0"); }
    await page.fill("#equation-text", "range(0,1ms)\n0");
    for (const id of ["#shape-start", "#shape-end"]) await page.fill(id, "");
    for (const [id, v] of Object.entries(fields)) await page.fill(id, v);
    await page.click("#" + panel + "-run");
    const t = runTool(argv, outDir);
    // The tool names its option (--points); the page its field (points).
    const want = asPageSays(t.errLines[0].replace(/^(equation|shape): /, "").replace(/^--/, ""));
    const msg = await message();
    check(t.status === 1 && msg.endsWith(": " + want) && (await page.getAttribute("#message", "class")) === "error", argv.join(" ") + ": refused as '" + want + "': '" + msg + "'");
  }
  check(JSON.stringify(await state()) === JSON.stringify(before), "refused arguments change nothing");
  await page.fill("#equation-clock", "2M");
}

section("shapes against native shapegen");
const tabOf = {};
// Shapes without a transcendental function on their path must match bit for bit.
const exactShapes = new Set(["pulse", "lorentz", "noise", "square-insert"]);
const how = (name) => (exactShapes.has(name) ? "exact" : "composite");
for (const c of cases.shapes) {
  if (c.base) {
    await page.click("#tab-" + tabOf[c.base]);
    await page.selectOption("#shape-target", "current");
  } else {
    await page.selectOption("#shape-target", "new");
    await page.fill("#shape-points", String(c.points));
    await page.fill("#shape-clock", String(c.clock));
  }
  await page.selectOption("#shape-kind", c.kind);
  await page.selectOption("#shape-mode", String(c.mode === 3 ? 3 : c.mode === 2 ? 2 : 0));
  if (c.mode === 3) await page.fill("#shape-points", String(c.points));
  await page.fill("#shape-amplitude", c.amplitude);
  await page.fill("#shape-offset", c.offset || "0");
  await page.fill("#shape-start", "");
  await page.fill("#shape-end", "");
  if (c.mode === 2) {
    // The segment from a selection in the view.
    await page.evaluate(([a, b]) => wavekit.selectRange(a, b), [Number(c.start), Number(c.end)]);
    await page.click("#shape-from-selection");
    check((await page.inputValue("#shape-start")) === c.start && (await page.inputValue("#shape-end")) === c.end, c.name + ": segment from the selection");
  } else {
    await page.fill("#shape-start", c.start);
    await page.fill("#shape-end", c.end);
  }
  for (const el of await page.$$("#shape-params [data-param]")) {
    const p = await el.getAttribute("data-param");
    const tag = await el.evaluate((e) => e.tagName);
    const v = c.params[p];
    if (tag === "SELECT") await el.selectOption(v || (await el.evaluate((e) => e.options[0].value)));
    else await el.fill(v !== undefined ? v : "");
  }
  const before = await state();
  await page.click("#shape-run");
  const msg = await message();
  check(!/error/.test(await page.getAttribute("#message", "class")), c.name + ": '" + msg + "'");
  if (!c.base) tabOf[c.name] = before.count;
  await compareWave(page, "shape-" + c.name, how(c.name));
  if (c.base) {
    // Undo gives the base back exactly, redo the change; then the base stays for what follows.
    await page.click("#undo");
    await compareWave(page, "shape-" + c.base, how(c.base));
    await page.click("#redo");
    await compareWave(page, "shape-" + c.name, how(c.name));
    await page.focus("#view");
    await page.keyboard.press("Control+z");
    await compareWave(page, "shape-" + c.base, how(c.base));
  }
}

section("shape parameters refused and warned about as the tool does");
{
  // [kind, page parameters, points, clock, the tool's arguments]: the page says the tool's
  // words with its own names (no dashes), a refusal without the tool's "shape" lead.
  const said = [
    ["square", { cycles: "0" }, 10, "1M", ["--cycles", "0"]],
    ["exp-rise", { cycles: "49" }, 49, "1M", ["--cycles", "49"]],
    ["multitone", { "step-frequency": "0" }, 16, "1M", ["--step-frequency", "0"]],
    ["multitone", {}, 16, "8k", []],
  ];
  for (const [kind, params, points, clock, more] of said) {
    await page.selectOption("#shape-target", "new");
    await page.fill("#shape-points", String(points));
    await page.fill("#shape-clock", clock);
    await page.selectOption("#shape-kind", kind);
    await page.selectOption("#shape-mode", "0");
    for (const id of ["#shape-start", "#shape-end", "#shape-offset"]) await page.fill(id, "");
    await page.fill("#shape-amplitude", "1");
    for (const el of await page.$$("#shape-params [data-param]")) {
      const p = await el.getAttribute("data-param");
      if ((await el.evaluate((e) => e.tagName)) === "SELECT") continue;
      await el.fill(params[p] !== undefined ? params[p] : "");
    }
    await page.click("#shape-run");
    const t = runTool(["shape", kind, "-n", String(points), "--clock", clock, "-a", "1", ...more, "-o", "x.m1000"], outDir);
    const line = (t.errLines[0] || "").replace(/^warning: /, "").replace(/--([a-z]+(?:-[a-z]+)*)/g, "$1");
    const msg = await message();
    if (t.status === 0) check(line.length > 0 && msg.includes(line), kind + ": warned as the tool warns, '" + line + "': '" + msg + "'");
    else check(msg.endsWith(line.replace(/^shape /, "")) && (await page.getAttribute("#message", "class")) === "error", kind + ": refused as '" + line + "': '" + msg + "'");
  }
  fs.rmSync(path.join(outDir, "x.m1000"), { force: true });
}

section("arithmetic");
{
  await page.click("#tab-" + tabOf.sine);
  await page.check("#calc-by-wave");
  const squareId = await page.evaluate((i) => document.querySelectorAll("#calc-with option")[i].value, tabOf.square);
  await page.selectOption("#calc-with", squareId);
  await page.selectOption("#calc-op", "3");
  await page.uncheck("#calc-selection");
  await page.click("#calc-run");
  const msg = await message();
  if (cases.calc.divReturn === 1) check(/division by zero: each zero divisor was replaced/.test(msg), "zero divisors reported: '" + msg + "'");
  await compareWave(page, "calc-div", "composite");
  await page.click("#undo");
  await page.check("#calc-by-number");
  await page.fill("#calc-scalar", "0.25");
  await page.selectOption("#calc-op", "2");
  await page.evaluate(() => wavekit.selectRange(100, 599));
  await page.check("#calc-selection");
  await page.click("#calc-run");
  await compareWave(page, "calc-mul", "composite");
  await page.selectOption("#calc-op", "3");
  await page.fill("#calc-scalar", "0");
  await page.click("#calc-run");
  check(/division by zero: the number is 0/.test(await message()), "a zero number is reported");
  await compareWave(page, "calc-mul", "composite");
  await page.uncheck("#calc-selection");
}

section("saves equal the native writer's bytes");
for (const source of ["edges.txt", "wave.txt"]) {
  await openFile(path.join(fixtures, source));
  const tool = execFileSync(wavetool, ["info", path.join(fixtures, source)], { encoding: "utf8" });
  check(JSON.stringify((await page.textContent("#info")).trim().split("\n").slice(1)) === JSON.stringify(tool.trim().split("\n").slice(1)),
    source + ": info panel differs from wavetool info");
  const saves = [
    ["text", [], {}], ["int", ["--bits", "12"], { "#save-bits": "12" }], ["magic1000", [], {}], ["magic2000", [], {}],
    ["magic2003", [], {}], ["fg", [], {}], ["legacy", ["--value-a", "2.5", "--value-b", "-1"], { "#save-value-a": "2.5", "#save-value-b": "-1" }],
  ];
  const extOf = Object.fromEntries((await page.evaluate(() => wavekit.formats)).filter((f) => f.writable).map((f) => [f.name, f.ext]));
  check(Object.keys(extOf).length === saves.length, "every writable format is offered");
  for (const [format, toolArgs, controls] of saves) {
    await page.selectOption("#save-format", format);
    for (const [id, v] of Object.entries(controls)) await page.fill(id, v);
    const download = await saveByButton();
    const stem = source.replace(/\.txt$/, "");
    const file = path.join(outDir, "saved-" + download.suggestedFilename());
    await download.saveAs(file);
    const nativeFile = path.join(outDir, "native-" + stem + "-" + format + extOf[format]);
    fs.rmSync(nativeFile, { force: true });
    let nativeRc = 0;
    try {
      execFileSync(wavetool, ["convert", path.join(fixtures, source), nativeFile, "--to", format, ...toolArgs], { stdio: "pipe" });
    } catch (e) { nativeRc = e.status; }
    check(download.suggestedFilename() === stem + extOf[format], source + " as " + format + ": offered as " + download.suggestedFilename());
    if (check(nativeRc === 0, source + " as " + format + ": wavetool convert failed"))
      check(Buffer.compare(fs.readFileSync(file), fs.readFileSync(nativeFile)) === 0, source + " as " + format + ": saved bytes differ from the native writer's");
  }
}

section("text files the tool refuses or warns about");
{
  const dir = path.join(refDir, "rules");
  fs.mkdirSync(dir, { recursive: true });
  // [file, content, whether it opens]
  const texts = [
    ["notes.txt", "These are notes,\nnot a waveform.\n0.5\n", false],
    ["stray.txt", "#CLOCK=1e6\n#SIZE=5\n0.1\nabc\n0.3\n0.4\n", true],
    ["dims.txt", "nan\n0.25\ninf\n-0.5\n", true],
    // A plain time,value CSV as numpy writes it with a header: read as CSV, the header skipped.
    ["plain.csv", "time,value\n0,0.1\n1e-6,0.2\n2e-6,-0.3\n3e-6,0.4\n", true],
  ];
  for (const [file, content, opens] of texts) {
    fs.writeFileSync(path.join(dir, file), content);
    const before = await state();
    await page.evaluate(() => { document.querySelector("#message").textContent = ""; });
    await openFile(path.join(dir, file));
    const t = runTool(["info", file], dir);
    const shown = (await message()).split("\n");
    check(t.errLines.length > 0 && t.errLines.every((l) => shown.includes(asPageSays(l))),
      file + ": the page says what the tool says\n  page: " + shown.join(" | ") + "\n  tool: " + t.errLines.join(" | "));
    if (opens) check(JSON.stringify(infoLines(await page.textContent("#info"))) === JSON.stringify(infoLines(t.stdout)), file + ": info panel as wavetool info");
    else check(JSON.stringify(await state()) === JSON.stringify(before), file + ": refused, the current waveform stays");
  }
}

section("saves clip and report markers as wavetool does");
{
  const work = fs.mkdtempSync(path.join(refDir, "saves-"));
  // [file, page arithmetic (multiply by), format, clip, the tool's extra arguments]
  const saves = [
    ["wave.txt", 3, "magic2000", true, []],
    ["wave.txt", 3, "int", true, ["--bits", "12"]],
    ["wave.txt", 3, "fg", true, []],
    ["wave.txt", 3, "fg", false, ["--no-clip"]],
    ["wave.txt", 3, "magic2003", false, ["--no-clip"]],
    ["wave.wfm", 1, "magic2003", true, []],
    ["wave.wfm", 1, "fg", true, []],
  ];
  const extOf = Object.fromEntries((await page.evaluate(() => wavekit.formats)).filter((f) => f.writable).map((f) => [f.name, f.ext]));
  for (const [file, factor, format, clip, extra] of saves) {
    const what = file + " x" + factor + " as " + format + (clip ? "" : " unclipped");
    await openFile(path.join(fixtures, file));
    if (factor !== 1) {
      await page.check("#calc-by-number");
      await page.fill("#calc-scalar", String(factor));
      await page.selectOption("#calc-op", "2");
      await page.uncheck("#calc-selection");
      await page.click("#calc-run");
    }
    await page.selectOption("#save-format", format);
    if (format === "int") await page.fill("#save-bits", "12");
    await page.setChecked("#save-clip", clip);
    const download = await saveByButton();
    const saved = path.join(work, "page-" + download.suggestedFilename());
    await download.saveAs(saved);
    const out = file.replace(/\.[^.]*$/, "") + extOf[format];
    fs.rmSync(path.join(work, out), { force: true });
    const t = factor !== 1
      ? runTool(["calc", "mul", path.join(fixtures, file), "--scalar", String(factor), "-o", out, "--to", format, ...extra], work)
      : runTool(["convert", path.join(fixtures, file), out, "--to", format, ...extra], work);
    const warnings = t.errLines.filter((l) => l.startsWith("warning: "));
    const shown = (await message()).split("\n");
    check(t.status === 0 && warnings.length > 0 && warnings.every((w) => shown.includes(w)) && shown.filter((l) => l.startsWith("warning: ")).length === warnings.length,
      what + ": the tool's warnings\n  page: " + shown.join(" | ") + "\n  tool: " + warnings.join(" | "));
    check(t.status === 0 && Buffer.compare(fs.readFileSync(saved), fs.readFileSync(path.join(work, out))) === 0, what + ": saved bytes equal the tool's");
    if (what === "wave.txt x3 as magic2000") await page.screenshot({ path: path.join(outDir, "clip-warning.png") });
  }
  await page.setChecked("#save-clip", true);
  await page.evaluate(() => { document.querySelector("#save-bits").value = "14"; });
}

section("noise: a fresh seed each time, shown to repeat it");
{
  const layNoise = async (seed) => {
    await page.selectOption("#shape-target", "new");
    await page.fill("#shape-points", "1000");
    await page.fill("#shape-clock", "1M");
    await page.selectOption("#shape-kind", "noise");
    await page.selectOption("#shape-mode", "0");
    for (const id of ["#shape-amplitude", "#shape-start", "#shape-end"]) await page.fill(id, "");
    await page.fill("#shape-offset", "0");
    await page.fill("#shape-seed", seed);
    await page.click("#shape-run");
    const msg = await message();
    const m = /noise seed (\d+) \(repeat with seed (\d+)\)/.exec(msg);
    return { msg, seed: m && m[1] === m[2] ? m[1] : null, samples: await page.evaluate(() => Array.from(wavekit.samples)) };
  };
  const a = await layNoise(""), b = await layNoise("");
  check(a.seed !== null && b.seed !== null && a.seed !== b.seed, "unseeded noise gets a fresh seed each time, shown: '" + a.msg + "', '" + b.msg + "'");
  check(JSON.stringify(a.samples) !== JSON.stringify(b.samples), "two unseeded noises differ");
  await page.click("#shape-reuse-seed");
  check((await page.inputValue("#shape-seed")) === b.seed, "the last seed can be put back in the seed field");
  const again = await layNoise(b.seed);
  check(again.seed === null && JSON.stringify(again.samples) === JSON.stringify(b.samples), "the shown seed lays the same noise again");
  // The same seed repeats the noise in the tool too.
  await page.selectOption("#save-format", "magic1000");
  const download = await saveByButton();
  const saved = path.join(outDir, "noise-page.m1000");
  await download.saveAs(saved);
  const t = runTool(["shape", "noise", "-n", "1000", "--clock", "1M", "--seed", b.seed, "-o", "noise-tool.m1000"], outDir);
  check(t.status === 0 && Buffer.compare(fs.readFileSync(saved), fs.readFileSync(path.join(outDir, "noise-tool.m1000"))) === 0, "wavetool with --seed " + b.seed + " writes the same noise");
}

section("view: zoom into an edge, keyboard, narrow window");
{
  await page.click("#tab-" + tabOf.pulse);
  await page.keyboard.press("Escape");
  await page.focus("#view");
  await page.keyboard.press("f");
  const box = await page.locator("#view").boundingBox();
  // Shift+drag a box around the first falling edge (the pulse points down from sample 20).
  const plotArea = await page.evaluate(() => wavekit.plotArea);
  const plotLeft = box.x + plotArea.x / plotArea.dpr, plotWidth = plotArea.w / plotArea.dpr;
  const xAt = (i) => plotLeft + (i / 1000) * plotWidth;
  await page.keyboard.down("Shift");
  await page.mouse.move(xAt(5), box.y + 20);
  await page.mouse.down();
  await page.mouse.move(xAt(60), box.y + box.height - 60, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  const range = await page.evaluate(() => wavekit.range);
  check(range[0] > 0 && range[1] < 100, "the box zoom shows the edge: " + range.map((x) => x.toFixed(1)).join(".."));
  await page.mouse.move(xAt(30), box.y + box.height / 2);
  check(/index \d+ · time/.test(await page.textContent("#readout")), "the cursor readout follows the pointer");
  await page.screenshot({ path: path.join(outDir, "zoomed-edge.png") });
  await page.keyboard.press("f");
  check((await page.evaluate(() => wavekit.range))[1] === 1000, "F fits the whole waveform");
  // The wheel zooms around the pointer; a drag (drag-mode pans) moves the view.
  await page.mouse.move(xAt(500), box.y + box.height / 2);
  await page.mouse.wheel(0, -400);
  await page.waitForTimeout(50);
  const wheeled = await page.evaluate(() => wavekit.range);
  check(wheeled[1] - wheeled[0] < 1000 && wheeled[0] < 500 && wheeled[1] > 500, "the wheel zooms in around the pointer: " + wheeled.map((x) => x.toFixed(1)).join(".."));
  await page.selectOption("#drag-mode", "pan");
  await page.mouse.move(xAt(500), box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(xAt(400), box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  const panned = await page.evaluate(() => wavekit.range);
  check(panned[0] > wheeled[0] && Math.abs((panned[1] - panned[0]) - (wheeled[1] - wheeled[0])) < 1e-6, "a drag pans: " + panned.map((x) => x.toFixed(1)).join(".."));
  // Alt+drag selects.
  await page.keyboard.down("Alt");
  await page.mouse.move(xAt(300), box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(xAt(600), box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up("Alt");
  const sel = await page.evaluate(() => wavekit.selection);
  check(sel && sel[0] < sel[1], "Alt+drag selects: " + JSON.stringify(sel));
  check(/selection: \d+ – \d+/.test(await page.textContent("#selection")), "the selection is shown");
  await page.keyboard.press("Escape");
  check((await page.evaluate(() => wavekit.selection)) === null, "Esc clears the selection");
  await page.keyboard.press("f");
  await page.setViewportSize({ width: 560, height: 900 });
  await page.waitForTimeout(200);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, "nothing sticks out of a narrow window (" + overflow + " px)");
  await page.screenshot({ path: path.join(outDir, "narrow.png"), fullPage: true });
  await page.setViewportSize({ width: 1400, height: 860 });
}

// ---- the view's new parts, driven through its controls and keys

const viewDir = path.join(refDir, "views");
fs.mkdirSync(viewDir, { recursive: true });
// A ramp at 2 MHz: sample i is (i - 100) / 80, so 20 samples lie below -1 and 19 above +1.
const rampValue = (i) => (i - 100) / 80;
fs.writeFileSync(path.join(viewDir, "ramp.txt"), "#CLOCK=2e6\n#SIZE=200\n" + Array.from({ length: 200 }, (_, i) => String(rampValue(i))).join("\n") + "\n");
// Samples that jump between +0.8 and -0.8 every sample.
fs.writeFileSync(path.join(viewDir, "jumps.txt"), Array.from({ length: 20 }, (_, i) => (i % 2 ? "-0.8" : "0.8")).join("\n") + "\n");
const geometry = () => page.evaluate(() => Object.assign({ range: wavekit.range, values: wavekit.valueRange }, wavekit.plotArea));
// Page (css px) coordinates of sample index i and of value v in the view.
async function viewPoint(i, v) {
  const box = await page.locator("#view").boundingBox();
  const g = await geometry();
  const x = box.x + (g.x + (i - g.range[0]) / (g.range[1] - g.range[0]) * g.w) / g.dpr;
  const y = box.y + (g.y + (v === undefined ? 0.5 : (g.values[1] - v) / (g.values[1] - g.values[0])) * g.h) / g.dpr;
  return { x, y, box, g };
}
async function laneY(lane) {
  const box = await page.locator("#view").boundingBox();
  const g = await geometry();
  return box.y + (g.laneY + (lane - 1 + 0.5) * g.laneH) / g.dpr;
}
const cursorText = () => page.textContent("#cursors");

section("cursors A and B: differences, keys and buttons");
{
  await openFile(path.join(viewDir, "ramp.txt"));
  await page.focus("#view");
  await page.keyboard.press("f");
  await page.click("#cursor-a"); // the middle of the view: sample 100
  for (let k = 0; k < 5; ++k) await page.keyboard.press("]");
  await page.click("#cursor-b");
  await page.focus("#view");
  await page.keyboard.press("Shift+BracketLeft"); // "{": a tenth of the 200-sample view back
  let c = await page.evaluate(() => wavekit.cursors);
  check(c.a === 105 && c.b === 80 && c.active === "b", "A by button and ], B by button and {: " + JSON.stringify(c));
  // The readout with six significant digits: dt = (80 - 105) / 2 MHz, dV = v(80) - v(105).
  const t = await cursorText();
  const dv = (rampValue(80) - rampValue(105)).toPrecision(6);
  for (const want of ["A 105 · 52.5000 µs · " + rampValue(105).toPrecision(6), "B 80 · 40.0000 µs · " + rampValue(80).toPrecision(6),
    "Δt -12.5000 µs", "ΔV " + dv, "1/Δt -80.0000 kHz", "25 samples apart"])
    check(t.includes(want), "the cursor readout says '" + want + "': '" + t + "'");
  // A click puts the active cursor (B) there; S selects from A to B; the button moves by one.
  const p = await viewPoint(150.5);
  await page.mouse.click(p.x, p.y);
  c = await page.evaluate(() => wavekit.cursors);
  check(c.b === 150, "a click in the view puts the active cursor there: " + JSON.stringify(c));
  await page.click("#cursor-right");
  await page.focus("#view");
  await page.keyboard.press("s");
  check(JSON.stringify(await page.evaluate(() => wavekit.selection)) === "[105,151]", "S selects from A to B: " + JSON.stringify(await page.evaluate(() => wavekit.selection)));
  await page.keyboard.press("z");
  check(JSON.stringify(await page.evaluate(() => wavekit.range)) === "[105,152]", "Z shows the selection: " + JSON.stringify(await page.evaluate(() => wavekit.range)));
  await page.screenshot({ path: path.join(outDir, "cursors.png") });
  await page.keyboard.press("c");
  check((await page.evaluate(() => wavekit.cursors)).a === null && /none/.test(await cursorText()), "C removes the cursors");
  await page.keyboard.press("Escape");
}

section("samples as the generator holds them: steps with dots, or lines");
{
  await openFile(path.join(viewDir, "jumps.txt"));
  await page.evaluate(() => wavekit.view(4, 12));
  await page.waitForTimeout(50);
  // The trace's rows in the pixel column halfway through sample 6 (+0.8, the next one -0.8).
  const traceRows = async () => {
    const { x, g } = await viewPoint(6.5);
    const box = await page.locator("#view").boundingBox();
    return page.evaluate(([col, top, h]) => {
      // Three columns, so a thin slanted line cannot slip between them; the trace is the blue
      // there (the grid is grey, the cursors and markers other colours).
      const d = document.querySelector("#view").getContext("2d").getImageData(col - 1, top, 3, h).data;
      const rows = [];
      for (let y = 0; y < h; ++y)
        for (let k = 0; k < 3; ++k) {
          const o = 4 * (3 * y + k), r = d[o], g = d[o + 1], b = d[o + 2];
          if (b > r + 60 && b > g + 30 && 255 * 3 - r - g - b > 120) { rows.push(top + y); break; }
        }
      return rows;
    }, [Math.round((x - box.x) * g.dpr), g.y, g.h]);
  };
  const rowOf = async (v) => { const g = await geometry(); return g.y + (g.values[1] - v) / (g.values[1] - g.values[0]) * g.h; };
  check((await page.inputValue("#trace-style")) === "steps", "steps are the default");
  let rows = await traceRows();
  const high = await rowOf(0.8), middle = await rowOf(0);
  check(rows.length > 0 && rows.every((r) => Math.abs(r - high) <= 3), "a step holds the sample to the next one (rows " + rows.join(",") + ", +0.8 at " + high.toFixed(1) + ")");
  await page.screenshot({ path: path.join(outDir, "hold-steps.png") });
  await page.focus("#view");
  await page.keyboard.press("l");
  await page.waitForTimeout(50);
  rows = await traceRows();
  // (a steep line crosses several rows in three columns; far from the step's row all the same)
  check((await page.inputValue("#trace-style")) === "line" && rows.length > 0 && rows.every((r) => Math.abs(r - middle) <= 8) && Math.abs(high - middle) > 40,
    "L joins the samples by lines (rows " + rows.join(",") + ", 0 at " + middle.toFixed(1) + ")");
  await page.selectOption("#trace-style", "steps");
}

section("full scale: fixed -1..+1, beyond it shaded and counted, vertical zoom, box zoom");
{
  await openFile(path.join(viewDir, "ramp.txt"));
  await page.focus("#view");
  await page.keyboard.press("f");
  await page.waitForTimeout(50);
  let s = await page.evaluate(() => ({ full: wavekit.fullScale, y: wavekit.valueRange, over: wavekit.overCount }));
  check(s.full === true && (await page.isChecked("#full-scale")), "a generator format opens on full scale");
  check(s.y[0] <= -1 && s.y[1] >= 1 && s.y[1] - s.y[0] < 2.2, "full scale shows -1..+1: " + s.y.join(".."));
  check(s.over === 39 && (await page.textContent("#over-range")) === "39 samples beyond ±1", "the samples beyond ±1 are counted: " + (await page.textContent("#over-range")));
  await page.screenshot({ path: path.join(outDir, "full-scale.png") });
  // The vertical zoom is the view's own: a zoom in time keeps it.
  await page.keyboard.press("ArrowUp");
  const up = await page.evaluate(() => wavekit.valueRange);
  check(Math.abs((up[1] - up[0]) - (s.y[1] - s.y[0]) / 2) < 1e-9, "↑ zooms the values in twice: " + up.join(".."));
  await page.keyboard.press("+");
  await page.waitForTimeout(50);
  check(JSON.stringify(await page.evaluate(() => wavekit.valueRange)) === JSON.stringify(up), "a zoom in time keeps the vertical zoom");
  await page.click("#vzoom-out");
  await page.waitForTimeout(50);
  const out = await page.evaluate(() => wavekit.valueRange);
  check(Math.abs((out[1] - out[0]) - (s.y[1] - s.y[0])) < 1e-9, "the vertical zoom-out button gives the range back");
  await page.focus("#view");
  await page.keyboard.press("f");
  await page.keyboard.press("1");
  await page.waitForTimeout(50);
  s = await page.evaluate(() => ({ full: wavekit.fullScale, y: wavekit.valueRange }));
  check(s.full === false && !(await page.isChecked("#full-scale")) && s.y[0] < -1.2 && s.y[1] > 1.2, "1 turns full scale off: the envelope's range " + s.y.join(".."));
  await page.keyboard.press("1");
  await page.keyboard.press("f");
  // A box zoom shows its values, and only until the next zoom.
  const a = await viewPoint(60, 0.4), b = await viewPoint(140, -0.4);
  await page.keyboard.down("Shift");
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  await page.waitForTimeout(50);
  const boxed = await page.evaluate(() => wavekit.valueRange);
  check(Math.abs(boxed[0] + 0.4) < 0.02 && Math.abs(boxed[1] - 0.4) < 0.02, "the box zoom shows the box's values: " + boxed.join(".."));
  await page.keyboard.press("-");
  await page.waitForTimeout(50);
  const after = await page.evaluate(() => wavekit.valueRange);
  check(after[0] <= -1 && after[1] >= 1, "the next zoom no longer keeps the box's values: " + after.join(".."));
  await page.keyboard.press("f");
}

section("the record's own time origin");
{
  await openFile(path.join(fixtures, "capture.csv"));
  // The time column's first entry (the oscilloscope starts before its trigger).
  const first = Number(fs.readFileSync(path.join(fixtures, "capture.csv"), "utf8").split("\n")[0].split(",")[3]);
  check((await page.evaluate(() => wavekit.origin)) === first && first < 0, "the CSV's time axis starts at its first time, " + first);
  check((await page.evaluate(() => wavekit.fullScale)) === false, "a capture opens in its own units, not full scale");
  await page.focus("#view");
  await page.keyboard.press("f");
  await page.evaluate(() => wavekit.fit());
  const p = await viewPoint(0.2);
  await page.mouse.move(p.x, p.y);
  const r = await page.textContent("#readout");
  check(r.includes("time -5.00000 µs"), "sample 0 reads at -5 µs, in µs: '" + r + "'");
  await page.screenshot({ path: path.join(outDir, "time-origin.png") });
}

section("light and dark themes: the system's, or the switch's");
{
  const bg = () => page.evaluate(() => { const d = document.querySelector("#view").getContext("2d").getImageData(2, 2, 1, 1).data; return d[0] + d[1] + d[2]; });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForTimeout(100);
  check((await page.evaluate(() => document.documentElement.dataset.theme)) === "dark" && (await bg()) < 150, "the system's dark setting darkens the page and the view");
  await page.screenshot({ path: path.join(outDir, "dark.png") });
  await page.selectOption("#theme", "light");
  await page.waitForTimeout(100);
  check((await page.evaluate(() => document.documentElement.dataset.theme)) === "light" && (await bg()) > 600, "the switch makes it light against the system");
  await page.selectOption("#theme", "dark");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForTimeout(100);
  check((await page.evaluate(() => document.documentElement.dataset.theme)) === "dark", "the switch holds against the system");
  await page.selectOption("#theme", "system");
  await page.waitForTimeout(50);
  check((await page.evaluate(() => document.documentElement.dataset.theme)) === "light", "back to the system's setting");
}

section("markers by hand: a drag on a lane paints it, the lanes count");
{
  await openFile(path.join(viewDir, "ramp.txt"));
  await page.focus("#view");
  await page.keyboard.press("f");
  const paint = async (lane, from, to) => {
    const a = await viewPoint(from + 0.5), b = await viewPoint(to + 0.5), y = await laneY(lane);
    await page.mouse.move(a.x, y);
    await page.mouse.down();
    await page.mouse.move(b.x, y, { steps: 5 });
    await page.mouse.up();
  };
  const setIn = (k) => page.evaluate((k) => Array.from(wavekit["marker" + k]).flatMap((v, i) => (v ? [i] : [])), k);
  const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
  await paint(1, 50, 70);
  check(JSON.stringify(await setIn(1)) === JSON.stringify(range(50, 70)), "a drag on lane 1 sets marker 1 over 50..70: " + JSON.stringify(await setIn(1)));
  check((await setIn(2)).length === 0, "marker 2 stays clear");
  check((await page.textContent("#lane-counts")) === "marker 1: 21 set · marker 2: 0 set", "the lanes count: " + (await page.textContent("#lane-counts")));
  // From a set sample the drag clears.
  await paint(1, 60, 65);
  check(JSON.stringify(await setIn(1)) === JSON.stringify(range(50, 59).concat(range(66, 70))), "a drag from a set sample clears 60..65");
  await paint(2, 10, 12);
  check(JSON.stringify(await setIn(2)) === "[10,11,12]", "lane 2 paints marker 2");
  await page.screenshot({ path: path.join(outDir, "markers-painted.png") });
  await page.click("#undo");
  check((await setIn(2)).length === 0 && (await page.textContent("#lane-counts")).startsWith("marker 1: 15 set"), "undo takes a painted stroke back");
  // The painted markers are what a save writes: the same bytes as wavetool writes from the text.
  await page.click("#redo");
  const m1 = await setIn(1), m2 = await setIn(2);
  await page.selectOption("#save-format", "magic1000");
  const download = await saveByButton();
  const saved = path.join(viewDir, "page-marked.m1000");
  await download.saveAs(saved);
  // The native side: a CSV with marker columns holding the same markers, converted by the tool.
  const lines = Array.from({ length: 200 }, (_, i) => String(rampValue(i)) + "," + (m1.includes(i) ? 1 : 0) + "," + (m2.includes(i) ? 1 : 0));
  fs.writeFileSync(path.join(viewDir, "marked.csv"), lines.join("\n") + "\n");
  fs.rmSync(path.join(viewDir, "tool-marked.m1000"), { force: true });
  const t = runTool(["convert", "--csv-layout", "1", "--csv-markers", "--clock", "2M", "marked.csv", "tool-marked.m1000", "--to", "magic1000"], viewDir);
  if (check(t.status === 0, "wavetool converts the marked CSV: " + t.errLines.join(" | ")))
    check(Buffer.compare(fs.readFileSync(saved), fs.readFileSync(path.join(viewDir, "tool-marked.m1000"))) === 0, "the painted markers save as the tool writes them");
}

section("editing over the selection, markers by range, repeat, pad, resample: as wavetool does");
{
  // Each case runs from the ramp as opened: a selection (null: none, the whole waveform), the
  // page's keys or buttons in order, and the wavetool commands that make the same file (chained
  // through magic1000 files: moves and markers change no value, so the float32 step is the
  // save's own rounding). The page's magic1000 save must hold the tool's bytes.
  const editDir = path.join(viewDir, "edits");
  fs.mkdirSync(editDir, { recursive: true });
  const btn = (id) => ({ button: id }), key = (k) => ({ key: k }), sel = (a, b) => ({ select: [a, b] });
  const tool = (...argv) => argv;
  const editCases = [
    ["cut by Ctrl+X", [sel(50, 70), key("Control+x")], [tool("edit", "delete", "IN", "--start", "50", "--end", "70")]],
    ["delete by the key", [sel(10, 19), key("Delete")], [tool("edit", "delete", "IN", "--start", "10", "--end", "19")]],
    ["delete by the button", [sel(0, 0), btn("edit-delete")], [tool("edit", "delete", "IN", "--start", "0", "--end", "0")]],
    ["crop by the button", [sel(30, 129), btn("edit-crop")], [tool("edit", "crop", "IN", "--start", "30", "--end", "129")]],
    ["crop by the key", [sel(199, 199), key("k")], [tool("edit", "crop", "IN", "--start", "199", "--end", "199")]],
    ["reverse a range by the key", [sel(20, 59), key("r")], [tool("edit", "reverse", "IN", "--start", "20", "--end", "59")]],
    ["reverse everything by the button", [btn("edit-reverse")], [tool("edit", "reverse", "IN")]],
    ["normalise a range by the key", [sel(100, 150), key("n")], [tool("edit", "normalize", "IN", "--start", "100", "--end", "150")]],
    ["normalise everything by the button", [btn("edit-normalize")], [tool("edit", "normalize", "IN")]],
    ["set marker 1 by the key", [sel(5, 9), key("m")], [tool("markers", "set", "IN", "--marker", "1", "--start", "5", "--end", "9")]],
    ["set marker 2 by the key, then reverse it away", [sel(0, 9), key("Shift+M"), sel(0, 19), key("r")],
      [tool("markers", "set", "IN", "--marker", "2", "--start", "0", "--end", "9"), tool("edit", "reverse", "IN", "--start", "0", "--end", "19")]],
    ["marker 1 set everywhere, cleared over a range", [btn("mark1-set"), sel(50, 60), key("x")],
      [tool("markers", "set", "IN", "--marker", "1"), tool("markers", "clear", "IN", "--marker", "1", "--start", "50", "--end", "60")]],
    ["marker 2 set everywhere by the button, cleared over a range by Shift+X", [btn("mark2-set"), sel(0, 99), key("Shift+X")],
      [tool("markers", "set", "IN", "--marker", "2"), tool("markers", "clear", "IN", "--marker", "2", "--start", "0", "--end", "99")]],
    ["invert marker 1 twice over overlapping ranges", [sel(10, 40), key("i"), sel(30, 60), btn("mark1-invert")],
      [tool("markers", "invert", "IN", "--marker", "1", "--start", "10", "--end", "40"), tool("markers", "invert", "IN", "--marker", "1", "--start", "30", "--end", "60")]],
    ["invert marker 2 by the button and the key", [btn("mark2-invert"), sel(150, 199), key("Shift+I"), key("Escape"), btn("mark2-clear")],
      [tool("markers", "invert", "IN", "--marker", "2"), tool("markers", "invert", "IN", "--marker", "2", "--start", "150", "--end", "199"),
        tool("markers", "clear", "IN", "--marker", "2")]],
    ["markers go with their samples: a marked range deleted", [sel(40, 49), key("m"), sel(60, 64), key("Shift+M"), sel(45, 62), key("Delete")],
      [tool("markers", "set", "IN", "--marker", "1", "--start", "40", "--end", "49"), tool("markers", "set", "IN", "--marker", "2", "--start", "60", "--end", "64"),
        tool("edit", "delete", "IN", "--start", "45", "--end", "62")]],
  ];
  const doSteps = async (steps) => {
    for (const s of steps) {
      if (s.select) await page.evaluate((r) => wavekit.selectRange(r[0], r[1]), s.select);
      else if (s.button) await page.click("#" + s.button);
      else { await page.focus("#view"); await page.keyboard.press(s.key); }
    }
  };
  const saveAs = async (file) => {
    await page.selectOption("#save-format", "magic1000");
    const download = await saveByButton();
    await download.saveAs(file);
    return fs.readFileSync(file);
  };
  const runChain = (cmds, from, stem) => {
    let input = from;
    cmds.forEach((c, k) => {
      const out = stem + "-" + k + ".m1000";
      fs.rmSync(path.join(editDir, out), { force: true });
      const t = runTool(c.map((a) => (a === "IN" ? input : a)).concat(["-o", out, "--to", "magic1000"]), editDir);
      if (t.status !== 0) throw new Error("wavetool " + c.join(" ") + ": " + t.errLines.join(" | "));
      input = out;
    });
    return fs.readFileSync(path.join(editDir, input));
  };
  fs.copyFileSync(path.join(viewDir, "ramp.txt"), path.join(editDir, "ramp.txt"));
  await openFile(path.join(editDir, "ramp.txt"));
  const before = await page.evaluate(() => Array.from(wavekit.samples));
  await page.focus("#view");
  await page.keyboard.press("Control+v");
  check(/^Paste: copy or cut a range first/.test(await message()) && (await page.evaluate(() => wavekit.undoDepth)) === 0, "paste with nothing copied says so: " + (await message()));
  await page.evaluate(() => WK.plot.setSelection(null));
  // A silent range cannot be normalised: the library's words and detail, no undo step.
  await page.evaluate(() => wavekit.selectRange(100, 100));
  await page.click("#edit-normalize");
  check(/^Normalise: .*the range is silent/.test(await message()) && (await page.evaluate(() => wavekit.undoDepth)) === 0, "normalising a silent point refuses with the library's reason: " + (await message()));
  await page.evaluate(() => WK.plot.setSelection(null));
  await page.click("#edit-crop");
  check(/^Crop: select the range to keep first/.test(await message()) && (await page.evaluate(() => wavekit.undoDepth)) === 0, "crop without a selection refuses, no undo step: " + (await message()));
  let n = 0;
  for (const [name, steps, cmds] of editCases) {
    await page.evaluate(() => WK.plot.setSelection(null));
    await doSteps(steps);
    const page1 = await saveAs(path.join(editDir, "page-" + n + ".m1000"));
    const native = runChain(cmds, "ramp.txt", "tool-" + n);
    check(Buffer.compare(page1, native) === 0, name + ": the page's save holds wavetool's bytes (" + page1.length + " / " + native.length + " bytes; " + (await message()) + ")");
    if (n === 15) await page.screenshot({ path: path.join(outDir, "edit-markers.png") });
    // Back to the ramp through undo, one step per action.
    const actions = steps.filter((s) => s.button || (s.key && s.key !== "Escape")).length;
    for (let k = 0; k < actions; ++k) await page.keyboard.press("Control+z");
    const back = await page.evaluate(() => Array.from(wavekit.samples));
    const clear = await page.evaluate(() => wavekit.marker1.every((v) => v === 0) && wavekit.marker2.every((v) => v === 0));
    check(JSON.stringify(back) === JSON.stringify(before) && clear && (await page.evaluate(() => wavekit.undoDepth)) === 0, name + ": undone in " + actions + " steps");
    ++n;
  }
  // Redo brings the last case back.
  for (let k = 0; k < 6; ++k) await page.keyboard.press("Control+y");
  check((await page.evaluate(() => wavekit.samples.length)) === 182, "redo brings the marked delete back: " + (await page.evaluate(() => wavekit.samples.length)));

  // Repeat, pad and resample the whole waveform from the side panel: wavetool edit repeat, edit
  // pad and resample. Resampling changes values, so its tool runs read the ramp's text itself.
  for (let k = 0; k < 6; ++k) await page.keyboard.press("Control+z");
  const fill = (values) => ({ fill: values });
  const lengthCases = [
    ["repeat 3 times, marker 1 along", [sel(0, 4), key("m"), fill({ "repeat-times": "3" }), btn("repeat-run")],
      [tool("markers", "set", "IN", "--marker", "1", "--start", "0", "--end", "4"), tool("edit", "repeat", "IN", "--times", "3")]],
    ["pad to at least 250 with a value", [fill({ "pad-points": "250", "pad-multiple": "", "pad-value": "0.5" }), { check: "pad-by-value" }, btn("pad-run")],
      [tool("edit", "pad", "IN", "-n", "250", "--value", "0.5")]],
    ["pad to a multiple of 64, holding the last point and its markers", [sel(195, 199), key("Shift+M"), fill({ "pad-points": "", "pad-multiple": "64" }), { check: "pad-hold" }, btn("pad-run")],
      [tool("markers", "set", "IN", "--marker", "2", "--start", "195", "--end", "199"), tool("edit", "pad", "IN", "--multiple", "64", "--hold")]],
    ["pad to at least 210, then a multiple of 32", [fill({ "pad-points": "210", "pad-multiple": "32", "pad-value": "0" }), { check: "pad-by-value" }, btn("pad-run")],
      [tool("edit", "pad", "IN", "-n", "210", "--multiple", "32")]],
    ["resample to 300 points, linear, periodic", [fill({ "resample-points": "300", "resample-clock": "" }), { select: ["resample-method", "1"] }, { select: ["resample-edge", "1"] }, btn("resample-run")],
      [tool("resample", "IN", "-n", "300", "--method", "linear", "--edge", "periodic")]],
    ["resample to a 3 MHz clock, band-limited", [fill({ "resample-points": "", "resample-clock": "3M" }), { select: ["resample-method", "2"] }, { select: ["resample-edge", "0"] }, btn("resample-run")],
      [tool("resample", "IN", "--clock", "3M", "--method", "band-limited")]],
    ["resample to 77 points, hold", [fill({ "resample-points": "77", "resample-clock": "" }), { select: ["resample-method", "0"] }, btn("resample-run")],
      [tool("resample", "IN", "-n", "77", "--method", "hold")]],
  ];
  const doPanel = async (steps) => {
    for (const s of steps) {
      if (s.fill) for (const [id, v] of Object.entries(s.fill)) await page.fill("#" + id, v);
      else if (s.check) await page.check("#" + s.check);
      else if (s.select && typeof s.select[0] === "string") await page.selectOption("#" + s.select[0], s.select[1]);
      else await doSteps([s]);
    }
  };
  await page.locator("#length-panel summary").click();
  for (const [name, steps, cmds] of lengthCases) {
    await page.evaluate(() => WK.plot.setSelection(null));
    await doPanel(steps);
    const pageBytes = await saveAs(path.join(editDir, "page-" + n + ".m1000"));
    const native = runChain(cmds, "ramp.txt", "tool-" + n);
    check(Buffer.compare(pageBytes, native) === 0, name + ": the page's save holds wavetool's bytes (" + pageBytes.length + " / " + native.length + " bytes; " + (await message()) + ")");
    if (name.startsWith("resample to a 3 MHz")) await page.screenshot({ path: path.join(outDir, "edit-resample.png") });
    await page.focus("#view");
    for (const s of steps) if (s.button || s.key) await page.keyboard.press("Control+z");
    check((await page.evaluate(() => wavekit.undoDepth)) === 0 && (await page.evaluate(() => wavekit.samples.length)) === 200, name + ": undone");
    ++n;
  }
  await page.fill("#resample-points", "300");
  await page.fill("#resample-clock", "3M");
  await page.click("#resample-run");
  check(/^resample: give the points or the clock/.test(await message()), "resample with both a count and a clock asks for one: " + (await message()));
  await page.fill("#pad-points", "100");
  await page.fill("#pad-multiple", "");
  await page.click("#pad-run");
  check(/^already 200 points: nothing to add/.test(await message()) && (await page.evaluate(() => wavekit.undoDepth)) === 0, "a pad that adds nothing is no undo step: " + (await message()));

  // Copy in one tab, paste at cursor A of another (and in the same one after a cut): wavetool
  // edit insert with the copied points. The other tab's clock is its own.
  const pieceText = (a, b, clock) => "#CLOCK=" + clock + "\n#SIZE=" + (b - a + 1) + "\n" + Array.from({ length: b - a + 1 }, (_, i) => String(rampValue(a + i))).join("\n") + "\n";
  fs.writeFileSync(path.join(editDir, "other.txt"), "#CLOCK=5e6\n#SIZE=100\n" + Array.from({ length: 100 }, (_, i) => String(Math.sin(i / 7) / 2)).join("\n") + "\n");
  for (let k = 0; k < 6; ++k) await page.keyboard.press("Control+z");
  await page.evaluate(() => wavekit.selectRange(10, 29));
  await page.keyboard.press("Control+c");
  check(/^copied 10 – 29 \(20 points\)/.test(await message()) && (await page.evaluate(() => wavekit.undoDepth)) === 0, "copy takes no undo step: " + (await message()));
  await openFile(path.join(editDir, "other.txt"));
  await page.mouse.move(1, 1);
  await page.focus("#view");
  await page.keyboard.press("a");
  for (let k = 0; k < 3; ++k) await page.keyboard.press("]");
  const at = await page.evaluate(() => wavekit.cursors.a);
  await page.click("#edit-paste");
  const pasteMessage = await message();
  check(/^pasted 20 points before point \d+; 120 points now \(copied at 2 MHz, kept at this waveform's 5 MHz\)/.test(pasteMessage), "the paste says where and the clocks: " + pasteMessage);
  fs.writeFileSync(path.join(editDir, "piece.txt"), pieceText(10, 29, "2e6"));
  let pageBytes = await saveAs(path.join(editDir, "page-paste.m1000"));
  let native = runChain([tool("edit", "insert", "IN", "--with", "piece.txt", "--at", String(at))], "other.txt", "tool-paste");
  check(Buffer.compare(pageBytes, native) === 0, "pasted into another tab at cursor A (" + at + "): wavetool edit insert's bytes");
  await page.screenshot({ path: path.join(outDir, "edit-paste.png") });
  await page.keyboard.press("Control+v");
  check((await page.evaluate(() => wavekit.samples.length)) === 140 && (await page.evaluate(() => wavekit.undoDepth)) === 2, "a second paste is a second undo step");
  await page.keyboard.press("Control+z");
  // Cut and paste in the first tab: the markers of the cut points go with them.
  await page.evaluate(() => wavekit.select(wavekit.count - 2));
  await page.evaluate(() => wavekit.selectRange(60, 69));
  await page.focus("#view");
  await page.keyboard.press("m");
  await page.evaluate(() => wavekit.selectRange(55, 74));
  await page.keyboard.press("Control+x");
  await page.mouse.move(1, 1);
  await page.keyboard.press("b");
  const atB = await page.evaluate(() => wavekit.cursors.b);
  await page.keyboard.press("Control+v");
  pageBytes = await saveAs(path.join(editDir, "page-move.m1000"));
  runChain([tool("markers", "set", "IN", "--marker", "1", "--start", "60", "--end", "69")], "ramp.txt", "tool-marked");
  runChain([tool("edit", "crop", "IN", "--start", "55", "--end", "74")], "tool-marked-0.m1000", "tool-piece");
  native = runChain([tool("edit", "delete", "IN", "--start", "55", "--end", "74"), tool("edit", "insert", "IN", "--with", "tool-piece-0.m1000", "--at", String(atB))],
    "tool-marked-0.m1000", "tool-move");
  check(Buffer.compare(pageBytes, native) === 0, "cut 55..74 with its markers, pasted at cursor B (" + atB + "): wavetool's delete and insert");
  await page.evaluate(() => { wavekit.close(wavekit.count - 1); wavekit.close(wavekit.count - 1); });
}

section("spectrum panel: figures as wavetool analyse, every window");
{
  // A tone with a small third harmonic and an offset, not on a bin, made by the tool. The page's
  // figures come from the same library code as wavetool analyse --json, so every one must be the
  // same double (the JSON's shortest round-trip digits; null where a figure is not finite), and
  // the panel shows each to 6 significant digits.
  const specDir = path.join(viewDir, "spectrum");
  fs.mkdirSync(specDir, { recursive: true });
  for (const argv of [["shape", "sine", "-n", "4096", "--cycles", "37.3", "-a", "1.6", "--offset", "0.01", "-o", "base.txt"],
    ["shape", "sine", "-i", "base.txt", "--mode", "add", "--cycles", "111.9", "-a", "0.004", "-o", "tone.txt"]]) {
    const t = runTool(argv, specDir);
    if (t.status !== 0) throw new Error("wavetool " + argv.join(" ") + ": " + t.errLines.join(" | "));
  }
  await openFile(path.join(specDir, "tone.txt"));
  await page.evaluate(() => WK.plot.setSelection(null));
  await page.locator("#spectrum-panel summary").click();
  const windows = await page.$$eval("#spectrum-window option", (os) => os.map((o) => [o.value, o.textContent]));
  check(JSON.stringify(windows.map((w) => w[1])) === JSON.stringify(["rect", "hann", "blackman-harris", "flattop"]), "the window choice lists the library's windows: " + JSON.stringify(windows));
  const fields = ["fundamentalHz", "fundamentalDbfs", "thdDbc", "sfdrDb", "snrDb", "sinadDb", "enob", "dc", "crestFactor",
    "clock", "binHz", "rms", "peak", "toneShare", "thdPercent", "spurHz", "noiseDbfs", "points"];
  const six = (v) => (v === null ? null : String(Number(v.toPrecision(6))));
  const compare = async (label, toolArgs, sel) => {
    const tool = runTool(["analyse", "tone.txt", "--json", ...toolArgs], specDir);
    const want = JSON.parse(tool.stdout);
    const got = await page.evaluate(() => {
      const l = WK.spectrum.last;
      const f = {};
      for (const [k, v] of Object.entries(l.figures)) f[k] = Number.isFinite(v) ? v : null;
      const shown = {};
      for (const dd of document.querySelectorAll("#spectrum-figures dd")) shown[dd.dataset.field] = dd.textContent;
      return { f, shown, bins: l.dbfs.length, first: l.first, last: l.last };
    });
    const differ = fields.filter((k) => got.f[k] !== want[k]);
    check(differ.length === 0 && got.f.tone === (want.tone ? 1 : 0), label + ": the page's figures are wavetool analyse's" +
      (differ.length ? ": " + differ.map((k) => k + " " + got.f[k] + " / " + want[k]).join(", ") : ""));
    const shownBad = Object.entries(got.shown).filter(([k, t]) => (want[k] === null ? !/^(n\/a|−?∞)/.test(t) : t.split(" ")[0] !== six(want[k])));
    check(Object.keys(got.shown).length === 9 && shownBad.length === 0, label + ": the panel shows the nine figures to 6 digits: " + JSON.stringify(shownBad));
    check(got.bins === Math.floor(want.points / 2) + 1 && got.last - got.first === want.points, label + ": the plot has the spectrum's " + got.bins + " bins of " + want.points + " points");
  };
  for (const [value, name] of windows) {
    await page.selectOption("#spectrum-window", value);
    await page.click("#spectrum-run");
    await compare("whole waveform, " + name, ["--window", name]);
    if (name === "blackman-harris") {
      await page.locator("#spectrum-figures").scrollIntoViewIfNeeded();
      await page.screenshot({ path: path.join(outDir, "spectrum.png") });
    }
  }
  // A selection: its points only; a change of window analyses again.
  await page.evaluate(() => wavekit.selectRange(1000, 3047));
  await page.click("#spectrum-run");
  await page.selectOption("#spectrum-window", "0");
  await compare("selection 1000 – 3047, rect", ["--window", "rect", "--start", "1000", "--end", "3047"]);
  check(/^spectrum of 1000 – 3047 \(2,048 points\), rect window/.test(await message()), "the message says the range and window: " + (await message()));
  const lit = await page.$eval("#spectrum-plot", (c) => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let k = 3; k < d.length; k += 4) if (d[k]) ++n;
    return n;
  });
  check(lit > 500, "the spectrum is drawn on the canvas (" + lit + " pixels)");
  // The quantisation line: the error of the chosen save format's codes over the whole waveform,
  // as wavetool info --quant-error gives it (its 4 digits, SNR to 0.01 dB).
  await page.evaluate(() => WK.plot.setSelection(null));
  await page.click("#spectrum-run");
  const formatBefore = await page.inputValue("#save-format");
  for (const name of ["magic2003", "fg", "int", "legacy"]) {
    await page.selectOption("#save-format", name);
    if (name === "int") { await page.fill("#save-bits", "14"); await page.dispatchEvent("#save-bits", "change"); }
    const q = await page.evaluate(() => WK.spectrum.last.quant);
    const lines = runTool(["info", "--quant-error", name, "tone.txt"], specDir).stdout.trim().split("\n").slice(-2);
    const parse = (l) => { const m = /RMS (\S+) codes, peak (\S+) codes, SNR (\S+) dB/.exec(l); return m ? m.slice(1).map(Number) : null; };
    const mine = (e) => [Number(e.rmsCodes.toPrecision(4)), Number(e.peakCodes.toPrecision(4)), Math.round(e.snrDb * 100) / 100];
    const want = lines.map(parse), got = q ? [mine(q.truncated), mine(q.rounded)] : null;
    check(JSON.stringify(got) === JSON.stringify(want) && q.truncated.limited === 0,
      name + ": the quantisation line is wavetool info --quant-error's: " + JSON.stringify(got) + " / " + JSON.stringify(want));
    check(new RegExp("^to " + name + "( \\(14-bit\\))? codes: truncated RMS .* rounded RMS ").test(await page.textContent("#spectrum-quant")), name + ": the line reads " + (await page.textContent("#spectrum-quant")));
  }
  await page.selectOption("#save-format", "text");
  check(/keeps the values as they are/.test(await page.textContent("#spectrum-quant")) && (await page.evaluate(() => WK.spectrum.last.quant)) === null, "a float format has no quantisation: " + (await page.textContent("#spectrum-quant")));
  await page.selectOption("#save-format", formatBefore);
  await page.locator("#spectrum-panel summary").click();
}

await editorChecks({ page, check, section, runTool, openFile, saveByButton, message, outDir, workDir: viewDir, speed });

section("several files at once: every refused one listed, with its reason and an offer");
{
  const files = ["wave.m1000", "codes12.txt", "not-a-waveform.bin", "hostile.m1000"];
  const before = (await state()).count;
  await openFile(files.map((f) => path.join(fixtures, f)));
  await page.waitForFunction(() => /files opened/.test(document.querySelector("#message").textContent), null, { timeout: 30000 });
  const items = await page.$$eval("#open-report li", (li) => li.map((x) => ({ name: x.dataset.name, text: x.firstChild.textContent, offer: !!x.querySelector("button") })));
  check((await state()).count === before + 1, "the file that reads opens");
  check(JSON.stringify(items.map((x) => x.name)) === JSON.stringify(files.slice(1)), "each refused file is listed: " + JSON.stringify(items.map((x) => x.name)));
  for (const it of items) {
    const tool = asPageSays(runTool(["info", it.name], fixtures).errLines[0]);
    check(it.text.startsWith(tool) && it.offer, it.name + ": its reason as the tool gives it, and the offer: '" + it.text + "'");
  }
  check(/^1 of 4 files opened; 3 refused/.test(await message()), "the message counts them: '" + (await message()) + "'");
  await page.screenshot({ path: path.join(outDir, "open-report.png") });
  // The offer for the integer codes: their options, then Open again.
  await page.click("#open-report li[data-name='codes12.txt'] button");
  check(await page.isVisible("#int-options") && (await page.isChecked("#int-text")), "the offer shows the integer text options");
  await page.fill("#int-bits", "12");
  await page.click("#reload-button");
  check((await page.evaluate(() => wavekit.name)) === "codes12.txt" && (await page.evaluate(() => wavekit.format)) === "int", "the offered file opens with its options");
  check((await page.$$("#open-report li")).length === 2, "and leaves the list");
  await page.click("#open-report-close");
  check(!(await page.isVisible("#open-report")), "the list can be dismissed");
  await page.uncheck("#int-text");
}

section("fixes: stale errors, caret lines, CSV options, .int, raw bytes, empty files, arithmetic");
{
  // A refusal after a failed equation leaves no stale error beside it.
  await page.selectOption("#equation-target", "current");
  await page.fill("#equation-text", "range(0,1ms)\nsin(w)+nosuch");
  await page.click("#equation-run");
  check(await page.isVisible("#equation-error"), "a bad equation shows its error");
  await page.selectOption("#equation-target", "new");
  await page.fill("#equation-points", "0");
  await page.click("#equation-run");
  check(/points/.test(await message()) && !(await page.isVisible("#equation-error")), "a later refusal takes the old equation error away");
  await page.fill("#equation-points", "2000");
  await page.selectOption("#equation-target", "current");

  // The side panel's caret stands under its token, however long the line.
  // (57 characters: within the engine's line limit, wider than the panel)
  const long = "sin(w)" + "+0".repeat(22) + "+nosuch";
  await page.selectOption("#equation-target", "new");
  await page.fill("#equation-clock", "2M");
  await page.fill("#equation-text", "range(0,1ms)\n" + long);
  await page.click("#equation-run");
  const at = await page.evaluate(() => {
    const el = document.querySelector("#equation-error");
    const node = el.firstChild, text = node.textContent, lines = text.split("\n");
    const caretLine = lines.findIndex((l) => /^\s*\^/.test(l));
    const offsetOf = (line, col) => lines.slice(0, line).reduce((n, l) => n + l.length + 1, 0) + col;
    const x = (off) => { const r = document.createRange(); r.setStart(node, off); r.setEnd(node, off + 1); return r.getBoundingClientRect(); };
    const col = lines[caretLine].indexOf("^");
    const token = x(offsetOf(caretLine - 1, col)), caret = x(offsetOf(caretLine, col));
    return { token: lines[caretLine - 1].slice(col, col + 6), dx: Math.abs(token.left - caret.left), dy: caret.top - token.top, lineHeight: parseFloat(getComputedStyle(el).lineHeight) || 16 };
  });
  check(at.token === "nosuch" && at.dx < 1 && at.dy > 0 && at.dy < 1.5 * at.lineHeight, "the caret line stands under its token, unwrapped: " + JSON.stringify(at));
  await page.screenshot({ path: path.join(outDir, "caret-line.png") });
  await page.fill("#equation-text", "range(0,1ms)\nsin(w*4)*0.8");

  // The CSV options only for CSV files, and inside the panel at 1400 and 390 px.
  await openFile(path.join(fixtures, "wave.txt"));
  check(!(await page.isVisible("#csv-options")), "no CSV options for a text file");
  await openFile(path.join(fixtures, "capture.csv"));
  for (const width of [1400, 390]) {
    await page.setViewportSize({ width, height: 860 });
    await page.waitForTimeout(100);
    const fit = await page.evaluate(() => {
      const box = document.querySelector("#csv-options").getBoundingClientRect();
      const side = document.querySelector("#side").getBoundingClientRect();
      const out = [...document.querySelectorAll("#csv-options *")].filter((e) => e.getBoundingClientRect().right > box.right + 0.5).map((e) => e.id || e.tagName);
      return { out, inside: box.right <= side.right + 0.5 && box.left >= side.left - 0.5, scroll: document.documentElement.scrollWidth - window.innerWidth };
    });
    check(fit.out.length === 0 && fit.inside && fit.scroll <= 0, "the CSV options fit at " + width + " px: " + JSON.stringify(fit));
    if (width === 390) await page.locator("#csv-options").screenshot({ path: path.join(outDir, "csv-options-390.png") });
  }
  await page.setViewportSize({ width: 1400, height: 860 });

  // "int" is offered as .int, as the tool names it.
  await page.selectOption("#save-format", "int");
  const intDownload = await saveByButton();
  check(intDownload.suggestedFilename() === "capture.int", "int saves as .int: " + intDownload.suggestedFilename());
  await page.selectOption("#save-format", "text");

  // Bytes of a file that are not text stand escaped in the message.
  const raw = path.join(viewDir, "raw.txt");
  fs.writeFileSync(raw, Buffer.concat([Buffer.from("a"), Buffer.from([0x8e]), Buffer.from("N"), Buffer.from([0xff, 0xfe, 0x01]), Buffer.from("Mw\n0.5\n")]));
  await openFile(raw);
  const rawMsg = await message();
  check(rawMsg.includes("'a\\x8eN\\xff\\xfe") && !rawMsg.includes("\ufffd"), "raw bytes are escaped: '" + rawMsg + "'");

  // What the tool says with its command-line options, the page says with its own fields.
  const skip = path.join(viewDir, "two-headers.csv");
  fs.writeFileSync(skip, "time,value\nunits,volts\n0,0.1\n1e-6,0.2\n");
  await openFile(skip);
  const skipMsg = await message();
  const skipTool = runTool(["info", "two-headers.csv"], viewDir).errLines[0];
  check(/--csv-skip 2/.test(skipTool) && !skipMsg.includes("--") && skipMsg.includes("'skip lines' to 2 under CSV import"), "a flag in the tool's message becomes the page's field: '" + skipMsg + "'");
  check(await page.isVisible("#csv-options") && await page.isVisible("#reload-button"), "a refused CSV file is offered its options");
  await page.fill("#csv-skip", "2");
  await page.dispatchEvent("#csv-skip", "change");
  await page.click("#reload-button");
  check((await page.evaluate(() => wavekit.name)) === "two-headers.csv" && (await state()).n === 2, "and opens with them");

  // An empty file opens with a note, not as a silent blank view.
  const empty = path.join(viewDir, "empty.txt");
  fs.writeFileSync(empty, "");
  await openFile(empty);
  check((await state()).n === 0 && (await page.getAttribute("#message", "class")) === "warn" && /holds no points/.test(await message()), "an empty file opens with a note: '" + (await message()) + "'");
  await page.screenshot({ path: path.join(outDir, "empty-file.png") });

  // Arithmetic says how many points it went over and changed, and a clock that differs.
  const newWave = async (points, clock, seconds, text) => {
    await page.fill("#equation-points", String(points));
    await page.fill("#equation-clock", clock);
    await page.selectOption("#equation-target", "new");
    await page.fill("#equation-text", "range(0," + seconds + ")\n" + text);
    await page.click("#equation-run");
    return (await state()).count - 1;
  };
  const a = await newWave(2000, "1M", "2ms", "0.25"), b = await newWave(1000, "2M", "0.5ms", "0.5");
  await page.fill("#equation-points", "2000");
  await page.fill("#equation-clock", "2M");
  await page.click("#tab-" + a);
  await page.check("#calc-by-wave");
  const withId = await page.evaluate((i) => document.querySelectorAll("#calc-with option")[i].value, b);
  await page.selectOption("#calc-with", withId);
  await page.selectOption("#calc-op", "0");
  await page.uncheck("#calc-selection");
  await page.click("#calc-run");
  const calcMsg = (await message()).split("\n");
  check(calcMsg[0] === "add over 0 – 999 (1,000 of 2,000 points): 1,000 changed", "arithmetic counts what it changed: '" + calcMsg[0] + "'");
  check(calcMsg.some((l) => /clock is 2 MHz, this one's 1 MHz: the samples were paired by index/.test(l)), "and tells the clocks apart: " + calcMsg.join(" | "));
  // Dividing by 0 changes nothing and adds no step to undo.
  const depth = await page.evaluate(() => wavekit.undoDepth);
  await page.check("#calc-by-number");
  await page.fill("#calc-scalar", "0");
  await page.selectOption("#calc-op", "3");
  await page.click("#calc-run");
  check((await page.evaluate(() => wavekit.undoDepth)) === depth && /0 changed; nothing to undo/.test(await message()) && /division by zero/.test(await message()),
    "dividing by 0 adds no undo step: '" + (await message()) + "'");
  await page.fill("#calc-scalar", "1");
  await page.selectOption("#calc-op", "0");
  await page.fill("#equation-text", "range(0,1ms)\nsin(w*4)*0.8");
}

section("unsaved changes: marked, and asked about before a tab closes");
{
  const dialogs = [];
  const onDialog = async (d) => { dialogs.push(d.type() + ": " + d.message()); await (dialogs.answer ? d.accept() : d.dismiss()); };
  page.on("dialog", onDialog);
  await openFile(path.join(fixtures, "wave.txt"));
  const i = (await state()).count - 1;
  const cls = () => page.getAttribute("#tab-" + i, "class");
  check(!/modified/.test(await cls()), "a file just opened is not marked");
  await page.check("#calc-by-number");
  await page.fill("#calc-scalar", "0.5");
  await page.selectOption("#calc-op", "2");
  await page.click("#calc-run");
  check(/modified/.test(await cls()) && /changes not saved/.test(await page.getAttribute("#tab-" + i, "aria-label")), "a change marks the tab, for the eye and the screen reader");
  await page.selectOption("#save-format", "magic1000");
  await saveByButton();
  check(!/modified/.test(await cls()), "saving clears the mark");
  await page.click("#undo");
  check(/modified/.test(await cls()), "an undo past the save marks it again");
  await page.click("#tab-close-" + i);
  check(dialogs.length === 1 && /wave\.txt' has changes that are not saved/.test(dialogs[0]) && (await state()).count === i + 1, "closing a changed tab asks; No keeps it: " + dialogs.join(" | "));
  dialogs.answer = true;
  await page.focus("#tab-close-" + i);
  await page.keyboard.press("Enter");
  check(dialogs.length === 2 && (await state()).count === i, "the close button works from the keyboard; Yes closes");
  // Delete on a tab closes it; an unchanged one without asking.
  await openFile(path.join(fixtures, "wave.m1000"));
  const j = (await state()).count - 1;
  await page.focus("#tab-" + j);
  await page.keyboard.press("Delete");
  check((await state()).count === j && dialogs.length === 2, "Delete on an unchanged tab closes it without asking");
  page.off("dialog", onDialog);
}

section("kept across a reload (IndexedDB from file://), and asked about before leaving");
{
  const ctx2 = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const p2 = await ctx2.newPage();
  p2.on("console", (m) => { if (m.type() === "error") consoleErrors.push(m.text()); });
  p2.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
  const dialogs = [];
  p2.on("dialog", async (d) => { dialogs.push(d.type()); await d.accept(); });
  await p2.goto(pathToFileURL(pagePath).href);
  await p2.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  await p2.setInputFiles("#open-file", [path.join(fixtures, "wave.m2003"), path.join(viewDir, "ramp.txt")]);
  await p2.waitForFunction(() => wavekit.count === 2);
  await p2.check("#calc-by-number");
  await p2.fill("#calc-scalar", "0.5");
  await p2.selectOption("#calc-op", "2");
  await p2.click("#calc-run");
  await p2.click("#tab-0");
  const before = await p2.evaluate(() => ({ kept: wavekit.kept, names: [0, 1].map((i) => (wavekit.select(i), wavekit.name)), samples: Array.from(wavekit.samples), modified: wavekit.modified, depth: wavekit.undoDepth }));
  await p2.evaluate(() => wavekit.keep());
  check(before.kept === "on" && /kept in this browser/.test(await p2.textContent("#keep-status")), "the page says the work is kept: " + (await p2.textContent("#keep-status")));
  await p2.reload();
  await p2.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  check(dialogs.includes("beforeunload"), "leaving with unsaved changes asks first: " + JSON.stringify(dialogs));
  const after = await p2.evaluate(() => ({ names: [0, 1].map((i) => (wavekit.select(i), wavekit.name)), samples: Array.from(wavekit.samples), modified: wavekit.modified, depth: wavekit.undoDepth }));
  check(JSON.stringify(after) === JSON.stringify(before.names && { names: before.names, samples: before.samples, modified: before.modified, depth: before.depth }),
    "the tabs, the samples, the marks and the undo steps come back");
  check(/restored 2 waveforms/.test(await p2.textContent("#message")), "and the page says so: " + (await p2.textContent("#message")));
  await p2.click("#undo");
  check((await p2.evaluate(() => wavekit.samples[5])) === rampValue(5), "an undo step kept across the reload undoes");
  await p2.screenshot({ path: path.join(outDir, "restored.png") });
  await ctx2.close();

  // A browser that gives the page no storage: said plainly.
  const ctx3 = await browser.newContext();
  await ctx3.addInitScript(() => { Object.defineProperty(window, "indexedDB", { get() { throw new DOMException("access denied for file://", "SecurityError"); } }); });
  const p3 = await ctx3.newPage();
  await p3.goto(pathToFileURL(pagePath).href);
  await p3.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  const said = await p3.textContent("#keep-status");
  check(/^Not kept across a reload \(.*access denied.*\): save your work before you close the page\.$/.test(said), "no storage is said plainly: '" + said + "'");
  await ctx3.close();
}

section("one memory budget for the tabs and their undo steps");
{
  // A page of its own, held to 40 MB: 1M points take 16 MB.
  const ctx4 = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const p4 = await ctx4.newPage();
  p4.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
  await p4.goto(pathToFileURL(pagePath).href);
  await p4.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  // Open… is the first stop of the tab order.
  await p4.keyboard.press("Tab");
  check((await p4.evaluate(() => document.activeElement.id)) === "open-button", "Open… comes first in the tab order");
  await p4.evaluate(() => wavekit.setBudget(40 * 1024 * 1024));
  await p4.fill("#equation-points", "1M");
  await p4.fill("#equation-clock", "1M");
  await p4.selectOption("#equation-target", "new");
  await p4.fill("#equation-text", "range(0,1)\n0.5");
  await p4.click("#equation-run");
  await p4.click("#equation-run");
  check((await p4.evaluate(() => wavekit.count)) === 2, "two 1M tabs fit");
  await p4.click("#equation-run");
  const refusal = await p4.textContent("#message");
  check((await p4.evaluate(() => wavekit.count)) === 2 && /^equation: 1,000,000 points need 0\.0149 GiB; the open waveforms hold 0\.0298 GiB of the page's memory budget of 0\.0391 GiB .*: close a waveform to make room$/.test(refusal),
    "a third does not, and says why: '" + refusal + "'");
  // A change past the budget drops the oldest undo step, and says so.
  await p4.selectOption("#equation-target", "current");
  await p4.fill("#equation-text", "range(0,1)\n0.25");
  await p4.click("#equation-run");
  check((await p4.evaluate(() => wavekit.undoDepth)) === 0 && /warning: 1 undo step dropped \(0\.0149 GiB\) to stay within the page's memory budget/.test(await p4.textContent("#message")),
    "an undo step dropped for memory is told: '" + (await p4.textContent("#message")) + "'");
  const held = await p4.evaluate(() => wavekit.memory);
  check(held.held <= held.budget, "what the page holds stays within its budget: " + JSON.stringify(held));
  await ctx4.close();
}

section("keyboard and accessibility: tab order, names, focus ring, every view action");
{
  await openFile(path.join(viewDir, "ramp.txt"));
  // Names a screen reader announces.
  const named = [["button", "Zoom in"], ["button", "Zoom out"], ["button", "Pan left"], ["button", "Pan right"], ["button", "Fit the whole waveform"],
    ["button", "Zoom in vertically"], ["button", "Set cursor A"], ["button", "Close ramp.txt"], ["textbox", "Equation"], ["combobox", "Operation"],
    ["textbox", "Number"], ["combobox", "Second waveform"]];
  for (const [role, name] of named) check((await page.getByRole(role, { name, exact: true }).count()) >= 1, "a " + role + " named '" + name + "'");
  // A visible ring when the view has the focus from the keyboard.
  await page.focus("#view-tools button:last-of-type");
  let steps = 0;
  while ((await page.evaluate(() => document.activeElement.id)) !== "view" && steps++ < 40) await page.keyboard.press("Tab");
  const ring = await page.evaluate(() => { const s = getComputedStyle(document.querySelector("#view")); return { style: s.outlineStyle, width: parseFloat(s.outlineWidth) }; });
  check(ring.style !== "none" && ring.width >= 2, "the view shows a focus ring: " + JSON.stringify(ring));
  await page.screenshot({ path: path.join(outDir, "focus-ring.png") });
  // Each view action has a key: [key, what it does to the state].
  const st = () => page.evaluate(() => ({ range: wavekit.range, y: wavekit.valueRange, full: wavekit.fullScale, current: wavekit.name, sel: wavekit.selection }));
  const keyTable = [
    ["+", (a, b) => b.range[1] - b.range[0] < a.range[1] - a.range[0]],
    ["ArrowRight", (a, b) => b.range[0] > a.range[0]],
    ["ArrowLeft", (a, b) => b.range[0] < a.range[0]],
    ["-", (a, b) => b.range[1] - b.range[0] > a.range[1] - a.range[0]],
    ["ArrowUp", (a, b) => b.y[1] - b.y[0] < a.y[1] - a.y[0]],
    ["Shift+ArrowUp", (a, b) => b.y[0] > a.y[0] && Math.abs((b.y[1] - b.y[0]) - (a.y[1] - a.y[0])) < 1e-9],
    ["ArrowDown", (a, b) => b.y[1] - b.y[0] > a.y[1] - a.y[0]],
    ["v", (a, b) => b.y[0] <= -1 && b.y[1] >= 1],
    ["1", (a, b) => a.full !== b.full],
    ["1", (a, b) => a.full !== b.full],
    ["PageUp", (a, b) => a.current !== b.current],
    ["PageDown", (a, b) => a.current !== b.current],
    ["Home", (a, b) => b.range[0] === 0],
  ];
  await page.focus("#view");
  await page.keyboard.press("+");
  for (const [key, ok] of keyTable) {
    const a = await st();
    await page.keyboard.press(key);
    await page.waitForTimeout(20);
    const b = await st();
    check(ok(a, b), "the key " + key + " does its action: " + JSON.stringify(a) + " -> " + JSON.stringify(b));
  }
  // The overview pans by dragging its window.
  await page.keyboard.press("+");
  await page.keyboard.press("+");
  const r0 = await page.evaluate(() => wavekit.range);
  const ov = await page.locator("#overview").boundingBox();
  const g = await geometry();
  const xOf = (i) => ov.x + (g.x / g.dpr) + i / 200 * (g.w / g.dpr);
  await page.mouse.move(xOf((r0[0] + r0[1]) / 2), ov.y + ov.height / 2);
  await page.mouse.down();
  await page.mouse.move(xOf((r0[0] + r0[1]) / 2 + 60), ov.y + ov.height / 2, { steps: 4 });
  await page.mouse.up();
  const r1 = await page.evaluate(() => wavekit.range);
  check(Math.abs(r1[0] - r0[0] - 60) < 2 && Math.abs((r1[1] - r1[0]) - (r0[1] - r0[0])) < 1e-9, "a drag on the overview pans by as much: " + r0.join("..") + " -> " + r1.join(".."));
  await page.screenshot({ path: path.join(outDir, "overview.png") });
  await page.keyboard.press("f");

  // An action added from outside (as the editing operations will be) gets its button and key.
  await page.evaluate(() => WK.app.addAction({ id: "halve-action", label: "halve", title: "Halve the samples", key: "h",
    run: (w) => ({ wave: Object.assign({}, w, { samples: w.samples.map((x) => x / 2) }), what: "halve", message: "halved" }) }));
  const v0 = await page.evaluate(() => wavekit.samples[10]);
  await page.focus("#view");
  await page.keyboard.press("h");
  check((await page.evaluate(() => wavekit.samples[10])) === v0 / 2 && (await page.isVisible("#halve-action")), "an added action runs from its key and has its button");
  await page.click("#undo");
  check((await page.evaluate(() => wavekit.samples[10])) === v0 && /^Redo halve/.test(await page.getAttribute("#redo", "title")), "and is one undo step");

  // A phone's width: everything wraps, nothing scrolls sideways.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(200);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  const wide = await page.evaluate(() => [...document.querySelectorAll("body *")].filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5 && e.offsetParent !== null).map((e) => e.id || e.className || e.tagName).slice(0, 8));
  check(overflow <= 0 && wide.length === 0, "nothing scrolls sideways at 390 px (" + overflow + " px; " + wide.join(", ") + ")");
  await page.screenshot({ path: path.join(outDir, "narrow-390.png"), fullPage: true });
  await page.setViewportSize({ width: 1400, height: 860 });
}

section("device pixel ratio 2");
{
  const sharp = await browser.newContext({ viewport: { width: 900, height: 600 }, deviceScaleFactor: 2 });
  const p2 = await sharp.newPage();
  p2.on("console", (m) => { if (m.type() === "error") consoleErrors.push(m.text()); });
  p2.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
  await p2.goto(pathToFileURL(pagePath).href);
  await p2.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  await p2.setInputFiles("#open-file", path.join(fixtures, "wave.m1000"));
  await p2.waitForFunction(() => wavekit.count === 1);
  const px = await p2.evaluate(() => { const c = document.querySelector("#view"); const r = c.getBoundingClientRect(); return [c.width, c.height, r.width, r.height]; });
  check(px[0] === Math.round(px[2] * 2) && px[1] === Math.round(px[3] * 2), "the canvas has two pixels per CSS pixel: " + px.join(" "));
  await p2.screenshot({ path: path.join(outDir, "dpr2.png") });
  await sharp.close();
}

section("speed: 10,000,000 points");
{
  const t0 = Date.now();
  await openFile(path.join(refDir, "big.m1000"));
  await page.waitForFunction(() => wavekit.samples && wavekit.samples.length === 10000000, null, { timeout: 60000 });
  speed.openAndDrawWallMs = Date.now() - t0;
  speed.openAndDrawMs = await page.evaluate(() => wavekit.lastOpenMs);
  // Each step in a frame of its own, as wheel and drag events come.
  const draws = await page.evaluate(async () => {
    const t = [];
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const step = async (fn) => { await frame(); fn(); t.push(wavekit.draw()); };
    wavekit.fit();
    for (let k = 0; k < 12; ++k) await step(() => wavekit.zoom(0.6, 0.7654321));
    for (let k = 0; k < 12; ++k) await step(() => wavekit.pan(k % 2 ? 0.3 : -0.3));
    for (let k = 0; k < 12; ++k) await step(() => wavekit.zoom(1.6, 0.5));
    return t;
  });
  draws.sort((a, b) => a - b);
  speed.redrawMedianMs = draws[Math.floor(draws.length / 2)];
  speed.redrawMaxMs = draws[draws.length - 1];
  speed.equation1MPageMs = equationMs;
  // The native time beside the page's, on the machine as loaded now.
  // All threads, then one: the page runs on one thread (file:// gives no cross-origin isolation,
  // so no SharedArrayBuffer and no threads), so the one-thread ratio is the like-for-like one.
  const [nativeAll, nativeOne] = execFileSync(referenceProgram, ["--equation-ms"], { encoding: "utf8" }).trim().split(/\s+/).map(Number);
  speed.equation1MNativeMs = nativeAll;
  speed.equation1MNativeOneThreadMs = nativeOne;
  speed.equationRatio = equationMs / nativeAll;
  speed.equationRatioOneThread = equationMs / nativeOne;
  speed.pageCrossOriginIsolated = await page.evaluate(() => self.crossOriginIsolated === true);
  await page.evaluate(() => wavekit.fit());
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(outDir, "big-10M.png") });
  // The single-sample spike at 7654321 stays in the envelope at full view.
  const spike = await page.evaluate(() => { const s = wavekit.samples; let m = -Infinity; for (let i = 7654000; i < 7655000; ++i) m = Math.max(m, s[i]); return m; });
  check(spike === 1, "the 10M-point file holds its spike");
}

section("a 10M-point save in the background: progress, the page answering, Cancel");
{
  await page.selectOption("#save-format", "text");
  await page.evaluate(() => wavekit.fit());
  // Cancel first: the job stops, nothing is offered.
  await page.click("#save-button");
  await page.waitForFunction(() => !document.querySelector("#job").hidden, null, { timeout: 10000 });
  await page.click("#job-cancel");
  check(/cancelled; nothing was written/.test(await message()) && (await page.isHidden("#job")) && (await page.evaluate(() => wavekit.lastJob.cancelled)), "Cancel stops the save: '" + (await message()) + "'");
  // Then the whole save, with the page answering a zoom key while it runs.
  const seen = new Set();
  const [download] = await Promise.all([
    page.waitForEvent("download", { timeout: 120000 }),
    (async () => {
      await page.click("#save-button");
      await page.waitForFunction(() => !document.querySelector("#job").hidden, null, { timeout: 10000 });
      const before = await page.evaluate(() => wavekit.range);
      await page.focus("#view");
      const t0 = Date.now();
      await page.keyboard.press("+");
      const after = await page.evaluate(() => wavekit.range);
      speed.inputDuringSaveMs = Date.now() - t0;
      check(after[1] - after[0] < before[1] - before[0] && (await page.isVisible("#job")), "the page zooms while the save runs");
      await page.screenshot({ path: path.join(outDir, "background-save.png") });
      for (let k = 0; k < 50 && (await page.isVisible("#job")); ++k) {
        seen.add(await page.textContent("#job-text"));
        await page.waitForTimeout(100);
      }
    })(),
  ]);
  const file = path.join(outDir, "big-page.txt");
  await download.saveAs(file);
  const job = await page.evaluate(() => wavekit.lastJob);
  speed.backgroundSave10MTextMs = job.ms;
  speed.backgroundProgressUpdates = job.updates;
  check(seen.size >= 2 && [...seen].every((t) => /^saving big\.txt as text \(10,000,000 points\) in the background( \([a-z0-9 %]+\))?… \d+\.\d s$/.test(t)), "its progress reaches the page: " + [...seen].slice(0, 3).join(" | "));
  const native = path.join(outDir, "big-native.txt");
  fs.rmSync(native, { force: true });
  execFileSync(wavetool, ["convert", path.join(refDir, "big.m1000"), native, "--to", "text"], { stdio: "pipe" });
  check(Buffer.compare(fs.readFileSync(file), fs.readFileSync(native)) === 0, "the background save writes the tool's bytes");
  fs.rmSync(file, { force: true });
  fs.rmSync(native, { force: true });
}

section("a 64M-point text save in the worker: the page answers meanwhile");
{
  const ctx6 = await browser.newContext({ acceptDownloads: true });
  const p6 = await ctx6.newPage();
  p6.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
  await p6.goto(pathToFileURL(pagePath).href);
  await p6.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  await p6.fill("#equation-points", "64M");
  await p6.fill("#equation-clock", "64M");
  await p6.fill("#equation-text", "range(0,1)\nsin(w*1000)*0.8");
  await p6.selectOption("#equation-target", "new");
  await p6.click("#equation-run");
  await p6.waitForFunction(() => wavekit.count === 1, null, { timeout: 120000 });
  await p6.selectOption("#save-format", "text");
  const answers = [];
  let texts = 0;
  const [download] = await Promise.all([
    p6.waitForEvent("download", { timeout: 300000 }),
    (async () => {
      await p6.click("#save-button");
      await p6.waitForFunction(() => !document.querySelector("#job").hidden, null, { timeout: 10000 });
      await p6.focus("#view");
      // A key now and then while the save runs: how long the page takes to answer it.
      while (await p6.isVisible("#job")) {
        const t0 = Date.now();
        await p6.keyboard.press(answers.length % 2 ? "-" : "+");
        answers.push(Date.now() - t0);
        if (/in the background( \([a-z0-9 %]+\))?… \d+\.\d s$/.test(await p6.textContent("#job-text"))) ++texts;
        await p6.waitForTimeout(500);
      }
    })(),
  ]);
  const job = await p6.evaluate(() => wavekit.lastJob);
  answers.sort((a, b) => a - b);
  speed.save64MText = { ms: job.ms, progressUpdates: job.updates, keysAnswered: answers.length, keyMedianMs: answers[Math.floor(answers.length / 2)], keyWorstMs: answers[answers.length - 1] };
  check(download.suggestedFilename() === "equation 1.txt" && texts >= 2 && job.updates >= 2 && answers.length >= 2, "the 64M save's progress reaches the page and keys are answered: " + JSON.stringify(speed.save64MText));
  await ctx6.close();
}

await checkWorkers({ browser, pagePath, check, section, speed, outDir, wavetool, consoleErrors });

section("memory: four 50M-point tabs against the budget");
{
  const ctx5 = await browser.newContext();
  const p5 = await ctx5.newPage();
  p5.on("pageerror", (e) => consoleErrors.push("page error: " + e.message));
  await p5.goto(pathToFileURL(pagePath).href);
  await p5.waitForFunction(() => window.wavekit && window.wavekit.ready, null, { timeout: 30000 });
  await p5.fill("#equation-points", "50M");
  const tabs = [];
  for (let k = 0; k < 4; ++k) {
    await p5.click("#new-button");
    const m = await p5.evaluate(() => Object.assign({ count: wavekit.count, message: document.querySelector("#message").textContent }, wavekit.memory));
    tabs.push(m);
  }
  speed.memory4x50M = tabs.map((m) => ({ tabs: m.count, heldGiB: m.held / 2 ** 30, budgetGiB: m.budget / 2 ** 30, refused: /close a waveform/.test(m.message) }));
  check(tabs.every((m) => m.held <= m.budget) && tabs[3].count < 4 && /close a waveform to make room/.test(tabs[3].message),
    "four 50M tabs stay within the budget, the ones that do not fit refused: " + JSON.stringify(speed.memory4x50M));
  await ctx5.close();
}

check(consoleErrors.length === 0, "console errors: " + consoleErrors.join(" | "));
check(requests.length === 0, "requests beyond the page: " + requests.join(" "));
await browser.close();

const report = { checks, failures, speed, ulps: ulpReport.filter((u) => u.differ > 0), screenshots: fs.readdirSync(outDir).filter((f) => f.endsWith(".png")).map((f) => path.join(outDir, f)) };
fs.writeFileSync(path.join(refDir, "report.json"), JSON.stringify(report, null, 2) + "\n");
console.log("speed: open + draw 10M points " + speed.openAndDrawMs.toFixed(0) + " ms (wall " + speed.openAndDrawWallMs + " ms); redraw median " +
  speed.redrawMedianMs.toFixed(2) + " ms, max " + speed.redrawMaxMs.toFixed(2) + " ms; equation over 1M points " + speed.equation1MPageMs.toFixed(1) +
  " ms in the page (one thread" + (speed.pageCrossOriginIsolated ? "" : ": not cross-origin isolated") + "), " + speed.equation1MNativeOneThreadMs.toFixed(1) + " ms native on one thread (ratio " +
  speed.equationRatioOneThread.toFixed(2) + "), " + speed.equation1MNativeMs.toFixed(1) + " ms native on all threads (ratio " + speed.equationRatio.toFixed(2) + ")");
console.log("background: 10M-point text save " + (speed.backgroundSave10MTextMs / 1000).toFixed(1) + " s in the worker, " + speed.backgroundProgressUpdates + " progress updates, a zoom key answered in " + speed.inputDuringSaveMs + " ms meanwhile");
console.log("background: 64M-point text save " + (speed.save64MText.ms / 1000).toFixed(1) + " s, " + speed.save64MText.progressUpdates + " progress updates, " + speed.save64MText.keysAnswered +
  " keys answered meanwhile (median " + speed.save64MText.keyMedianMs + " ms, worst " + speed.save64MText.keyWorstMs + " ms)");
console.log("memory: 4 x 50M tabs: " + speed.memory4x50M.map((m) => m.tabs + " tabs hold " + m.heldGiB.toFixed(2) + " GiB of " + m.budgetGiB.toFixed(2) + (m.refused ? " (refused)" : "")).join("; "));
for (const u of ulpReport)
  if (u.differ) console.log("differs from native: " + u.name + " (" + u.how + "): " + u.differ + " of " + u.points + " samples, up to " + u.worstUlp + " ulp, " + u.worstAbs.toExponential(2) + " absolute (peak " + u.peak.toPrecision(3) + ")");
console.log("screenshots: " + report.screenshots.join(" "));
console.log(failures.length ? failures.length + " of " + checks + " checks failed" : "all " + checks + " checks passed");
process.exit(failures.length ? 1 : 0);
