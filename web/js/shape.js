// The shape panel: every shape of shapegen with its parameters in everyday units (seconds or
// samples, Hz, degrees, percent), turned into the library's parameter blocks the way wavetool's
// shape verb does.
"use strict";
var WK = window.WK || (window.WK = {});

WK.shape = (function () {
  const C = WK.core;
  const U = () => C.Units;

  // The shape parameter table both front ends share (python/src/wavekit/shape_params.json,
  // inlined by the build): names, older names still accepted, kinds, defaults per shape.
  const T = WK.shapeTable;
  const kParams = T.parameters;
  const kShapes = T.shapes.map((sh) => ({ name: sh.name, amp: sh.amplitude, params: Object.keys(sh.defaults), defaults: sh.defaults, computed: sh.computed || {} }));
  const unitsOf = { degrees: "Degrees", percent: "Percent", frequency: "Hz", time: "Time" };
  const unitText = { None: " (suffixes k, M, G, m, u, n allowed)", Hz: " (units: Hz, hz)", Degrees: " (units: deg)", Percent: " (units: %)" };

  // A parameter by its name or an older one.
  function canonical(name) {
    if (kParams[name]) return name;
    for (const [k, p] of Object.entries(kParams)) if ((p.aliases || []).includes(name)) return k;
    return name;
  }

  // The default of a parameter of a shape as the panel shows it: a value, or how it is computed.
  function defaultOf(kind, param) {
    const v = kind.defaults[param];
    if (v === null || v === undefined) return { computed: kind.computed[param] || "computed" };
    if (typeof v === "string") return { value: v };
    return { number: v };
  }

  class ParamError extends Error {}
  const refuse = (m) => { throw new ParamError(m); };

  // Reads p (an object of texts by parameter name) as the library's numbers, with the tool's
  // words for a value it refuses.
  function reader(p, clock) {
    const has = (k) => p[k] !== undefined && String(p[k]).trim() !== "";
    const num = (k, fallback, units = "None") => {
      if (!has(k)) return fallback;
      const r = C.parseScaled(p[k], U()[units]);
      if (!r) refuse(k + ": '" + p[k] + "' is not a number" + unitText[units]);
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
    return { has, num, time, whole };
  }

  const roundHalfUp = (x) => Math.floor(x + 0.5);
  // As the shape library converts: beyond int32 (a tiny cycles) and NaN give -2^31.
  const i32 = (x) => (x > -2147483649 && x < 2147483648 ? Math.trunc(x) | 0 : -2147483648);

  // Lays shape `name` into wave. request: { mode (0, 2, 3), amplitude, offset, start, end, points
  // (insert: points to insert), params: { name: text } }. Returns { wave, rc }.
  function make(name, wave, request) {
    const M = C.M;
    const kind = kShapes.find((k) => k.name === name);
    if (!kind) refuse("unknown kind '" + name + "'");
    const params = {};
    for (const [k, v] of Object.entries(request.params || {})) {
      if (String(v).trim() === "") continue;
      const c = canonical(k);
      if (!kind.params.includes(c)) refuse(name + ": " + k + " does not apply (its parameters: " + kind.params.join(" ") + ")");
      params[c] = v;
    }
    const clock = wave.clock;
    const mode = request.mode || 0;
    const length = wave.samples.length;
    const r0 = reader(request, clock);
    const index = (k, fallback, lo, hi) => {
      try { return C.readIndex(k, request[k], fallback, lo, hi); } catch (e) { refuse(e.message); }
    };
    let start, end, total, base = wave;
    if (mode === 3) {
      const has = request.points !== undefined && String(request.points).trim() !== "";
      if (!has) refuse("insert needs points, the points to insert");
      let points;
      try { points = C.readPoints(request.points); } catch (e) { refuse(e.message); }
      start = index("start", length, 0, length);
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
      start = index("start", 0, 0, length - 1);
      end = index("end", length - 1, start, length - 1);
    }
    const n = end - start + 1;
    const seg = { mode, amplitude: r0.num("amplitude", kind.amp), offset: r0.num("offset", 0), startIndex: start, endIndex: end, totalLength: total };

    // Parameters with the table's defaults; a choice is its index among the table's words.
    const r = reader(params, clock);
    const numberDefault = (k) => {
      const d = defaultOf(kind, k);
      if (d.number === undefined) throw new Error("no number default for " + name + " " + k);
      return d.number;
    };
    const number = (k) => (kind.params.includes(k) ? r.num(k, numberDefault(k), unitsOf[kParams[k].kind] || "None") : 0);
    const timeDefault = (k) => r.time(k, numberDefault(k));
    const choice = (k) => {
      const def = kParams[k];
      let v = r.has(k) ? String(params[k]) : defaultOf(kind, k).value;
      if (def["value-aliases"] && def["value-aliases"][v]) v = def["value-aliases"][v];
      const i = def.choices.indexOf(v);
      if (i < 0) refuse(k + ": unknown value '" + params[k] + "' (choose from " + def.choices.concat(Object.keys(def["value-aliases"] || {})).join(", ") + ")");
      return i;
    };
    const cycles = number("cycles");
    const phase = number("phase");
    const edge = (k) => choice(k);
    const notes = [];
    // The parameters' ranges, and frequencies above half the clock (which alias; the library
    // draws them all the same), through the rules library the tool and Python call: its
    // command-line words with the page's names (no dashes, no "shape" before a refusal).
    const checked = { cycles, timeConstant: 0, startFrequency: 0, stopFrequency: 0, stepFrequency: 0, sweepTime: 0, sweepTimeGiven: false };
    if (name === "exp-rise" || name === "exp-decay")
      checked.timeConstant = r.has("time-constant") ? r.time("time-constant", 0) : numberDefault("time-constant");
    if (name === "multitone" || name === "sweep") {
      checked.startFrequency = number("start-frequency");
      checked.stopFrequency = number("stop-frequency");
      if (name === "multitone") checked.stepFrequency = number("step-frequency");
      if (name === "sweep" && r.has("sweep-time")) {
        checked.sweepTimeGiven = true;
        checked.sweepTime = r.time("sweep-time", 0) / clock;
      }
    }
    const kMessage = 1040, kArgs = 72; // sizeof(WkrMessage), sizeof(WkrShapeArgs)
    C.withString(name, (np) => C.scratch(kArgs + 4 * kMessage + 8, (p) => {
      const records = p + kArgs, countP = records + 4 * kMessage;
      const doubles = [n, clock, checked.cycles, checked.timeConstant, checked.startFrequency, checked.stopFrequency, checked.stepFrequency, checked.sweepTime];
      doubles.forEach((v, i) => { M.HEAPF64[(p >> 3) + i] = v; });
      M.HEAP32[(p + 64) >> 2] = checked.sweepTimeGiven ? 1 : 0;
      M.HEAP32[(p + 68) >> 2] = 0;
      M._wkrCheckShape(np, p, 0, records, 4, countP);
      const count = M.HEAP32[countP >> 2];
      for (let i = 0; i < count; i++) {
        const rec = records + i * kMessage;
        const text = M.UTF8ToString(rec + 16).replace(/--([a-z]+(?:-[a-z]+)*)/g, "$1");
        if (M.HEAP32[rec >> 2] === 2) refuse(text.replace(/^shape (?=[a-z-]+: )/, "").replace(/^shape: /, ""));
        notes.push({ warning: true, text });
      }
    }));
    const blockSamples = () => i32(n / cycles);

    let call, fields, withClock = false, seed = null;
    switch (name) {
      case "sine": case "triangle": case "dc":
        call = { sine: "_arbMakeWfmSine", triangle: "_arbMakeWfmTriangle", dc: "_arbMakeWfmDC" }[name];
        fields = [["d", cycles], ["d", phase]];
        break;
      case "square":
        call = "_arbMakeWfmSquare";
        fields = [["d", cycles], ["d", phase], ["d", number("duty")], ["d", timeDefault("rise-time")], ["d", timeDefault("fall-time")],
          ["i", edge("rise-shape")], ["i", edge("fall-shape")]];
        break;
      case "pulse": {
        const delay = timeDefault("delay");
        if (Math.abs(delay) > 2147483647) refuse("delay: too long");
        call = "_arbMakeWfmPulse";
        fields = [["d", cycles], ["d", phase], ["d", r.time("width", Math.floor(n / cycles) / 2)], ["d", timeDefault("rise-time")], ["d", timeDefault("fall-time")],
          ["i", roundHalfUp(delay)], ["i", choice("polarity")], ["i", edge("rise-shape")], ["i", edge("fall-shape")]];
        break;
      }
      case "sinc":
        call = "_arbMakeWfmSinc";
        fields = [["d", cycles], ["d", 0], ["i", r.whole("zero-crossings", numberDefault("zero-crossings"), 0, 1000000)]];
        break;
      case "exp-rise": case "exp-decay": {
        // The library's time unit is one block of trunc(n / cycles) samples: a sample lasts
        // dt = 1 / (m * (1 / cycles)) units, computed as it does.
        const m = i32(n * (1.0 / cycles));
        const dt = 1.0 / (m * (1.0 / cycles));
        let tc = numberDefault("time-constant");
        if (r.has("time-constant")) tc = checked.timeConstant * dt;
        call = name === "exp-rise" ? "_arbMakeWfmExpRise" : "_arbMakeWfmExpDecay";
        fields = [["d", cycles], ["d", 0], ["d", tc]];
        break;
      }
      case "lorentz": {
        const m = blockSamples();
        call = "_arbMakeWfmLorentz";
        withClock = true;
        fields = [["d", cycles], ["d", 0], ["d", r.time("centre", m) / clock], ["d", r.time("half-width", m / 10.0) / clock]];
        break;
      }
      case "multitone": {
        const f = [checked.startFrequency, checked.stopFrequency, checked.stepFrequency];
        call = "_arbMakeWfmMultiTone";
        withClock = true;
        fields = f.map((v) => ["d", v]);
        break;
      }
      case "sweep": {
        const f = [["d", checked.startFrequency], ["d", checked.stopFrequency]];
        withClock = true;
        if (checked.sweepTimeGiven) {
          call = "_arbMakeWfmSweep";
          fields = f.concat([["d", checked.sweepTime]]);
        } else {
          call = "_arbMakeWfmSweep_T";
          fields = f.concat([["d", 0]]);
        }
        break;
      }
      case "noise":
        call = "_arbMakeWfmNoise";
        fields = [["d", 0], ["i", choice("type")]];
        // Unseeded noise takes a fresh seed from the system's random source (the library's
        // calendar-time seed repeats within a second); the seed is told so a run can be repeated.
        if (r.has("seed")) {
          seed = r.whole("seed", 0, 0, 4294967295);
        } else {
          seed = C.freshSeed();
          notes.push({ warning: false, text: "noise seed " + seed + " (repeat with seed " + seed + ")" });
        }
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
        if (rc !== 0) return { rc, notes };
        const out = h.take();
        out.clock = clock;
        out.stats = h.stats();
        return { rc, wave: out, notes, seed };
      });
    } finally {
      h.free();
    }
  }

  // ---- panel

  // The chosen kind's parameter fields, named, explained and defaulted from the table.
  function paramInputs() {
    const name = document.getElementById("shape-kind").value;
    const kind = kShapes.find((k) => k.name === name);
    const box = document.getElementById("shape-params");
    box.textContent = "";
    for (const p of kind.params) {
      const def = kParams[p], d = defaultOf(kind, p);
      const label = document.createElement("label");
      const shown = d.computed ? d.computed : d.value !== undefined ? d.value : C.formatNumber(d.number) + (def.unit === "block" ? " of a block" : "");
      label.title = def.help + " (default " + shown + (def.kind === "time" ? "; seconds such as 10ns or samples such as 8sa" : "") + ")";
      label.append(p + " ");
      let input;
      if (def.kind === "choice") {
        input = document.createElement("select");
        for (const c of def.choices) { const o = document.createElement("option"); o.value = o.textContent = c; input.append(o); }
        input.value = d.value;
      } else {
        input = document.createElement("input");
        // Plain numbers stand in the field; a computed default, or one in blocks, is the hint.
        if (d.number !== undefined && def.unit !== "block") input.value = C.formatNumber(d.number);
        input.placeholder = shown;
      }
      input.id = "shape-" + p;
      input.dataset.param = p;
      label.append(input);
      box.append(label);
    }
    if (kind.params.includes("seed")) {
      const b = document.createElement("button");
      b.id = "shape-reuse-seed";
      b.type = "button";
      b.textContent = lastSeed === null ? "reuse last seed" : "reuse seed " + lastSeed;
      b.disabled = lastSeed === null;
      b.title = "Put the seed of the last unseeded noise in the seed field, to lay the same noise again";
      b.addEventListener("click", () => { if (lastSeed !== null) document.getElementById("shape-seed").value = String(lastSeed); });
      box.append(b);
    }
    document.getElementById("shape-amplitude").placeholder = C.formatNumber(kind.amp);
  }

  let lastSeed = null; // the fresh seed of the last unseeded noise

  function panelRequest() {
    const val = (id) => document.getElementById(id).value;
    const params = {};
    for (const el of document.querySelectorAll("#shape-params [data-param]")) params[el.dataset.param] = el.value;
    const request = { mode: Number(val("shape-mode")), amplitude: val("shape-amplitude"), offset: val("shape-offset"), start: val("shape-start"), end: val("shape-end"), params };
    if (request.mode === 3) request.points = val("shape-points");
    return request;
  }

  function runPanel() {
    const S = WK.state, app = WK.app;
    const name = document.getElementById("shape-kind").value;
    const request = panelRequest();
    const isNew = document.getElementById("shape-target").value === "new" || !S.doc();
    let wave;
    if (isNew) {
      try {
        const points = C.readPoints(document.getElementById("shape-points").value);
        const clock = C.readClock(document.getElementById("shape-clock").value);
        wave = WK.equation.emptyWave(points, clock, "shape");
      } catch (e) {
        return app.error(e instanceof C.PageError && e.code === 2 ? e.message : "shape: " + e.message);
      }
      if (request.mode === 3) request.mode = 0;
    } else {
      wave = S.doc().wave;
    }
    let r;
    try { r = make(name, wave, request); } catch (e) { return app.error("shape " + name + ": " + e.message); }
    if (r.rc !== 0) return app.error("shape " + name + ": the library refused the parameters (code " + r.rc + ")");
    if (isNew) S.add(name + " " + (S.docs.length + 1), r.wave, null);
    else S.change(r.wave, "shape " + name);
    const notes = r.notes.slice();
    if (name === "sweep" && (request.start || request.end) && request.mode !== 3) notes.push({ warning: true, text: "the sweep always starts at index 0; start and end only place an insert" });
    if (name === "noise" && request.mode === 2 && request.params.type === "pink") notes.push({ warning: true, text: "add mode always adds white noise (the library's rule)" });
    if (name === "noise" && !String(request.params.seed || "").trim()) {
      lastSeed = r.seed;
      const b = document.getElementById("shape-reuse-seed");
      if (b) { b.disabled = false; b.textContent = "reuse seed " + lastSeed; }
    }
    const shown = app.report(name + " laid down", notes);
    r.message = shown.message;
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

  return { attach, make, runPanel, kinds: kShapes.map((k) => k.name), ParamError, get lastSeed() { return lastSeed; } };
})();
