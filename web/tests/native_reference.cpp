// The native side of the page's browser test. native_reference DIR writes into DIR:
//   fixtures/       a file of every format the page opens, written by wavio's own writers (the
//                   oscilloscope records and CSV built field by field, as an instrument writes
//                   them)
//   reference/      samples and markers the native libraries give for the cases of cases.json, as
//                   raw little-endian float64 / int32 arrays
//   cases.json      the cases: what the test types into the page's controls, with the file names
//   big.m1000       a 10,000,000-point MAGIC 1000 file for the open-and-draw timing
// native_reference --equation-ms prints the native library's times for the 1,000,000-point
// equation (best of 7) on all threads and on one, for a measurement beside the page's.
#include <sys/stat.h>
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/wavio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The three arrays are built with the same length. The save calls take the point count from
// samples alone, so code that resizes one array must resize the other two.
struct Wave {
    std::vector<double> samples;
    std::vector<int32_t> m1, m2;
    double clock = 1e6;
    explicit Wave(std::size_t n = 0, double c = 1e6) : samples(n), m1(n), m2(n), clock(c) {}
};

// Output root. main sets it before any file is written; the timing mode writes none and leaves it
// empty.
std::string gDir;

// Ends the run with status 1 and leaves the files written so far. [[noreturn]] lets baseOf finish
// with this call instead of a return.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "native_reference: %s\n", what.c_str());
    std::exit(1);
}

// Binary mode keeps line ends and zero bytes as given. The one test after the write also covers a
// failed open, because writing to an unopened stream sets its error state.
void writeBytes(const std::string& path, const void* data, std::size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!f) die("cannot write " + path);
}

// Goes by the string's size, not by a terminator, so fixtures with zero bytes inside are written
// whole.
void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, text.data(), text.size());
}

// The arrays go out as they lie in memory, so little-endian files need a little-endian host. A
// 1000-point wave gives files of 8000, 4000 and 4000 bytes.
void writeWave(const std::string& name, const Wave& w) {
    const std::string base = gDir + "/reference/" + name;
    writeBytes(base + ".f64", w.samples.data(), w.samples.size() * 8);
    writeBytes(base + ".m1", w.m1.data(), w.m1.size() * 4);
    writeBytes(base + ".m2", w.m2.data(), w.m2.size() * 4);
}

// Stores the value byte by byte, so offsets such as 166 need no alignment; b must already reach at
// + sizeof(T). On a little-endian host 820 becomes the hexadecimal bytes 34 03 00 00 with the flag
// set and 00 00 03 34 without it.
template <class T>
void put(Bytes& b, std::size_t at, T value, bool littleEndian) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    for (std::size_t i = 0; i < sizeof raw; ++i)
        b[at + i] = littleEndian ? raw[i] : raw[sizeof raw - 1 - i];
}

// Escapes quotation marks, backslashes and newlines, which the equation texts contain. Other
// control characters are copied as they are, and JSON does not allow them in a string, so callers
// must not pass any.
std::string json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// ---- fixtures

// The waveform the fixtures hold: a damped sine with both markers.
Wave fixtureWave() {
    Wave w(600, 2.5e6);
    for (int i = 0; i < 600; ++i) {
        w.samples[static_cast<std::size_t>(i)] = 0.9 * std::exp(-i / 400.0) * std::sin(i * 0.05);
        // Marker 1 is on for the first 10 of each 50 points and marker 2 for the last 100, so both
        // are on at 500 to 509 and 550 to 559.
        w.m1[static_cast<std::size_t>(i)] = i % 50 < 10;
        w.m2[static_cast<std::size_t>(i)] = i >= 500;
    }
    return w;
}

// Oscilloscope binary record: static information, the header, then 16-bit points.
Bytes scopeBinary(int points) {
    const bool le = true;
    const std::size_t curve = 820;
    // The record starts as all zeros, so what is not set below stays zero. For 700 points it is
    // 820 + 1400 = 2220 bytes long, and the curve's offset is itself stored at byte 16.
    Bytes b(curve + 2 * static_cast<std::size_t>(points), 0);
    b[0] = b[1] = 0x0F;
    std::memcpy(&b[2], ":WFM#001", 8);
    b[15] = 2;
    put<int32_t>(b, 16, static_cast<int32_t>(curve), le);
    put<int32_t>(b, 122, 2, le);
    put<double>(b, 166, 0.01, le);
    put<double>(b, 174, 0.5, le);
    put<int32_t>(b, 494, points + 32, le);
    for (int i = 0; i < points; ++i)
        put<int16_t>(b, curve + 2 * static_cast<std::size_t>(i),
                     static_cast<int16_t>(std::lround(3000 * std::sin(i * 0.1))), le);
    return b;
}

std::string scopePreamble(int n) {
    char head[400];
    // The header states the point count and encoding, so the data must agree with it: exactly n
    // numbers follow, and 100 * sin fits a signed 8-bit point.
    std::snprintf(head, sizeof head,
                  ":WFMPRE:BYT_N 1;BIT_N 8;ENC ASC;BN_F RI;BYT_O MSB;WFI \"Ch1, DC coupling\";"
                  "NR_P %d;PT_F Y;XUN \"s\";XIN 1.0E-9;PT_O 0;XZE -5.0E-7;YUN \"V\";YMU 2.5E-3;"
                  "YOF 10.0;YZE 0.0;:CURV ",
                  n);
    std::string s = head;
    for (int i = 0; i < n; ++i) {
        if (i) s += ',';
        s += std::to_string(static_cast<int>(std::lround(100 * std::sin(i * 0.2))));
    }
    return s + "\n";
}

std::string scopeCsv() {
    std::string s;
    const int n = 1500;
    char line[128];
    for (int i = 0; i < n; ++i) {
        const double t = -5e-6 + i * 1e-8;
        const double v = 0.6 * std::exp(-i / 900.0) * std::sin(i / 25.0);
        // Only the first row carries the record length. The later rows start with three commas,
        // which keeps time and value in columns 4 and 5 throughout.
        if (i == 0)
            std::snprintf(line, sizeof line, "\"Record Length\",%d,Points,%.6e,%.6e\r\n", n, t, v);
        else
            std::snprintf(line, sizeof line, ",,,%.6e,%.6e\r\n", t, v);
        s += line;
    }
    return s;
}

void saveWith(const std::string& path, int32_t type, const Wave& w, int32_t bits) {
    std::remove(path.c_str());
    // w is const and the library gets writable pointers, so it works on a copy.
    Wave c = w;
    WfmInfo info{static_cast<int32_t>(w.samples.size()), w.clock, bits};
    if (arbSaveWfmData(type, path.c_str(), &info, c.samples.data(), c.m1.data(), c.m2.data()) != 0)
        die("cannot save " + path);
}

void fixtures() {
    const std::string d = gDir + "/fixtures/";
    Wave w = fixtureWave();
    saveWith(d + "wave.txt", WAVIO_SAVE_TEXT_FLOAT, w, 0);
    saveWith(d + "codes12.txt", WAVIO_SAVE_TEXT_INT, w, 12);
    saveWith(d + "wave.m1000", WAVIO_SAVE_MAGIC1000, w, 0);
    saveWith(d + "wave.m2000", WAVIO_SAVE_MAGIC2000, w, 0);
    saveWith(d + "wave.m2003", WAVIO_SAVE_MAGIC2003, w, 0);
    {
        Wave c = w;
        WfmInfo info{static_cast<int32_t>(w.samples.size()), w.clock, 0};
        std::vector<uint16_t> codes(w.samples.size());
        std::remove((d + "wave.fg").c_str());
        if (arbSave7100WfmData((d + "wave.fg").c_str(), &info, c.samples.data(), codes.data()) != 0)
            die("cannot save the fg fixture");
        std::remove((d + "wave.wfm").c_str());
        if (arbSave6200WfmData(5.0, 0.0, (d + "wave.wfm").c_str(), &info, c.samples.data(),
                               c.m1.data(), c.m2.data()) != 0)
            die("cannot save the legacy fixture");
    }
    {
        // Number text at its edges: both number units must print and read these alike. The
        // largest is the largest whose line the text formats read in one piece (253 characters:
        // the line of the largest double is read as two samples, and the tools refuse it).
        const double edges[] = {0.0,     -0.0,  5e-324,   1e-310,    2.2250738585072014e-308,
                                1e-300,  -1e-7, 0.1,      1.0 / 3,   0.5,
                                -0.999,  1,     -1,       1e22,      1.5e236,
                                -3.25e7, 1e-5,  9.999e-5, 12345.678, 0.30000000000000004};
        Wave e(std::size(edges), 1.25e9);
        for (std::size_t i = 0; i < std::size(edges); ++i) e.samples[i] = edges[i];
        saveWith(d + "edges.txt", WAVIO_SAVE_TEXT_FLOAT, e, 0);
    }
    const Bytes record = scopeBinary(700);
    writeBytes(d + "scope.wfm", record.data(), record.size());
    writeText(d + "scope-pre.txt", scopePreamble(400));
    std::string data = "Data\r\nsecond line\r\n";
    for (int i = 0; i < 300; ++i) data += std::to_string(std::sin(i * 0.03) * 0.5) + "\r\n";
    writeText(d + "data.txt", data);
    writeText(d + "capture.csv", scopeCsv());
    // Not a waveform: the page must say so and keep what it shows.
    writeText(d + "not-a-waveform.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // A MAGIC header that promises far more points than the file or a browser can hold.
    writeText(d + "hostile.m1000", "MAGIC 1000\r\n#9999999995" + std::string(64, '\0'));
}

// ---- equations and shapes

struct EquationCase {
    const char* name;
    const char* text;
    // Points and clock together fix the time span: 2000 points at 2e6 last 1 ms, the range the
    // text names. Each case spans 1 ms, so a change to one number calls for a change to the other.
    int32_t points;
    double clock;
};

// clang-format off
const EquationCase kEquations[] = {
    {"burst", "range(0,1ms)\nsin(w*8)*0.8\nrange(0,100us)\nmark(1)", 2000, 2e6},
    {"decay", "range(0,1ms)\nsin(w*10)*exp(-t*3000)+0.1*cos(w*3)\nrange(200us,300us)\nmark(2)", 5000, 5e6},
    // One library function per sample: the page's C library may differ by one ulp here.
    {"pure-sin", "range(0,1ms)\nsin(w*8)", 4000, 4e6},
    {"pure-cos", "range(0,1ms)\ncos(w*3)", 4000, 4e6},
    {"pure-exp", "range(0,1ms)\nexp(-t*3000)", 4000, 4e6},
    {"speed", "range(0,1ms)\nsin(w*50)*0.5+cos(w*7)*0.3*exp(-t*2000)", 1000000, 1e9},
};
// clang-format on

// The library call alone is timed (*ms), as the page times its own.
Wave runEquation(const EquationCase& c, double* ms = nullptr) {
    Wave w(static_cast<std::size_t>(c.points), c.clock);
    // The equation call takes no clock argument, so the clock is set in the library beforehand.
    // Without this step a case could be computed with the clock of the case before it.
    arbSetClockVal(c.clock);
    int32_t error = 0, line = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t rc =
        arbMakeWfmEqu(c.text, c.points, w.samples.data(), w.m1.data(), w.m2.data(), &error, &line);
    if (ms)
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
    if (rc != 0)
        die(std::string("equation ") + c.name + " failed with code " + std::to_string(error));
    return w;
}

// One shape case: the page's controls (texts) and the library call they amount to.
struct ShapeCase {
    std::string name, kind, base;  // base: "" for a new waveform, else an earlier case's name
    // For an insert this is the length of the inserted piece, not of the resulting wave.
    int32_t points = 1000;
    double clock = 1e6;
    int32_t mode = SHAPEGEN_MODE_OVERWRITE;
    // Kept as typed. An empty text stands for the default, which the segment helper in main fills
    // in.
    std::string amplitude, offset, start, end;
    // These texts go only into cases.json; the library call gets numbers written by hand in main.
    // Change both together, or the page and the reference compute different shapes.
    std::vector<std::pair<std::string, std::string>> params;
};

ShapeCase shapeCase(std::string name, std::string kind, std::string base) {
    ShapeCase c;
    c.name = std::move(name);
    c.kind = std::move(kind);
    c.base = std::move(base);
    return c;
}

// Best of 7 runs of the 1,000,000-point equation (the last case), the library call alone, with
// the engine's thread setting `threads` (0: all the process's processors).
double equationMs(int32_t threads) {
    const int32_t before = arbSetEquThreads(threads);
    double best = 1e30;
    for (int r = 0; r < 7; ++r) {
        double ms = 0;
        runEquation(kEquations[std::size(kEquations) - 1], &ms);
        best = std::min(best, ms);
    }
    arbSetEquThreads(before);
    return best;
}

// Parameter values stay JSON strings, as in "cycles":"3", because they are texts to be typed,
// while points, clock and mode are written as numbers.
std::string caseJson(const ShapeCase& c) {
    std::string p;
    for (const auto& [k, v] : c.params) {
        if (!p.empty()) p += ',';
        p += json(k) + ":" + json(v);
    }
    return "{\"name\":" + json(c.name) + ",\"kind\":" + json(c.kind) + ",\"base\":" + json(c.base) +
           ",\"points\":" + std::to_string(c.points) + ",\"clock\":" + std::to_string(c.clock) +
           ",\"mode\":" + std::to_string(c.mode) + ",\"amplitude\":" + json(c.amplitude) +
           ",\"offset\":" + json(c.offset) + ",\"start\":" + json(c.start) +
           ",\"end\":" + json(c.end) + ",\"params\":{" + p + "}}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--equation-ms") {
        std::printf("%.3f %.3f\n", equationMs(0), equationMs(1));
        return 0;
    }
    if (argc != 2) die("usage: native_reference DIR | --equation-ms");
    gDir = argv[1];
    for (const char* sub : {"", "/fixtures", "/reference"}) mkdir((gDir + sub).c_str(), 0755);
    fixtures();

    std::string cases = "{\"equations\":[";
    for (const EquationCase& c : kEquations) {
        writeWave(std::string("equation-") + c.name, runEquation(c));
        if (&c != kEquations) cases += ',';
        cases += "{\"name\":" + json(c.name) + ",\"text\":" + json(c.text) +
                 ",\"points\":" + std::to_string(c.points) +
                 ",\"clock\":" + std::to_string(c.clock) + "}";
    }

    // Shapes: each call exactly as the page's panel makes it from the texts below (samples for
    // times, so the texts name the numbers the parameter blocks hold).
    std::vector<ShapeCase> shapes;
    std::vector<Wave> results;
    auto newWave = [](const ShapeCase& c) {
        return Wave(static_cast<std::size_t>(c.points), c.clock);
    };
    auto segment = [](const ShapeCase& c, const Wave& w, double defaultAmp) {
        WfmSegment s{};
        s.mode = c.mode;
        s.amplitude = c.amplitude.empty() ? defaultAmp : std::stod(c.amplitude);
        s.offset = c.offset.empty() ? 0.0 : std::stod(c.offset);
        const int32_t n = static_cast<int32_t>(w.samples.size());
        s.startIndex = c.start.empty() ? 0 : std::stoi(c.start);
        s.endIndex = c.end.empty() ? n - 1 : std::stoi(c.end);
        s.totalLength = n;
        return s;
    };
    auto finish = [&](ShapeCase c, Wave w, int32_t rc) {
        if (rc != 0) die("shape " + c.name + " refused (code " + std::to_string(rc) + ")");
        writeWave("shape-" + c.name, w);
        shapes.push_back(std::move(c));
        results.push_back(std::move(w));
    };
    auto baseOf = [&](const std::string& name) -> Wave {
        for (std::size_t i = 0; i < shapes.size(); ++i)
            if (shapes[i].name == name) return results[i];
        die("no base " + name);
    };

    {
        ShapeCase c = shapeCase("sine", "sine", "");
        c.amplitude = "1.5";
        c.offset = "0.1";
        c.params = {{"cycles", "3"}, {"phase", "30"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        PeriodicParams p{3, 30};
        finish(c, w, arbMakeWfmSine(&s, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("triangle", "triangle", "");
        c.params = {{"cycles", "2.5"}, {"phase", "90"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        PeriodicParams p{2.5, 90};
        finish(c, w, arbMakeWfmTriangle(&s, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("dc", "dc", "");
        c.params = {{"cycles", "2"}, {"phase", "45"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 1);
        PeriodicParams p{2, 45};
        finish(c, w, arbMakeWfmDC(&s, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("square", "square", "");
        c.params = {{"cycles", "4"},
                    {"duty", "30"},
                    {"rise-time", "5sa"},
                    {"fall-time", "10sa"},
                    {"rise-shape", "sine"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        SquareParams p{4, 0, 30, 5, 10, 1, 0};
        finish(c, w, arbMakeWfmSquare(&s, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("pulse", "pulse", "");
        c.params = {{"cycles", "4"},       {"width", "100sa"}, {"rise-time", "10sa"},
                    {"fall-time", "30sa"}, {"delay", "20sa"},  {"polarity", "negative"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        PulseParams p{4, 0, 100, 10, 30, 20, 1, 0, 0};
        finish(c, w, arbMakeWfmPulse(&s, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("sinc", "sinc", "");
        c.params = {{"cycles", "2"}, {"zero-crossings", "6"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        SincParams p{2, 0, 6};
        finish(c, w, arbMakeWfmSinc(&s, &p, w.samples.data()));
    }
    for (const char* kind : {"exp-rise", "exp-decay"}) {
        ShapeCase c = shapeCase(kind, kind, "");
        const bool rise = std::string(kind) == "exp-rise";
        c.params = {{"cycles", "2"}};
        if (rise) c.params.push_back({"time-constant", "50sa"});
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 1);
        const double n = c.points;
        const int32_t m = static_cast<int32_t>(n * (1.0 / 2));
        const double dt = 1.0 / (m * (1.0 / 2));
        ExpParams p{2, 0, rise ? 50 * dt : 0.2};
        finish(c, w,
               rise ? arbMakeWfmExpRise(&s, &p, w.samples.data())
                    : arbMakeWfmExpDecay(&s, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("lorentz", "lorentz", "");
        c.params = {{"cycles", "1"}, {"half-width", "30sa"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        const int32_t m = c.points;
        LorentzParams p{1, 0, m / c.clock, 30 / c.clock};
        finish(c, w, arbMakeWfmLorentz(&s, &c.clock, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("multitone", "multitone", "");
        c.params = {
            {"start-frequency", "1000"}, {"stop-frequency", "5000"}, {"step-frequency", "1000"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        ToneParams p{1000, 5000, 1000};
        finish(c, w, arbMakeWfmMultiTone(&s, &c.clock, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("sweep", "sweep", "");
        c.params = {{"start-frequency", "1000"}, {"stop-frequency", "20000"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        SweepParams p{1000, 20000, 0};
        finish(c, w, arbMakeWfmSweep_T(&s, &c.clock, &p, w.samples.data()));
    }
    {
        ShapeCase c = shapeCase("noise", "noise", "");
        c.params = {{"type", "pink"}, {"seed", "1234"}};
        Wave w = newWave(c);
        WfmSegment s = segment(c, w, 2);
        NoiseParams p{0, SHAPEGEN_NOISE_PINK};
        arbSetNoiseSeed(1, 1234);
        const int32_t rc = arbMakeWfmNoise(&s, &p, w.samples.data());
        arbSetNoiseSeed(0, 0);
        finish(c, w, rc);
    }
    {
        // Add mode into a segment of the sine (the segment a selection gives).
        ShapeCase c = shapeCase("sine-add", "triangle", "sine");
        c.mode = SHAPEGEN_MODE_ADD;
        c.amplitude = "0.5";
        c.start = "100";
        c.end = "599";
        c.params = {{"cycles", "5"}};
        Wave w = baseOf("sine");
        WfmSegment s = segment(c, w, 2);
        PeriodicParams p{5, 0};
        finish(c, w, arbMakeWfmTriangle(&s, &p, w.samples.data()));
    }
    {
        // Insert 200 points of a pulse at 300 into the square.
        ShapeCase c = shapeCase("square-insert", "pulse", "square");
        c.mode = SHAPEGEN_MODE_INSERT;
        c.points = 200;
        c.start = "300";
        c.params = {{"cycles", "2"}};
        Wave w = baseOf("square");
        const std::size_t length = w.samples.size();
        w.samples.resize(length + 200, 0.0);
        w.m1.insert(w.m1.begin() + 300, 200, 0);
        w.m2.insert(w.m2.begin() + 300, 200, 0);
        WfmSegment s{};
        s.mode = c.mode;
        s.amplitude = 2;
        s.offset = 0;
        s.startIndex = 300;
        s.endIndex = 499;
        s.totalLength = static_cast<int32_t>(length + 200);
        PulseParams p{2, 0, std::floor(200 / 2.0) / 2, 0, 0, 0, 0, 0, 0};
        finish(c, w, arbMakeWfmPulse(&s, &p, w.samples.data()));
    }
    cases += "],\"shapes\":[";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (i) cases += ',';
        cases += caseJson(shapes[i]);
    }

    // Arithmetic: the sine divided by the square (zeros in it), and multiplied by a number.
    {
        Wave a = baseOf("sine");
        const Wave b = baseOf("square");
        const int32_t rc = arbCalcWfm(SHAPEGEN_OP_DIVIDE, a.samples.data(), b.samples.data(), 0.0,
                                      0, static_cast<int32_t>(a.samples.size()) - 1);
        writeWave("calc-div", a);
        Wave c = baseOf("sine");
        arbCalcScalar(SHAPEGEN_OP_MULTIPLY, c.samples.data(), 0.25, 100, 599);
        writeWave("calc-mul", c);
        cases += "],\"calc\":{\"divReturn\":" + std::to_string(rc) + "}";
    }

    // The speed figures' inputs: 10 million points of MAGIC 1000, and the native equation time.
    {
        Wave big(10'000'000, 1e9);
        for (std::size_t i = 0; i < big.samples.size(); ++i)
            big.samples[i] = std::sin(static_cast<double>(i) * 6.283185307179586 / 250000.0) * 0.8;
        big.samples[7'654'321] = 1.0;  // one spike that must stay visible
        for (std::size_t i = 0; i < big.samples.size(); i += 1000) big.m1[i] = 1;
        saveWith(gDir + "/big.m1000", WAVIO_SAVE_MAGIC1000, big, 0);
    }
    writeText(gDir + "/cases.json", cases + "}\n");
    std::printf("native reference written to %s\n", gDir.c_str());
    return 0;
}
