// The libraries in the page: the WebAssembly module, its heap, and one JavaScript function per
// library call the panels need. Every format, equation and shape is the library's; this file only
// moves arrays in and out of the module's memory and records in the packed layouts.
"use strict";
var WK = window.WK || (window.WK = {});

WK.core = (function () {
  let M = null; // the emscripten module

  // The page's memory budget: what the module could allocate at start (probed then; its memory
  // grows on demand up to what the browser gives it). Every open waveform and every undo step
  // counts against it, 16 bytes a point (samples 8, two markers 4 + 4).
  let budgetBytes = 1024 * 1024 * 1024, probedBytes = budgetBytes;
  const kBytesPerPoint = 16;
  const kNoCode = -1000;

  // The formats as wavetool names them (see tools/wavetool/src/waveform.cpp), with the file
  // name extensions the project uses. save: "dispatch" (arbSaveWfmData saveType), "fg", "legacy".
  const kFormats = [
    { name: "text", description: "plain text, floating-point samples (#CLOCK)", kind: 0, loadType: 0, countType: kNoCode, skip: 2, save: "dispatch", saveType: 0, headerBytes: 0, bytesPerPoint: 0, ext: ".txt" },
    { name: "int", description: "plain text, integer codes of the chosen bits", kind: kNoCode, loadType: 1, countType: kNoCode, skip: 2, save: "dispatch", saveType: 1, headerBytes: 0, bytesPerPoint: 0, ext: ".int" },
    { name: "magic1000", description: "MAGIC 1000 binary, 32-bit float samples", kind: 1, loadType: 2, countType: 102, skip: 0, save: "dispatch", saveType: 2, headerBytes: 12, bytesPerPoint: 5, ext: ".m1000" },
    { name: "magic2000", description: "MAGIC 2000 binary, 10-bit codes", kind: 2, loadType: 3, countType: 103, skip: 0, save: "dispatch", saveType: 3, headerBytes: 12, bytesPerPoint: 2, ext: ".m2000" },
    { name: "magic2003", description: "MAGIC 2003 binary, 16-bit codes", kind: 3, loadType: 5, countType: 105, skip: 0, save: "dispatch", saveType: 5, headerBytes: 12, bytesPerPoint: 3, ext: ".m2003" },
    { name: "fg", description: "function-generator format (QORVSG7100)", kind: 9, loadType: 9, countType: kNoCode, skip: 0, save: "fg", saveType: kNoCode, headerBytes: 512, bytesPerPoint: 2, ext: ".fg" },
    { name: "legacy", description: "legacy 12-bit format (header word 20201)", kind: 6, loadType: 6, countType: kNoCode, skip: 0, save: "legacy", saveType: kNoCode, headerBytes: 102, bytesPerPoint: 2, ext: ".wfm" },
    { name: "scope-wfm", description: "oscilloscope binary record (:WFM#001/:WFM#002)", kind: 7, loadType: 7, countType: kNoCode, skip: 0, save: null, saveType: kNoCode, headerBytes: 0, bytesPerPoint: 1 },
    { name: "scope-pre", description: "oscilloscope preamble-and-curve record (:WFMPRE)", kind: 10, loadType: 10, countType: kNoCode, skip: 0, save: null, saveType: kNoCode, headerBytes: 0, bytesPerPoint: 1 },
    { name: "text-data", description: "text file beginning with Data (counted as text)", kind: 8, loadType: 0, countType: kNoCode, skip: 2, save: null, saveType: kNoCode, headerBytes: 0, bytesPerPoint: 0 },
    { name: "csv", description: "oscilloscope CSV (read with the CSV import's layout)", kind: kNoCode, loadType: kNoCode, countType: kNoCode, skip: 0, save: null, saveType: kNoCode, headerBytes: 0, bytesPerPoint: 0 },
  ];
  const format = (name) => kFormats.find((f) => f.name === name);

  // A MAGIC block header has one digit for the length of the byte count.
  const kMagicMaxBytes = 999999999;

  // wavetool's WavioCall: which sentence a wavio code gets.
  const Call = { Load: 0, Save: 1, InstrumentSave: 2, Csv: 3 };

  class PageError extends Error {
    constructor(message, code, messages = []) {
      super(message);
      this.code = code;
      this.messages = messages; // warnings the tool's code gave before it refused
    }
  }

  async function init() {
    M = await createWavekitModule({
      print: (t) => console.log(t),
      printErr: (t) => console.warn(t),
    });
    M.FS.mkdir("/in");
    M.FS.mkdir("/out");
    M._wk_init();
    budgetBytes = probedBytes = M._wk_probe_memory();
    // wavio's one message ("Error: Data Write") goes to the page's message line.
    const handler = M.addFunction((text, caption) => {
      WK.core.onLibraryMessage(M.UTF8ToString(caption) + ": " + M.UTF8ToString(text));
    }, "vii");
    M._arbSetMessageBoxHandler(handler);
    return M;
  }

  // ---- memory

  function alloc(bytes) {
    const p = M._malloc(Math.max(8, bytes));
    if (!p) throw new PageError("the browser cannot give the page " + Math.round(bytes / 1048576) + " MB more memory", 0);
    return p;
  }

  // Runs fn with a scratch area; frees it whatever happens.
  function scratch(bytes, fn) {
    const p = alloc(bytes);
    try { return fn(p); } finally { M._free(p); }
  }

  function cString(s) {
    const n = M.lengthBytesUTF8(s) + 1;
    const p = alloc(n);
    M.stringToUTF8(s, p, n);
    return p;
  }

  function withString(s, fn) {
    const p = cString(s);
    try { return fn(p); } finally { M._free(p); }
  }

  // A waveform's three arrays in the module's memory.
  class HeapWave {
    constructor(n) {
      checkCount(n);
      this.n = n;
      this.samples = 0; this.m1 = 0; this.m2 = 0;
      try {
        this.samples = alloc(n * 8);
        this.m1 = alloc(n * 4);
        this.m2 = alloc(n * 4);
      } catch (e) { this.free(); throw e; }
      M.HEAPF64.fill(0, this.samples >> 3, (this.samples >> 3) + n);
      M.HEAP32.fill(0, this.m1 >> 2, (this.m1 >> 2) + n);
      M.HEAP32.fill(0, this.m2 >> 2, (this.m2 >> 2) + n);
    }
    static from(wave) {
      const h = new HeapWave(wave.samples.length);
      h.put(wave);
      return h;
    }
    put(wave) {
      M.HEAPF64.set(wave.samples, this.samples >> 3);
      M.HEAP32.set(wave.marker1, this.m1 >> 2);
      M.HEAP32.set(wave.marker2, this.m2 >> 2);
    }
    // Copies of the first n points, out of the module's memory.
    take(n = this.n) {
      return {
        samples: M.HEAPF64.slice(this.samples >> 3, (this.samples >> 3) + n),
        marker1: M.HEAP32.slice(this.m1 >> 2, (this.m1 >> 2) + n),
        marker2: M.HEAP32.slice(this.m2 >> 2, (this.m2 >> 2) + n),
      };
    }
    stats(n = this.n) { return stats(this.samples, this.m1, this.m2, n); }
    free() {
      for (const p of [this.samples, this.m1, this.m2]) if (p) M._free(p);
      this.samples = this.m1 = this.m2 = 0;
    }
  }

  const maxPoints = () => Math.floor(budgetBytes / kBytesPerPoint);
  function checkCount(n) {
    if (!(n >= 0) || n > maxPoints())
      throw new PageError(n.toLocaleString("en") + " points cannot fit the page's memory (it holds at most " +
        maxPoints().toLocaleString("en") + ")", 0);
  }

  // A C string of the module as text for the page: valid UTF-8 as it is, bytes that are not
  // (a binary file's line quoted in a message) and control characters as \xNN, so a message
  // shows what the file holds instead of replacement marks.
  function cText(ptr) {
    const b = M.HEAPU8;
    let out = "";
    const hex = (x) => "\\x" + x.toString(16).padStart(2, "0");
    let i = ptr;
    while (b[i] !== 0) {
      const c = b[i];
      if (c < 0x80) {
        out += c < 32 && c !== 10 && c !== 9 || c === 127 ? hex(c) : String.fromCharCode(c);
        ++i;
        continue;
      }
      const len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      let cp = len === 2 ? c & 0x1f : len === 3 ? c & 0x0f : c & 0x07, ok = len > 0;
      for (let k = 1; ok && k < len; ++k) {
        const d = b[i + k];
        if ((d & 0xc0) !== 0x80) ok = false; else cp = (cp << 6) | (d & 0x3f);
      }
      // Overlong forms, surrogates and code points past U+10FFFF are not text.
      if (ok && ((len === 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len === 4 && (cp < 0x10000 || cp > 0x10ffff)))) ok = false;
      if (!ok) { out += hex(c); ++i; continue; }
      out += String.fromCodePoint(cp);
      i += len;
    }
    return out;
  }

  // ---- host helpers (wavetool's own code, compiled in)

  function stats(samplesPtr, m1Ptr, m2Ptr, n) {
    return scratch(64, (out) => {
      M._wk_stats(samplesPtr, m1Ptr, m2Ptr, n, out);
      const f = M.HEAPF64.subarray(out >> 3, (out >> 3) + 8);
      return { points: f[0], nonFinite: f[1], minimum: f[2], maximum: f[3], mean: f[4], rms: f[5], marker1Set: f[6], marker2Set: f[7] };
    });
  }

  function formatNumber(v) {
    return scratch(64, (out) => { M._wk_format_number(v, out, 64); return M.UTF8ToString(out); });
  }

  function formatSi(v, unit) {
    return withString(unit, (u) => scratch(96, (out) => { M._wk_format_si(v, u, out, 96); return M.UTF8ToString(out); }));
  }

  const Units = { None: 0, Hz: 1, Degrees: 2, Percent: 3, Time: 4 };

  // "10k", "2.5us", "8sa": { value, inSamples } or null.
  function parseScaled(text, units = Units.None) {
    return withString(String(text).trim(), (t) => scratch(16, (out) => {
      if (!M._wk_parse_scaled(t, units, out, out + 8)) return null;
      return { value: M.HEAPF64[out >> 3], inSamples: M.HEAP32[(out + 8) >> 2] !== 0 };
    }));
  }

  function wavioMessage(code, call) {
    return scratch(256, (out) => { M._wk_wavio_message(code, call, out, 256); return M.UTF8ToString(out); });
  }

  function exprgenMessage(code) {
    return scratch(256, (out) => { M._wk_exprgen_message(code, out, 256); return M.UTF8ToString(out); });
  }

  // ---- records

  // WfmInfo, packed: int32 pointCount, double clock, int32 sampleBits (16 bytes).
  function writeInfo(p, count, clock, bits) {
    const v = new DataView(M.HEAPU8.buffer, p, 16);
    v.setInt32(0, count, true);
    v.setFloat64(4, clock, true);
    v.setInt32(12, bits, true);
  }
  function readInfo(p) {
    const v = new DataView(M.HEAPU8.buffer, p, 16);
    return { pointCount: v.getInt32(0, true), clock: v.getFloat64(4, true), sampleBits: v.getInt32(12, true) };
  }

  // WfmSegment, packed: int32 mode, double amplitude, double offset, int32 start, end, total.
  function writeSegment(p, seg) {
    const v = new DataView(M.HEAPU8.buffer, p, 32);
    v.setInt32(0, seg.mode, true);
    v.setFloat64(4, seg.amplitude, true);
    v.setFloat64(12, seg.offset, true);
    v.setInt32(20, seg.startIndex, true);
    v.setInt32(24, seg.endIndex, true);
    v.setInt32(28, seg.totalLength, true);
  }

  // A naturally aligned parameter block: fields as [kind, value] with kind "d" or "i".
  function writeParams(p, fields) {
    const v = new DataView(M.HEAPU8.buffer, p, 64);
    let off = 0;
    for (const [kind, value] of fields) {
      if (kind === "d") {
        off = (off + 7) & ~7;
        v.setFloat64(off, value, true);
        off += 8;
      } else {
        v.setInt32(off, value, true);
        off += 4;
      }
    }
  }

  // ---- files in the module's file system

  // A file name the module's file system takes as it is, so that the tool's messages name the
  // file as the user did ("-" would be standard input to the tool's code).
  function fileName(name) {
    name = String(name);
    if (name && name !== "-" && name !== "." && name !== ".." && !/[\/\0]/.test(name) && name.length <= 200) return name;
    return (name.replace(/[^A-Za-z0-9._-]/g, "_").replace(/^[.-]+/, "").slice(-80)) || "file";
  }

  // Runs fn(dir) with a fresh folder of the module's file system as the current folder (so the
  // tool's code reads and writes plain names there); the folder goes afterwards.
  let folderSerial = 0;
  function inFolder(root, fn) {
    const dir = root + "/" + (++folderSerial);
    M.FS.mkdir(dir);
    M.FS.chdir(dir);
    try {
      return fn(dir);
    } finally {
      M.FS.chdir("/");
      for (const f of M.FS.readdir(dir)) if (f !== "." && f !== "..") removeFile(dir + "/" + f);
      try { M.FS.rmdir(dir); } catch (e) { /* something the tool left: harmless in memory */ }
    }
  }

  // The warnings and notes the tool's code gave during the last call: [{ warning, text }].
  function toolMessages() {
    const t = cText(M._wk_messages());
    return t.split("\n").filter((l) => l).map((l) => ({ warning: l[0] === "W", text: l.slice(2) }));
  }
  const toolError = () => cText(M._wk_error());

  // The tool's readers of its point count, clock and segment index options, for the page's
  // fields of those names: the value, or a PageError in the tool's words.
  function toolRead(fn, ...args) {
    return scratch(8, (out) => {
      const rc = fn(...args, out);
      if (rc !== 0) throw new PageError(toolError().replace(/^--/, ""), rc);
      return M.HEAPF64[out >> 3];
    });
  }
  const readPoints = (text) => withString(String(text).trim(), (t) => toolRead(M._wk_read_points, t));
  const readClock = (text) => withString(String(text).trim(), (t) => toolRead(M._wk_read_clock, t));
  // wavetool edit insert's --at: an index 0..count or a time on the record's axis (origin, s).
  const readPoint = (text, count, clock, origin) => withString(String(text).trim(), (t) => toolRead(M._wk_read_point, t, count, clock, origin));
  const readIndex = (name, text, fallback, lo, hi) =>
    withString(name, (n) => withString(String(text === undefined ? "" : text).trim(), (t) => toolRead(M._wk_read_index, n, t, fallback, lo, hi)));

  // The tool's notes on '^' in an equation text (it binds like '*').
  function equationNotes(text) {
    return withString(text, (t) => M.UTF8ToString(M._wk_equation_notes(t))).split("\n").filter((l) => l);
  }
  // After a failed equation: the tool's message with the line and a caret under the token, and
  // the place { error, line, column, length }.
  function equationError(text) {
    return withString(text, (t) => scratch(16, (p) => {
      const message = M.UTF8ToString(M._wk_equation_error(t, p));
      const v = M.HEAP32.subarray(p >> 2, (p >> 2) + 4);
      return { message, error: v[0], line: v[1], column: v[2], length: v[3] };
    }));
  }
  const freshSeed = () => M._wk_fresh_seed() >>> 0;
  // The tool's memory check before a new waveform of points is made for what.
  function checkMemory(points, what) {
    withString(what, (w) => { if (M._wk_check_memory(points, w) !== 0) throw new PageError(toolError(), 2); });
  }

  // The file system takes the page's bytes as they are (no copy); they are only read there.
  function writeFile(path, bytes) { M.FS.writeFile(path, bytes, { canOwn: true }); }
  function readFile(path) { return M.FS.readFile(path); }
  function removeFile(path) { try { M.FS.unlink(path); } catch (e) { /* not there */ } }

  function int32Out(fn) {
    return scratch(8, (p) => {
      M.HEAP32[p >> 2] = -1;
      const rc = fn(p);
      return { rc, value: M.HEAP32[p >> 2] };
    });
  }

  return {
    init, kFormats, format, kNoCode, kMagicMaxBytes, Call, PageError, Units, kBytesPerPoint,
    get M() { return M; },
    get budgetBytes() { return budgetBytes; },
    // Scripts and tests may hold the page to a smaller budget than the module's.
    setBudget: (bytes) => { budgetBytes = bytes === null ? probedBytes : Math.min(bytes, probedBytes); },
    get maxPoints() { return maxPoints(); },
    cText,
    alloc, scratch, withString, HeapWave, checkCount,
    stats, formatNumber, formatSi, parseScaled, wavioMessage, exprgenMessage,
    writeInfo, readInfo, writeSegment, writeParams,
    readPoints, readClock, readIndex, readPoint, checkMemory, equationNotes, equationError, freshSeed,
    fileName, inFolder, toolMessages, toolError, writeFile, readFile, removeFile, int32Out,
    onLibraryMessage: (text) => console.info(text),
  };
})();
