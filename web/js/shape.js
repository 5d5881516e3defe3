// The shape panel: every shape of shapegen with its parameters in everyday units (seconds or
// samples, Hz, degrees, percent), turned into the library's parameter blocks the way wavetool's
// shape verb does.
"use strict";
var WK = window.WK || (window.WK = {});

WK.shape = (function () {
  const C = WK.core;
  const U = () => C.Units;

  // Parameter fields: id suffix, label, default text, units, help.
  const kParams = {
    cycles: ["cycles", "1", "None", "periods (or blocks) across the segment"],
    phase: ["phase", "0", "Degrees", "start phase, degrees"],
    duty: ["duty", "50%", "Percent", "percent of the time the edges leave free"],
    rise: ["rise", "0", "Time", "10-90 % rise time: seconds (10ns) or samples (8sa)"],
    fall: ["fall", "0", "Time", "10-90 % fall time"],
    "rise-shape": ["rise shape", ["linear", "sine"], null, "rising edge"],
    "fall-shape": ["fall shape", ["linear", "sine"], null, "falling edge"],
    width: ["width", "", "Time", "between the 50 % points (default half a period)"],
    delay: ["delay", "0", "Time", "base-level time before each rising edge"],
    polarity: ["polarity", ["up", "down"], null, "up from the low level or down from the high level"],
    "zero-crossings": ["zero crossings", "4", "None", "each side of the main lobe"],
    "time-constant": ["time constant", "", "Time", "default a fifth of a block"],
    centre: ["centre", "", "Time", "peak position term; one block puts the peak mid-block (default)"],
    "half-width": ["half width", "", "Time", "half width at half maximum (default a tenth of a block)"],
    "start-freq": ["start", "1k", "Hz", "first tone / start frequency, Hz"],
    "stop-freq": ["stop", "5k", "Hz", "upper limit / stop frequency, Hz"],
    "step-freq": ["step", "1k", "Hz", "tone spacing, Hz"],
    "sweep-time": ["sweep time", "", "Time", "duration from index 0 (default: the whole array)"],
    "noise-type": ["type", ["white", "pink"], null, "white or pink"],
    seed: ["seed", "", "None", "fixed seed for reproducible noise (empty: the calendar time)"],
  };

  // name, default amplitude, parameters (as wavetool's shape verb has them)
  const kShapes = [
    ["sine", 2, "cycles phase"],
    ["triangle", 2, "cycles phase"],
    ["dc", 1, "cycles phase"],
    ["square", 2, "cycles phase duty rise fall rise-shape fall-shape"],
    ["pulse", 2, "cycles phase width rise fall delay polarity rise-shape fall-shape"],
    ["sinc", 2, "cycles zero-crossings"],
    ["exp-rise", 1, "cycles time-constant"],
    ["exp-decay", 1, "cycles time-constant"],
    ["lorentz", 2, "cycles centre half-width"],
    ["multitone", 2, "start-freq stop-freq step-freq"],
    ["sweep", 2, "start-freq stop-freq sweep-time"],
    ["noise", 2, "noise-type seed"],
  ].map(([name, amp, params]) => ({ name, amp, params: params.split(" ") }));

  class ParamError extends Error {}
  const refuse = (m) => { throw new ParamError(m); };

  // Reads p (an object of texts by parameter name) as the library's numbers.
  function reader(p, clock) {
    const has = (k) => p[k] !== undefined && String(p[k]).trim() !== "";
    const num = (k, fallback, units = "None") => {
      if (!has(k)) return fallback;
      const r = C.parseScaled(p[k], U()[units]);
      if (!r) refuse(k + ": '" + p[k] + "' is not a number");
      return r.value;
    };
    const time = (k, fallback) => {
      if (!has(k)) return fallback;
      const r = C.parseScaled(p[k], U().Time);
      if (!r) refuse(k + ": '" + p[k] + "' is not a time (seconds such as 10ns or 1e-6, or samples such as 8sa)");
      return r.inSamples ? r.value : r.value * clock;
    };
    const whole = (k, fallback, lo, hi) => {
      if (!has(k)) return fallback;
      const r = C.parseScaled(p[k]);
      if (!r || r.value !== Math.floor(r.value)) refuse(k + ": '" + p[k] + "' is not a whole number");
      if (r.value < lo || r.value > hi) refuse(k + ": " + p[k] + " is outside " + lo + ".." + hi);
      return r.value;
    };
    const choice = (k, names) => {
      if (!has(k)) return 0;
      const i = names.indexOf(String(p[k]));
      if (i < 0) refuse(k + ": unknown value '" + p[k] + "' (choose from " + names.join(", ") + ")");
      return i;
    };
    return { has, num, time, whole, choice };
  }

  const roundHalfUp = (x) => Math.floor(x + 0.5);
  const i32 = (x) => Math.trunc(x) | 0;

  // Lays shape `name` into wave. spec: { mode (0, 2, 3), amplitude, offset, start, end, points
  // (insert: points to insert), params: { name: text } }. Returns { wave, rc }.
  function make(name, wave, spec) {
    const M = C.M;
    const kind = kShapes.find((k) => k.name === name);
    if (!kind) refuse("unknown kind '" + name + "'");
    const params = spec.params || {};
    for (const k of Object.keys(params))
      if (String(params[k]).trim() !== "" && !kind.params.includes(k))
        refuse(name + ": " + k + " does not apply (its parameters: " + kind.params.join(" ") + ")");
    const clock = wave.clock;
    const mode = spec.mode || 0;
    const length = wave.samples.length;
    const r0 = reader(spec, clock);
    let start, end, total, base = wave;
    if (mode === 3) {
      const points = r0.whole("points", NaN, 1, 2147483647);
      if (!(points >= 1)) refuse("insert needs the number of points to insert");
      start = r0.whole("start", length, 0, length);
      total = length + points;
      if (total > 2147483647) refuse("the result would exceed 2147483647 points");
      end = start + points - 1;
      C.checkCount(total);
      // Room at the end for the samples; the library moves the tail up from start. The markers
      // get their zeros at the insertion point.
      const s = new Float64Array(total);
      s.set(wave.samples);
      const m1 = new Int32Array(total), m2 = new Int32Array(total);
      m1.set(wave.marker1.subarray(0, start)); m1.set(wave.marker1.subarray(start), start + points);
      m2.set(wave.marker2.subarray(0, start)); m2.set(wave.marker2.subarray(start), start + points);
      base = { samples: s, marker1: m1, marker2: m2, clock };
    } else {
      if (length === 0) refuse("the waveform has no points");
      total = length;
      start = r0.whole("start", 0, 0, length - 1);
      end = r0.whole("end", length - 1, start, length - 1);
    }
    const n = end - start + 1;
    const seg = { mode, amplitude: r0.num("amplitude", kind.amp), offset: r0.num("offset", 0), startIndex: start, endIndex: end, totalLength: total };

    const r = reader(params, clock);
    const cycles = r.num("cycles", 1);
    const phase = r.num("phase", 0, "Degrees");
    const edge = (k) => r.choice(k, ["linear", "sine"]);
    const requirePeriod = () => {
      if (!(cycles > 0) || roundHalfUp(n / cycles) < 1) refuse(name + ": cycles must be above 0 and at most twice the segment length");
    };
    const blockSamples = () => {
      if (!(cycles > 0) || Math.trunc(n / cycles) < 1) refuse(name + ": cycles must be above 0 and at most the segment length");
      return i32(n / cycles);
    };
    const checkClock = () => { if (!(clock > 0)) refuse("the clock must be above 0 Hz"); };

    let call, fields, withClock = false, seed = null;
    switch (name) {
      case "sine": case "triangle": case "dc":
        call = { sine: "_arbMakeWfmSine", triangle: "_arbMakeWfmTriangle", dc: "_arbMakeWfmDC" }[name];
        fields = [["d", cycles], ["d", phase]];
        break;
      case "square":
        requirePeriod();
        call = "_arbMakeWfmSquare";
        fields = [["d", cycles], ["d", phase], ["d", r.num("duty", 50, "Percent")], ["d", r.time("rise", 0)], ["d", r.time("fall", 0)],
          ["i", edge("rise-shape")], ["i", edge("fall-shape")]];
        break;
      case "pulse": {
        requirePeriod();
        const delay = r.time("delay", 0);
        if (Math.abs(delay) > 2147483647) refuse("delay: too long");
        call = "_arbMakeWfmPulse";
        fields = [["d", cycles], ["d", phase], ["d", r.time("width", Math.floor(n / cycles) / 2)], ["d", r.time("rise", 0)], ["d", r.time("fall", 0)],
          ["i", roundHalfUp(delay)], ["i", r.choice("polarity", ["up", "down"])], ["i", edge("rise-shape")], ["i", edge("fall-shape")]];
        break;
      }
      case "sinc":
        blockSamples();
        call = "_arbMakeWfmSinc";
        fields = [["d", cycles], ["d", 0], ["i", r.whole("zero-crossings", 4, 0, 1000000)]];
        break;
      case "exp-rise": case "exp-decay": {
        // The library's time unit is one block of trunc(n / cycles) samples: a sample lasts
        // dt = 1 / (m * (1 / cycles)) units, computed as it does.
        const m = i32(n * (1.0 / cycles));
        if (!(cycles > 0) || m < 1) refuse(name + ": cycles must be above 0 and at most the segment length");
        const dt = 1.0 / (m * (1.0 / cycles));
        let tc = 0.2;
        if (r.has("time-constant")) {
          const tau = r.time("time-constant", 0);
          if (!(tau > 0)) refuse("time-constant: must be above 0");
          tc = tau * dt;
        }
        call = name === "exp-rise" ? "_arbMakeWfmExpRise" : "_arbMakeWfmExpDecay";
        fields = [["d", cycles], ["d", 0], ["d", tc]];
        break;
      }
      case "lorentz": {
        checkClock();
        const m = blockSamples();
        call = "_arbMakeWfmLorentz";
        withClock = true;
        fields = [["d", cycles], ["d", 0], ["d", r.time("centre", m) / clock], ["d", r.time("half-width", m / 10.0) / clock]];
        break;
      }
      case "multitone": {
        checkClock();
        const f = [r.num("start-freq", 1e3, "Hz"), r.num("stop-freq", 5e3, "Hz"), r.num("step-freq", 1e3, "Hz")];
        if (!(f[2] > 0) || f[1] < f[0]) refuse("multitone: needs a step above 0 and a stop at or above the start");
        call = "_arbMakeWfmMultiTone";
        withClock = true;
        fields = f.map((v) => ["d", v]);
        break;
      }
      case "sweep": {
        checkClock();
        const f = [["d", r.num("start-freq", 1e3, "Hz")], ["d", r.num("stop-freq", 5e3, "Hz")]];
        withClock = true;
        if (r.has("sweep-time")) {
          const seconds = r.time("sweep-time", 0) / clock;
          if (!(seconds > 0) || clock < 1) refuse("sweep-time: needs a time above 0 and a clock of at least 1 Hz");
          call = "_arbMakeWfmSweep";
          fields = f.concat([["d", seconds]]);
        } else {
          call = "_arbMakeWfmSweep_T";
          fields = f.concat([["d", 0]]);
        }
        break;
      }
      case "noise":
        call = "_arbMakeWfmNoise";
        fields = [["d", 0], ["i", r.choice("noise-type", ["white", "pink"])]];
        if (r.has("seed")) seed = r.whole("seed", 0, 0, 4294967295);
        break;
    }

    const h = C.HeapWave.from(base);
    try {
      return C.scratch(32 + 64 + 8, (p) => {
        const segP = p, parP = p + 32, clockP = p + 96;
        C.writeSegment(segP, seg);
        C.writeParams(parP, fields);
        M.HEAPF64[clockP >> 3] = clock;
        let rc;
        if (seed !== null) M._arbSetNoiseSeed(1, seed >>> 0);
        try {
          rc = withClock ? M[call](segP, clockP, parP, h.samples) : M[call](segP, parP, h.samples);
        } finally {
          if (seed !== null) M._arbSetNoiseSeed(0, 0);
        }
        if (rc !== 0) return { rc };
        const out = h.take();
        out.clock = clock;
        out.stats = h.stats();
        return { rc, wave: out };
      });
    } finally {
      h.free();
    }
  }

  // ---- panel

  function paramInputs() {
    const name = document.getElementById("shape-kind").value;
    const kind = kShapes.find((k) => k.name === name);
    const box = document.getElementById("shape-params");
    box.textContent = "";
    for (const p of kind.params) {
      const [labelText, def, , help] = kParams[p];
      const label = document.createElement("label");
      label.title = help;
      label.append(labelText + " ");
      let input;
      if (Array.isArray(def)) {
        input = document.createElement("select");
        for (const c of def) { const o = document.createElement("option"); o.value = o.textContent = c; input.append(o); }
      } else {
        input = document.createElement("input");
        input.value = def;
        input.placeholder = "default";
      }
      input.id = "shape-" + p;
      input.dataset.param = p;
      label.append(input);
      box.append(label);
    }
    document.getElementById("shape-amplitude").placeholder = String(kind.amp);
  }

  function panelSpec() {
    const val = (id) => document.getElementById(id).value;
    const params = {};
    for (const el of document.querySelectorAll("#shape-params [data-param]")) params[el.dataset.param] = el.value;
    const spec = { mode: Number(val("shape-mode")), amplitude: val("shape-amplitude"), offset: val("shape-offset"), start: val("shape-start"), end: val("shape-end"), params };
    if (spec.mode === 3) spec.points = val("shape-points");
    return spec;
  }

  function runPanel() {
    const S = WK.state, app = WK.app;
    const name = document.getElementById("shape-kind").value;
    const spec = panelSpec();
    const isNew = document.getElementById("shape-target").value === "new" || !S.doc();
    let wave;
    if (isNew) {
      const points = C.parseScaled(document.getElementById("shape-points").value);
      const clock = C.parseScaled(document.getElementById("shape-clock").value, C.Units.Hz);
      if (!points || points.value !== Math.floor(points.value) || points.value < 1) return app.error("shape: the point count must be a whole number above 0");
      if (!clock || !(clock.value > 0)) return app.error("shape: the clock must be a number of Hz above 0");
      try { wave = WK.equation.emptyWave(points.value, clock.value); } catch (e) { return app.error(e.message); }
      if (spec.mode === 3) spec.mode = 0;
    } else {
      wave = S.doc().wave;
    }
    let r;
    try { r = make(name, wave, spec); } catch (e) { return app.error("shape " + name + ": " + e.message); }
    if (r.rc !== 0) return app.error("shape " + name + ": the library refused the parameters (code " + r.rc + ")");
    if (isNew) S.add(name + " " + (S.docs.length + 1), r.wave, null);
    else S.change(r.wave, "shape " + name);
    const notes = [];
    if (name === "sweep" && (spec.start || spec.end) && spec.mode !== 3) notes.push("the sweep always starts at index 0; start and end only place an insert");
    if (name === "noise" && spec.mode === 2 && spec.params["noise-type"] === "pink") notes.push("add mode always adds white noise (the library's rule)");
    app.info(name + " laid down" + (notes.length ? " — " + notes.join("; ") : ""));
    return r;
  }

  function fromSelection() {
    const sel = WK.plot.selection;
    if (!sel) return WK.app.error("select a range in the view first (Alt+drag, or drag with 'drag selects')");
    document.getElementById("shape-start").value = sel[0];
    document.getElementById("shape-end").value = sel[1];
  }

  function attach() {
    const kindEl = document.getElementById("shape-kind");
    for (const k of kShapes) { const o = document.createElement("option"); o.value = o.textContent = k.name; kindEl.append(o); }
    kindEl.addEventListener("change", paramInputs);
    paramInputs();
    document.getElementById("shape-run").addEventListener("click", runPanel);
    document.getElementById("shape-from-selection").addEventListener("click", fromSelection);
  }

  return { attach, make, runPanel, kinds: kShapes.map((k) => k.name), ParamError };
})();
