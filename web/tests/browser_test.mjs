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
    const refusal = runTool(["info", file], fixtures).errLines[0];
    const msg = await message();
    check(msg.startsWith(refusal) && (await page.getAttribute("#message", "class")) === "error", file + ": refused as the tool refuses it: '" + msg + "'");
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
  // The tool's memory check, against the page's budget.
  check(/^equation: 200000000 points needs 2\.98 GiB, more than this machine has \(1 GiB\)$/.test(msg), "200M new points are refused: '" + msg + "'");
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
    const want = t.errLines[0].replace(/^(equation|shape): /, "").replace(/^--/, "");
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
    check(t.errLines.length > 0 && t.errLines.every((l) => shown.includes(l)),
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
  const plotLeft = box.x + 64, plotWidth = box.width - 64 - 12;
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
const speed = {};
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
  speed.equation1MNativeMs = Number(execFileSync(referenceProgram, ["--equation-ms"], { encoding: "utf8" }));
  speed.equationRatio = equationMs / speed.equation1MNativeMs;
  await page.evaluate(() => wavekit.fit());
  await page.waitForTimeout(100);
  await page.screenshot({ path: path.join(outDir, "big-10M.png") });
  // The single-sample spike at 7654321 stays in the envelope at full view.
  const spike = await page.evaluate(() => { const s = wavekit.samples; let m = -Infinity; for (let i = 7654000; i < 7655000; ++i) m = Math.max(m, s[i]); return m; });
  check(spike === 1, "the 10M-point file holds its spike");
}

check(consoleErrors.length === 0, "console errors: " + consoleErrors.join(" | "));
check(requests.length === 0, "requests beyond the page: " + requests.join(" "));
await browser.close();

const report = { checks, failures, speed, ulps: ulpReport.filter((u) => u.differ > 0), screenshots: fs.readdirSync(outDir).filter((f) => f.endsWith(".png")).map((f) => path.join(outDir, f)) };
fs.writeFileSync(path.join(refDir, "report.json"), JSON.stringify(report, null, 2) + "\n");
console.log("speed: open + draw 10M points " + speed.openAndDrawMs.toFixed(0) + " ms (wall " + speed.openAndDrawWallMs + " ms); redraw median " +
  speed.redrawMedianMs.toFixed(2) + " ms, max " + speed.redrawMaxMs.toFixed(2) + " ms; equation over 1M points " + speed.equation1MPageMs.toFixed(1) +
  " ms in the page, " + speed.equation1MNativeMs.toFixed(1) + " ms native (ratio " + speed.equationRatio.toFixed(2) + ")");
for (const u of ulpReport)
  if (u.differ) console.log("differs from native: " + u.name + " (" + u.how + "): " + u.differ + " of " + u.points + " samples, up to " + u.worstUlp + " ulp, " + u.worstAbs.toExponential(2) + " absolute (peak " + u.peak.toPrecision(3) + ")");
console.log("screenshots: " + report.screenshots.join(" "));
console.log(failures.length ? failures.length + " of " + checks + " checks failed" : "all " + checks + " checks passed");
process.exit(failures.length ? 1 : 0);
