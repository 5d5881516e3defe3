// Opening and saving files: the bytes go into the module's file system and wavio reads and writes
// them there, in the calling order a host uses (detection, size query, count query for MAGIC,
// load), as wavetool does.
"use strict";
var WK = window.WK || (window.WK = {});

WK.fileio = (function () {
  const C = WK.core;
  const K = { unknown: -1, textClock: 0, textData: 8 };

  function fail(name, what, code) {
    throw new C.PageError(name + ": " + what + " (code " + code + ")", code);
  }

  // The oscilloscope CSV export opens with a quoted "Record Length" label.
  function looksLikeScopeCsv(bytes) {
    if (bytes.length < 14 || bytes[0] !== 0x22) return false;
    const label = "record length";
    for (let i = 0; i < 13; ++i) {
      let c = bytes[i + 1];
      if (c >= 0x41 && c <= 0x5a) c += 32;
      if (c !== label.charCodeAt(i)) return false;
    }
    return true;
  }

  // Text files have no identification; a NUL byte near the start says this is not one.
  function looksBinary(bytes) {
    const n = Math.min(bytes.length, 4096);
    for (let i = 0; i < n; ++i) if (bytes[i] === 0) return true;
    return false;
  }

  // Refuses counts the file cannot hold before allocating for them (wavetool's rule).
  function checkCountFits(name, f, count, size) {
    if (count < 0) fail(name, "the point count cannot be read from the header", 4);
    if (f.bytesPerPoint === 0) return;
    const room = size < f.headerBytes ? 0 : Math.floor((size - f.headerBytes) / f.bytesPerPoint) + 1;
    if (count > room)
      fail(name, "the header promises " + count + " points but the file holds " + size + " bytes", 3);
  }

  // options: { csvLayout (0: not unless detected), csvMarkers, csvSkip, csvFirstColumn, inBits }
  // Returns { wave, source }; throws PageError with the library's code and meaning.
  function load(name, bytes, options = {}) {
    const o = Object.assign({ csvLayout: 0, csvMarkers: 0, csvSkip: 0, csvFirstColumn: 0, inBits: 0 }, options);
    const path = C.inPath(name);
    C.writeFile(path, bytes);
    try {
      return C.withString(path, (p) => loadAt(name, p, bytes, o));
    } finally {
      C.removeFile(path);
    }
  }

  function loadAt(name, p, bytes, o) {
    const M = C.M;
    const k = C.int32Out((out) => M._arbCheckFileFormat(p, out));
    if (k.rc !== 0) fail(name, C.wavioMessage(k.rc, C.Call.Load), k.rc);
    const kind = k.value;

    if (o.csvLayout !== 0) return loadCsv(name, p, o, o.csvLayout, kind);
    if (kind === K.unknown && looksLikeScopeCsv(bytes)) return loadCsv(name, p, o, 2, kind);

    let type = -1, count = -1, rc = 0;
    C.scratch(8, (q) => {
      M.HEAP32[q >> 2] = -1;
      M.HEAP32[(q + 4) >> 2] = -1;
      rc = M._arbLoadWfmDataSize(q, p, q + 4);
      type = M.HEAP32[q >> 2];
      count = M.HEAP32[(q + 4) >> 2];
    });
    if (rc !== 0) fail(name, C.wavioMessage(rc, C.Call.Load), rc);
    if (type < 0) fail(name, "not a waveform file of any known format", 11);

    let f = null, skip = 0;
    if (type === 0 && kind === K.unknown && looksBinary(bytes))
      fail(name, "not a waveform file of any known format", 11);
    if (type === 0) {
      f = C.format(kind === K.textData ? "text-data" : "text");
      skip = kind === K.textClock || kind === K.textData ? 2 : 0;
      if (o.inBits !== 0) f = C.format("int");
    } else {
      for (const r of C.kFormats) if (r.loadType === type && r.kind !== K.textData) f = r;
      if (!f) fail(name, "unsupported load type " + type, 10);
    }
    const source = { format: f.name, kind, loadType: f.loadType, sizeType: type, sizeCount: count, csvLayout: 0, name };

    return C.scratch(16 + 16, (info) => {
      C.writeInfo(info, count, 1.0e8, o.inBits);
      if (f.countType !== C.kNoCode) {
        // MAGIC files: the count-and-clock load gives the count the sample load will use.
        rc = C.scratch(16, (d) => M._arbLoadWfmData(f.countType, p, info, d, d + 8, d + 12, 0));
        if (rc !== 0) fail(name, C.wavioMessage(rc, C.Call.Load), rc);
        count = C.readInfo(info).pointCount;
      }
      checkCountFits(name, f, count, bytes.length);
      C.checkCount(count);
      const h = new C.HeapWave(count);
      try {
        C.writeInfo(info, count, 1.0e8, o.inBits);
        rc = M._arbLoadWfmData(f.loadType, p, info, h.samples, h.m1, h.m2, skip);
        if (rc !== 0) fail(name, C.wavioMessage(rc, C.Call.Load), rc);
        const after = C.readInfo(info);
        // The oscilloscope binary load writes its own count; it never exceeds the size query's.
        const n = after.pointCount >= 0 && after.pointCount < count ? after.pointCount : count;
        const wave = h.take(n);
        wave.clock = after.clock;
        wave.stats = h.stats(n);
        return { wave, source };
      } finally {
        h.free();
      }
    });
  }

  function loadCsv(name, p, o, layout, kind) {
    const M = C.M;
    return C.scratch(32, (q) => {
      const info = q, lay = q + 16;
      M.HEAP32[lay >> 2] = layout;
      C.writeInfo(info, -1, 1.0e8, 0);
      let rc = M._arbLoadCSVDataSize(lay, p, info, o.csvMarkers, o.csvSkip, o.csvFirstColumn);
      if (rc !== 0) fail(name, C.wavioMessage(rc, C.Call.Csv), rc);
      const count = C.readInfo(info).pointCount;
      if (count < 0) fail(name, "the file has fewer lines than the lines to skip", 3);
      C.checkCount(count);
      const h = new C.HeapWave(count);
      try {
        C.writeInfo(info, count, 1.0e8, 0);
        rc = M._arbLoadCSVData(layout, p, info, h.samples, h.m1, h.m2, o.csvMarkers, o.csvSkip, o.csvFirstColumn);
        if (rc !== 0) fail(name, C.wavioMessage(rc, C.Call.Csv), rc);
        const wave = h.take();
        wave.clock = C.readInfo(info).clock;
        wave.stats = h.stats();
        return { wave, source: { format: "csv", kind, loadType: C.kNoCode, sizeType: C.kNoCode, sizeCount: count, csvLayout: layout, name } };
      } finally {
        h.free();
      }
    });
  }

  // Saves through the format's writer; returns the bytes. options: { bits, valueA, valueB }.
  // A library refusal throws PageError; warnings (markers the fg format drops) go to warn.
  function save(wave, formatName, options = {}, warn = () => {}) {
    const M = C.M;
    const f = C.format(formatName);
    if (!f || !f.save) throw new C.PageError("'" + formatName + "' is not a writable format", 10);
    const o = Object.assign({ bits: 14, valueA: 5.0, valueB: 0.0 }, options);
    const n = wave.samples.length;
    if (f.save === "dispatch" && f.bytesPerPoint > 0 && n * f.bytesPerPoint > C.kMagicMaxBytes)
      throw new C.PageError(f.name + " holds at most " + Math.floor(C.kMagicMaxBytes / f.bytesPerPoint) + " points, not " + n, 0);
    if (f.save === "fg" && wave.marker1.some((m) => m !== 0))
      warn("the fg format keeps no markers and no clock");
    const path = "/out/wave" + f.ext;
    const h = C.HeapWave.from(wave);
    try {
      return C.withString(path, (p) => C.scratch(16, (info) => {
        C.writeInfo(info, n, wave.clock, o.bits);
        let rc = 0, call = C.Call.Save;
        if (f.save === "dispatch") {
          rc = M._arbSaveWfmData(f.saveType, p, info, h.samples, h.m1, h.m2);
        } else if (f.save === "fg") {
          const codes = C.alloc(n * 2);
          try { rc = M._arbSave7100WfmData(p, info, h.samples, codes); } finally { M._free(codes); }
          call = C.Call.InstrumentSave;
        } else {
          rc = M._arbSave6200WfmData(o.valueA, o.valueB, p, info, h.samples, h.m1, h.m2);
          call = C.Call.InstrumentSave;
        }
        if (rc !== 0)
          throw new C.PageError("cannot save as " + f.name + ": " + C.wavioMessage(rc, call) + " (code " + rc + ")", rc);
        return C.readFile(path);
      }));
    } finally {
      h.free();
      C.removeFile(path);
    }
  }

  // Offers bytes as a download.
  function download(bytes, fileName) {
    const blob = new Blob([bytes], { type: "application/octet-stream" });
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = fileName;
    a.id = "save-link";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  return { load, save, download };
})();
