// The editor's checks of the browser test: insert from a file, scale, and the spectrum panel's
// harmonics and peaks following every edit, undo and redo. Each result is held against
// wavetool's (the same library calls): saved bytes for the edits, `analyse --json` for the
// figures. browser_test.mjs calls editorChecks once with its page and helpers.
import fs from "node:fs";
import path from "node:path";

// t: { page, check, section, runTool, openFile, saveByButton, message, outDir, workDir, speed }
export async function editorChecks(t) {
  const { page, check, section, runTool, openFile, message, outDir, speed } = t;
  const dir = path.join(t.workDir, "editor");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const tool = (argv) => {
    const r = runTool(argv, dir);
    if (r.status !== 0) throw new Error("wavetool " + argv.join(" ") + ": " + r.errLines.join(" | "));
    return r;
  };
  const undoDepth = () => page.evaluate(() => wavekit.undoDepth);
  const samples = () => page.evaluate(() => Array.from(wavekit.samples));
  // The page's magic1000 save (through the Save button) beside the tool's file.
  const savedBytes = async (name) => {
    await page.selectOption("#save-format", "magic1000");
    const download = await t.saveByButton();
    const file = path.join(dir, name);
    await download.saveAs(file);
    return fs.readFileSync(file);
  };
  const toolBytes = (argv, name) => {
    fs.rmSync(path.join(dir, name), { force: true });
    tool([...argv, "-o", name, "--to", "magic1000"]);
    return fs.readFileSync(path.join(dir, name));
  };
  // The page's doubles beside the tool's raw f64 file: the same bits.
  const sameDoubles = async (argv) => {
    fs.rmSync(path.join(dir, "want.raw"), { force: true });
    tool([...argv, "-o", "want.raw", "--raw", "f64"]);
    const b = fs.readFileSync(path.join(dir, "want.raw"));
    const want = new Float64Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
    const got = await samples();
    return got.length === want.length && got.every((v, i) => Object.is(v, want[i]));
  };

  // A ramp with markers (text keeps them), and pieces in three formats, one at another clock.
  const ramp = (i) => (i - 100) / 80;
  fs.writeFileSync(path.join(dir, "base.txt"), "#CLOCK=2e6\n#SIZE=200\n" +
    Array.from({ length: 200 }, (_, i) => ramp(i).toFixed(9) + "," + (i % 7 === 0 ? 1 : 0) + "," + (i % 5 === 0 ? 1 : 0)).join("\n") + "\n");
  fs.writeFileSync(path.join(dir, "piece5M.txt"), "#CLOCK=5e6\n#SIZE=30\n" +
    Array.from({ length: 30 }, (_, i) => (Math.sin(i / 3) / 2).toFixed(9) + ",1," + (i % 2)).join("\n") + "\n");
  tool(["shape", "sine", "-n", "40", "--cycles", "2", "--clock", "2M", "-o", "piece.m2003", "--to", "magic2003"]);
  tool(["shape", "square", "-n", "25", "--cycles", "3", "--clock", "2M", "-o", "piece.fg", "--to", "fg"]);
  fs.writeFileSync(path.join(dir, "words.txt"), "hello\nworld\n");
  fs.writeFileSync(path.join(dir, "codes.txt"), "1000\n2000\n-3000\n");

  section("insert a file: the dialog, its point, one undo step, as wavetool edit insert");
  {
    await openFile(path.join(dir, "base.txt"));
    const base = await samples();
    // Through the key or the button: the file chooser, then the dialog.
    const choose = async (how, file) => {
      const [chooser] = await Promise.all([page.waitForEvent("filechooser"),
        how === "key" ? (async () => { await page.focus("#view"); await page.keyboard.press("Control+i"); })() : page.click("#edit-insert")]);
      await chooser.setFiles(path.join(dir, file));
      // (the action's own message asks for the file; the dialog or a refusal follows the read)
      await page.waitForFunction(() => document.querySelector("#insert-dialog").open ||
        /^Insert file: (?!choose)/.test(document.querySelector("#message").textContent), null, { timeout: 10000 });
    };
    const dialogOpen = () => page.evaluate(() => document.querySelector("#insert-dialog").open);
    // Insert or cancel: the dialog closes and the message says what happened.
    const closed = () => page.waitForFunction(() => !document.querySelector("#insert-dialog").open &&
      !/read; say where it goes/.test(document.querySelector("#message").textContent), null, { timeout: 10000 });
    const clockOf = (file) => Number(tool(["info", "--rate", file]).stdout.trim());
    // [name, how, set-up (cursor or selection), file, what the point field gets (null: as
    // proposed), the point the tool takes, the proposal's words]
    const cases = [
      ["Ctrl+I before cursor A, a text piece at another clock", "key", { cursor: 57 }, "piece5M.txt", null, "57", /before cursor A's point 57/],
      ["the button, at the selection's start, a magic2003 piece", "button", { select: [120, 139] }, "piece.m2003", null, "120", /before the selection's first point 120/],
      ["no cursor and no selection: at the end", "key", {}, "piece.fg", null, "200", /at the end, after point 199/],
      ["a time typed in the point field", "button", {}, "piece.m2003", "12.5us", "12.5us", /at the end/],
      ["point 0, typed", "key", { cursor: 10 }, "piece5M.txt", "0", "0", /point 10/],
    ];
    let k = 0;
    for (const [name, how, setup, file, typed, at, words] of cases) {
      await page.evaluate(() => { WK.plot.setSelection(null); WK.plot.clearCursors(); });
      if (setup.cursor !== undefined) await page.evaluate((i) => WK.plot.setCursor("a", i), setup.cursor);
      if (setup.select) await page.evaluate((r) => wavekit.selectRange(r[0], r[1]), setup.select);
      await choose(how, file);
      if (!check(await dialogOpen(), name + ": the dialog opens: " + (await message()))) continue;
      const where = await page.textContent("#insert-where");
      check(words.test(where), name + ": the dialog says where it goes: " + where);
      const summary = await page.textContent("#insert-summary");
      const other = clockOf(file) !== 2e6;
      check(new RegExp("^" + file.replace(".", "\\.") + ": \\d+ points at ").test(summary) && (await page.textContent("#insert-note")).length > 0 === other,
        name + ": what the file holds, and the clock note only for another clock: " + summary);
      if (k === 0) await page.screenshot({ path: path.join(outDir, "editor-insert-dialog.png") });
      if (typed !== null) await page.fill("#insert-at", typed);
      if (k % 2) await page.click("#insert-ok"); else await page.keyboard.press("Enter");
      await closed().catch(() => page.keyboard.press("Escape"));
      const news = await message();
      check(!(await dialogOpen()) && (await undoDepth()) === 1, name + ": one undo step: " + news);
      const toolRun = runTool(["edit", "insert", "base.txt", "--with", file, "--at", at, "-o", "ins-" + k + ".m1000", "--to", "magic1000"], dir);
      const pageBytes = await savedBytes("page-ins-" + k + ".m1000");
      check(toolRun.status === 0 && Buffer.compare(pageBytes, fs.readFileSync(path.join(dir, "ins-" + k + ".m1000"))) === 0,
        name + ": the save holds wavetool edit insert --at " + at + "'s bytes (" + news + ")");
      // The clock note as paste gives it, where the tool warns.
      const toolWarns = toolRun.errLines.some((l) => /has the clock .*, the result keeps 2 MHz: its points are taken as they are/.test(l));
      check(new RegExp("\\(" + file.replace(".", "\\.") + " is at [0-9.]+ MHz, kept at this waveform's 2 MHz\\)").test(news) === other && toolWarns === other, name + ": the clock note: " + news);
      await page.focus("#view");
      await page.keyboard.press("Control+z");
      check(JSON.stringify(await samples()) === JSON.stringify(base) && (await undoDepth()) === 0, name + ": undone in one step");
      ++k;
    }

    // A point outside the waveform keeps the dialog open with the tool's words; Esc then
    // cancels and changes nothing.
    await choose("button", "piece.fg");
    await page.fill("#insert-at", "201");
    await page.keyboard.press("Enter");
    const refusal = runTool(["edit", "insert", "base.txt", "--with", "piece.fg", "--at", "201", "-o", "x.txt"], dir).errLines[0];
    const shown = await page.textContent("#insert-error");
    check((await dialogOpen()) && shown === refusal.replace(/^edit insert: --at /, "before point "), "a point beyond the end is refused in the dialog as the tool refuses it: '" + shown + "' / '" + refusal + "'");
    await page.fill("#insert-at", "4x");
    await page.click("#insert-ok");
    check((await dialogOpen()) && /neither an index \(250\) nor a time/.test(await page.textContent("#insert-error")), "a point that is neither an index nor a time: " + (await page.textContent("#insert-error")));
    await page.keyboard.press("Escape");
    await closed();
    check(!(await dialogOpen()) && (await undoDepth()) === 0 && /cancelled; nothing changed/.test(await message()), "Esc cancels: " + (await message()));

    // A file Open refuses is refused with Open's words (the integer codes in the page's words).
    for (const file of ["words.txt", "codes.txt"]) {
      await choose("button", file);
      const insertSays = await message();
      if (await dialogOpen()) await page.keyboard.press("Escape");
      await openFile(path.join(dir, file));
      const openSays = await message();
      const [said, hint] = insertSays.split("\n");
      check(said === "Insert file: " + openSays && (await undoDepth()) === 0 && !/--/.test(insertSays), file + ": refused with Open's words ('" + insertSays + "' / '" + openSays + "')");
      // A file that needs the import options is pointed to a tab of its own and paste.
      check((file === "codes.txt") === /^To insert it: open it in a tab of its own with those options/.test(hint || ""), file + ": the way round the options: " + hint);
    }
    await page.evaluate(() => wavekit.close(wavekit.count - 1));
  }

  section("scale: the key, the toolbar and the panel, as wavetool edit scale");
  {
    await openFile(path.join(dir, "base.txt"));
    await page.locator("#scale-panel summary").click();
    const fill = async (factor, offset) => { await page.fill("#scale-factor", factor); await page.fill("#scale-offset", offset); };
    // [name, selection, factor, offset, how, the tool's options]
    const cases = [
      ["G over a selection", [20, 79], "0.5", "-0.25", "key", ["--factor", "0.5", "--offset", "-0.25", "--start", "20", "--end", "79"]],
      ["the panel's button over everything, the factor alone", null, "-1.5", "", "panel", ["--factor", "-1.5"]],
      ["the toolbar's button, the offset alone with a suffix", [0, 0], "", "100m", "toolbar", ["--offset", "100m", "--start", "0", "--end", "0"]],
      ["a factor that does not round exactly", [150, 199], "0.3", "0.1", "key", ["--factor", "0.3", "--offset", "0.1", "--start", "150", "--end", "199"]],
    ];
    for (const [name, sel, factor, offset, how, opts] of cases) {
      await page.evaluate((s) => WK.plot.setSelection(s), sel);
      await fill(factor, offset);
      if (how === "key") { await page.focus("#view"); await page.keyboard.press("g"); }
      else await page.click(how === "panel" ? "#scale-run" : "#edit-scale");
      const news = await message();
      check((await undoDepth()) === 1 && /^scaled /.test(news), name + ": one undo step: " + news);
      check(await sameDoubles(["edit", "scale", "base.txt", ...opts]), name + ": every sample is wavetool edit scale's double");
      if (name.startsWith("G over")) await page.screenshot({ path: path.join(outDir, "editor-scale.png") });
      const pageBytes = await savedBytes("page-scale.m1000");
      check(Buffer.compare(pageBytes, toolBytes(["edit", "scale", "base.txt", ...opts], "tool-scale.m1000")) === 0, name + ": the save holds the tool's bytes, markers kept");
      await page.focus("#view");
      await page.keyboard.press("Control+z");
      check((await undoDepth()) === 0, name + ": undone");
    }
    // Refusals: nothing given, not a number; no undo step.
    for (const [factor, offset, words] of [["", "", /give a factor, an offset or both/], ["x2", "0", /the factor 'x2' is not a number/], ["1", "1e999", /the offset '1e999' is not a number/]]) {
      await fill(factor, offset);
      await page.click("#scale-run");
      check((await undoDepth()) === 0 && /^Scale: /.test(await message()) && words.test(await message()), "scale refuses '" + factor + "', '" + offset + "': " + (await message()));
    }
    await fill("1", "0");
    await page.locator("#scale-panel summary").click();
    await page.evaluate(() => wavekit.close(wavekit.count - 1));
  }

  section("spectrum panel: harmonics and peaks as wavetool analyse --json, following every edit");
  {
    // A tone between bins with a second and third harmonic, and a spur of its own.
    for (const argv of [["shape", "sine", "-n", "4096", "--cycles", "37.3", "-a", "1.6", "--clock", "1M", "-o", "t0.txt"],
      ["shape", "sine", "-i", "t0.txt", "--mode", "add", "--cycles", "74.6", "-a", "0.008", "-o", "t1.txt"],
      ["shape", "sine", "-i", "t1.txt", "--mode", "add", "--cycles", "111.9", "-a", "0.002", "-o", "t2.txt"],
      ["shape", "sine", "-i", "t2.txt", "--mode", "add", "--cycles", "1500", "-a", "0.0004", "-o", "tone.txt"]]) tool(argv);
    await openFile(path.join(dir, "tone.txt"));
    await page.evaluate(() => WK.plot.setSelection(null));
    await page.evaluate(() => { document.querySelector("#spectrum-window").value = "1"; }); // hann, tool's default
    const settled = () => page.waitForFunction(() => WK.spectrum.idle && WK.spectrum.last && WK.spectrum.last.version === WK.state.doc().version &&
      WK.spectrum.last.docId === WK.state.doc().id, null, { timeout: 10000 });
    // Opening the panel analyses the waveform (no button needed).
    await page.locator("#spectrum-panel summary").click();
    await settled();
    const shownLists = () => page.evaluate(() => {
      const rows = (id) => [...document.querySelectorAll("#" + id + " tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent));
      const l = WK.spectrum.last;
      const num = (v) => (Number.isFinite(v) ? v : null);
      return { harmonics: rows("spectrum-harmonics"), peaks: rows("spectrum-peaks"), tone: l.figures.tone,
        gotHarmonics: l.figures.harmonics.map((h) => ({ order: h.order, hz: num(h.hz), dbc: num(h.dbc) })),
        gotPeaks: l.peaks.map((p) => ({ hz: num(p.hz), dbfs: num(p.dbfs) })), spur: l.figures.spurHz, ms: l.ms,
        caption: document.querySelector("#spectrum-peaks caption").textContent };
    });
    const fmt = (v) => (v === null ? null : v.toFixed(2));
    // The page's lists against wavetool analyse --json over the tool's own file of the same
    // samples: every frequency and level the same double, each shown to 2 decimals.
    const compare = async (label, file, extra = [], load = []) => {
      const want = JSON.parse(tool(["analyse", file, "--json", ...load, ...extra]).stdout);
      const got = await shownLists();
      check(JSON.stringify(got.gotHarmonics) === JSON.stringify(want.harmonics), label + ": the harmonics are wavetool analyse's: " +
        JSON.stringify(got.gotHarmonics.slice(0, 2)) + " / " + JSON.stringify(want.harmonics.slice(0, 2)));
      check(JSON.stringify(got.gotPeaks) === JSON.stringify(want.peaks) && got.spur === want.spurHz, label + ": the peaks and the spur are wavetool analyse's: " +
        JSON.stringify(got.gotPeaks.slice(0, 2)) + " / " + JSON.stringify(want.peaks.slice(0, 2)));
      const levels = got.harmonics.map((r) => r[2]), wantLevels = want.harmonics.map((h) => (h.dbc === null ? "on bins already counted" : fmt(h.dbc) + " dBc"));
      check(got.harmonics.length === 9 && JSON.stringify(levels) === JSON.stringify(wantLevels) && got.harmonics.every((r, i) => r[0] === String(i + 2)),
        label + ": the harmonics list shows orders 2..10 at two decimals: " + JSON.stringify(levels.slice(0, 3)));
      check(got.peaks.length === Math.max(1, want.peaks.length) && want.peaks.every((p, i) => got.peaks[i][2] === fmt(p.dbfs) + " dBFS"),
        label + ": the peaks list shows " + want.peaks.length + " peaks at two decimals");
      return got;
    };
    const first = await compare("the tone", "tone.txt", ["--window", "hann"]);
    check(first.tone === 1 && first.peaks.length >= 3, "a single tone with its peaks: " + first.peaks.length + " peaks");
    speed.spectrumFollow4096Ms = first.ms;
    await page.locator("#spectrum-harmonics").scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(outDir, "editor-harmonics.png") });

    // An edit, its undo and its redo are each followed; the message area keeps the edit's words.
    await page.locator("#scale-panel summary").click();
    const follows0 = await page.evaluate(() => WK.spectrum.follows);
    await page.evaluate(() => wavekit.selectRange(0, 2047));
    await page.fill("#scale-factor", "0.5");
    await page.fill("#scale-offset", "0.01");
    await page.focus("#view");
    await page.keyboard.press("g");
    await settled();
    check(/^scaled 0 – 2047/.test(await message()), "the message area keeps the edit's words: " + (await message()));
    tool(["edit", "scale", "tone.txt", "--factor", "0.5", "--offset", "0.01", "--start", "0", "--end", "2047", "-o", "scaled.raw", "--raw", "f64"]);
    const raw = ["--raw", "f64", "--clock", "1M"];
    await compare("after a scale of 0 – 2047 (the selection analysed)", "scaled.raw", ["--start", "0", "--end", "2047"], raw);
    await page.evaluate(() => WK.plot.setSelection(null));
    await page.keyboard.press("Control+z");
    await settled();
    await compare("after undo", "tone.txt");
    await page.keyboard.press("Control+y");
    await settled();
    await compare("after redo (the whole waveform)", "scaled.raw", [], raw);
    // Three changes in one go cost one analysis.
    const before = await page.evaluate(() => WK.spectrum.follows);
    await page.evaluate(() => { document.querySelector("#edit-reverse").click(); document.querySelector("#edit-reverse").click(); document.querySelector("#undo").click(); });
    await settled();
    const after = await page.evaluate(() => WK.spectrum.follows);
    check(before - follows0 === 3 && after - before === 1, "each change followed once, a quick run of them once: " + (before - follows0) + ", " + (after - before));
    tool(["edit", "reverse", "scaled.raw", ...raw, "-o", "reversed.raw", "--raw", "f64"]);
    await compare("after reverse, reverse, undo", "reversed.raw", [], raw);
    // A failure after a change is told in the panel, not over the change's message.
    await page.fill("#scale-factor", "1e300");
    await page.fill("#scale-offset", "0");
    await page.focus("#view");
    await page.keyboard.press("g");
    await page.keyboard.press("g");
    await page.waitForFunction(() => WK.spectrum.idle && WK.spectrum.last === null, null, { timeout: 10000 });
    const where = await page.textContent("#spectrum-where");
    check(/^scaled /.test(await message()) && /^spectrum: .*is not a finite number/.test(where), "a range that is no longer finite: the panel says so, the message keeps the edit: " + where);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await settled();
    await page.fill("#scale-factor", "1");
    await page.locator("#scale-panel summary").click();
    await page.focus("#view");

    // A closed panel does nothing on a change and catches up when opened.
    await page.locator("#spectrum-panel summary").click();
    const closedFollows = await page.evaluate(() => WK.spectrum.follows);
    await page.keyboard.press("r");
    await page.waitForTimeout(300);
    check((await page.evaluate(() => WK.spectrum.follows)) === closedFollows, "a closed panel analyses nothing");
    await page.locator("#spectrum-panel summary").click();
    await settled();
    tool(["edit", "reverse", "reversed.raw", ...raw, "-o", "back.raw", "--raw", "f64"]);
    await compare("opened again after a reverse", "back.raw", [], raw);
    await page.evaluate(() => wavekit.close(wavekit.count - 1));

    // Beyond 2^20 points a change marks the figures as not current instead (Analyse redoes
    // them); at 2^20 a change is analysed again, and the time it takes is reported.
    const big = async (n) => {
      await page.fill("#equation-points", String(n));
      await page.fill("#equation-clock", "1M");
      await page.click("#new-button");
      await page.fill("#equation-text", "range(0,1)\nsin(w*1001)*0.9");
      await page.click("#equation-run");
      check(!(await page.isVisible("#equation-error")), n + " points: a tone over the first second: " + (await message()));
    };
    await big(1 << 20);
    await settled();
    speed.spectrumFollow1MMs = await page.evaluate(() => WK.spectrum.last.ms);
    check((await page.evaluate(() => WK.spectrum.last.last)) === 1 << 20, "2^20 points are followed (" + speed.spectrumFollow1MMs.toFixed(0) + " ms)");
    console.log("spectrum analysed again after a change: 4096 points " + speed.spectrumFollow4096Ms.toFixed(1) + " ms, 2^20 points " + speed.spectrumFollow1MMs.toFixed(0) + " ms");
    await big((1 << 20) + 1);
    await page.waitForTimeout(300);
    const stale = await page.evaluate(() => ({ cls: document.querySelector("#spectrum-panel").className, where: document.querySelector("#spectrum-where").textContent }));
    check(/stale/.test(stale.cls) && /press Analyse \(1,048,577 points; ranges above 1,048,576 are not analysed again on every change\)/.test(stale.where),
      "a longer waveform is marked as not current: " + stale.where);
    await page.evaluate(() => { wavekit.close(wavekit.count - 1); wavekit.close(wavekit.count - 1); });
    await page.locator("#spectrum-panel summary").click();
    await page.fill("#equation-points", "2000");
    await page.fill("#equation-clock", "2M");
    await page.fill("#equation-text", "range(0,1ms)\nsin(w*4)*0.8");
  }

  section("editor: names, keys and a phone's width");
  {
    await openFile(path.join(dir, "base.txt"));
    const named = [["button", "Insert a waveform file before the active cursor (or the selection's start, or at the end)"],
      ["button", "Multiply the selection (or everything) by the scale panel's factor and add its offset"], ["textbox", "Scale factor"], ["textbox", "Scale offset"],
      ["button", "Scale"], ["table", "Largest peaks"]];
    await page.locator("#scale-panel summary").click();
    await page.locator("#spectrum-panel summary").click();
    await page.waitForFunction(() => WK.spectrum.idle && WK.spectrum.last, null, { timeout: 10000 });
    for (const [role, name] of named) check((await page.getByRole(role, { name, exact: role !== "table" }).count()) >= 1, "a " + role + " named '" + name + "'");
    check(/\(Ctrl\+I\)$/.test(await page.getAttribute("#edit-insert", "title")) && /\(g\)$/.test(await page.getAttribute("#edit-scale", "title")), "the buttons name their keys");
    // Tab reaches the scale panel's fields and button in order.
    await page.focus("#scale-factor");
    await page.keyboard.press("Tab");
    const second = await page.evaluate(() => document.activeElement.id);
    await page.keyboard.press("Tab");
    check(second === "scale-offset" && (await page.evaluate(() => document.activeElement.id)) === "scale-run", "Tab goes factor, offset, Scale");
    await page.setViewportSize({ width: 390, height: 844 });
    await page.evaluate(() => WK.plot.setCursor("a", 3));
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#edit-insert")]);
    await chooser.setFiles(path.join(dir, "piece5M.txt"));
    await page.waitForFunction(() => document.querySelector("#insert-dialog").open);
    check((await page.getByRole("dialog", { name: "Insert a file" }).count()) === 1 && (await page.evaluate(() => document.activeElement.id)) === "insert-at",
      "the dialog is named and its point field has the focus");
    const wide = await page.evaluate(() => ({
      overflow: document.documentElement.scrollWidth - window.innerWidth,
      out: [...document.querySelectorAll("body *")].filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5 && e.offsetParent !== null).map((e) => e.id || e.tagName).slice(0, 6),
    }));
    check(wide.overflow <= 0 && wide.out.length === 0, "at 390 px the dialog, scale and spectrum panels scroll nothing sideways (" + wide.overflow + " px; " + wide.out.join(", ") + ")");
    await page.screenshot({ path: path.join(outDir, "editor-narrow-390.png"), fullPage: true });
    await page.keyboard.press("Escape");
    await page.setViewportSize({ width: 1400, height: 860 });
    await page.locator("#scale-panel summary").click();
    await page.locator("#spectrum-panel summary").click();
    await page.evaluate(() => wavekit.close(wavekit.count - 1));
  }
}
