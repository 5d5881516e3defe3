// Opening and saving files: the bytes go into the module's file system, and wavetool's own loader
// and saver (compiled into the module) read and write them there through wavio, in the calling
// order a host uses, with the tool's checks and messages.
"use strict";
var WK = window.WK || (window.WK = {});

WK.fileio = (function () {
  const C = WK.core;

  // options: { csvLayout (0: not unless detected), csvMarkers, csvSkip, csvSkipGiven,
  // csvFirstColumn, inBits }. The file goes into the module's file system under its own name and
  // wavetool's loader reads it: detection and the host calling order, the checks of text and CSV
  // files, the clock from a "#CLOCK" line or a preamble's XIN, counts the file or the page cannot
  // hold refused before anything is allocated. Returns { wave, source, messages }; throws
  // PageError with the tool's message.
  function load(name, bytes, options = {}) {
    const M = C.M;
    const o = Object.assign({ csvLayout: 0, csvMarkers: 0, csvSkip: 0, csvSkipGiven: false, csvFirstColumn: 0, inBits: 0 }, options);
    const file = C.fileName(name);
    return C.inFolder("/in", (dir) => {
      C.writeFile(dir + "/" + file, bytes);
      return C.withString(file, (p) => C.scratch(8 * 8, (out) => {
        try {
          const rc = M._wk_load(p, o.csvLayout, o.csvMarkers, o.csvSkip, o.csvSkipGiven ? 1 : 0, o.csvFirstColumn, o.inBits, out);
          const messages = C.toolMessages();
          if (rc !== 0) throw new C.PageError(C.toolError(), rc, messages);
          const f = M.HEAPF64.slice(out >> 3, (out >> 3) + 8);
          const n = f[0];
          const sp = M._wk_wave_samples(), m1 = M._wk_wave_marker1(), m2 = M._wk_wave_marker2();
          const wave = {
            samples: M.HEAPF64.slice(sp >> 3, (sp >> 3) + n),
            marker1: M.HEAP32.slice(m1 >> 2, (m1 >> 2) + n),
            marker2: M.HEAP32.slice(m2 >> 2, (m2 >> 2) + n),
            clock: f[1],
          };
          wave.stats = C.stats(sp, m1, m2, n);
          const source = {
            format: M.UTF8ToString(M._wk_wave_format()), kind: f[2], loadType: f[3], sizeType: f[4], sizeCount: f[5],
            csvLayout: f[6], clockSource: M.UTF8ToString(M._wk_wave_clock_source()), name,
            // The time of sample 0 on the record's own axis (a capture starts before its trigger).
            origin: f[7], originSource: M.UTF8ToString(M._wk_wave_origin_source()),
          };
          return { wave, source, messages };
        } finally {
          M._wk_wave_release();
        }
      }));
    });
  }

  // Saves with wavetool's saver under fileName; returns { bytes, messages }. options: { bits,
  // valueA, valueB, clip, fileName }. Samples a format cannot hold are clipped to -1..+1 (NaN to
  // 0) first unless clip is false, and the tool's warnings say so, as they say which markers a
  // format drops or merges. A refusal throws PageError with the tool's message.
  function save(wave, formatName, options = {}) {
    const M = C.M;
    const f = C.format(formatName);
    if (!f || !f.save) throw new C.PageError("'" + formatName + "' is not a writable format", 1);
    const o = Object.assign({ bits: 14, valueA: 5.0, valueB: 0.0, clip: true, fileName: "wave" + f.ext }, options);
    const file = C.fileName(o.fileName);
    const n = wave.samples.length;
    // One copy in the module: the page's arrays go straight into the saver's waveform.
    if (!M._wk_save_buffers(n)) throw new C.PageError("the browser cannot give the page " + Math.round(n * C.kBytesPerPoint / 1048576) + " MB more memory to save " + n.toLocaleString("en") + " points", 0);
    try {
      M.HEAPF64.set(wave.samples, M._wk_save_samples() >> 3);
      M.HEAP32.set(wave.marker1, M._wk_save_marker1() >> 2);
      M.HEAP32.set(wave.marker2, M._wk_save_marker2() >> 2);
      return C.inFolder("/out", (dir) => C.withString(file, (p) => C.withString(f.name, (fp) => {
        const rc = M._wk_save(p, fp, o.bits, o.valueA, o.valueB, o.clip ? 1 : 0, wave.clock);
        const messages = C.toolMessages();
        if (rc !== 0) throw new C.PageError(C.toolError(), rc, messages);
        return { bytes: C.readFile(dir + "/" + file), messages };
      })));
    } finally {
      M._wk_save_buffers(0); // frees them whether or not the save ran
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
