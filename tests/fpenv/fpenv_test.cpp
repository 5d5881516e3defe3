// The host's floating-point environment changes no result: the same calls of the three
// libraries (equations with sin, exp, pow..., every shape including noise and the sweep,
// arithmetic, text and binary save/load round trips) run under a host that rounds upward,
// downward or toward zero, flushes subnormals (FTZ/DAZ), has unmasked exceptions or the x87
// precision control at 53 bits, and give the bits they give under the default environment. The
// host's settings are the same after every call.
#include <gtest/gtest.h>
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/wavio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define FPENV_TEST_X86 1
#else
#include <cfenv>
#define FPENV_TEST_X86 0
#endif

namespace {

#if FPENV_TEST_X86
// SSE and x87 arithmetic have separate control registers, so both are saved, set and compared.
struct Env {
    unsigned mxcsr;
    unsigned short x87;
    // The settings only: the exception flags may change.
    bool operator==(const Env& o) const {
        // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic sets, so
        // they are masked out. The x87 mask keeps the exception masks, the precision and the
        // rounding field, and drops the other bits.
        return (mxcsr & 0xffc0u) == (o.mxcsr & 0xffc0u) && (x87 & 0x0f3fu) == (o.x87 & 0x0f3fu);
    }
};
Env readEnv() {
    Env e;
    e.mxcsr = _mm_getcsr();
    __asm__ __volatile__("fnstcw %0" : "=m"(e.x87));
    return e;
}
void writeEnv(Env e) {
    // The whole register is written, so the sticky flags return to their state at readEnv as well.
    _mm_setcsr(e.mxcsr);
    __asm__ __volatile__("fldcw %0" : : "m"(e.x87));
}
// Rounding is a two-bit field in which zero means nearest, and toward zero is both bits together.
// Combining kRoundUp and kRoundDown in one row would therefore select toward zero.
constexpr unsigned kRoundDown = 0x2000u, kRoundUp = 0x4000u, kRoundZero = 0x6000u;
// FTZ turns subnormal results into zero, DAZ reads subnormal operands as zero; a mode needs both
// to cover inputs and outputs.
constexpr unsigned kFtz = 0x8000u, kDaz = 0x0040u;
// These are mask bits: a set bit silences the exception and a cleared one makes it trap. That is
// why the table puts them in mxcsrClear, and why a trapping operation inside a call would end the
// test program.
constexpr unsigned kUnmaskInvalidZeroOverflow = 0x0680u;  // IM, ZM, OM
struct HostMode {
    const char* name;
    unsigned mxcsrSet;
    unsigned mxcsrClear;
    unsigned short x87;  // 0: keep
};
// The x87 words repeat the MXCSR settings in that register's own layout: 0x0b7f is 0x037f with the
// rounding field set to up, and 0x0372 clears the same three masks. Change both columns of a row
// together.
const HostMode kModes[] = {
    {"Upward", kRoundUp, 0, 0x0b7f},
    {"Downward", kRoundDown, 0, 0x077f},
    {"TowardZero", kRoundZero, 0, 0x0f7f},
    {"FlushToZeroDenormalsAreZero", kFtz | kDaz, 0, 0},
    {"UnmaskedExceptions", 0, kUnmaskInvalidZeroOverflow, 0x0372},
    {"X87Precision53", 0, 0, 0x027f},
    {"Everything", kRoundUp | kFtz | kDaz, kUnmaskInvalidZeroOverflow, 0x0a72},
};
Env hostEnv(const HostMode& m, Env base) {
    Env e = base;
    // Starting from base keeps the bits a mode does not name. With a base of 0x1f80, Everything
    // first becomes 0xdfc0 and then, with the three masks cleared, 0xd940.
    e.mxcsr = (e.mxcsr | m.mxcsrSet) & ~m.mxcsrClear;
    if (m.x87) e.x87 = m.x87;
    return e;
}
#else
struct Env {
    int round;
    bool operator==(const Env& o) const { return round == o.round; }
};
Env readEnv() {
    return {std::fegetround()};
}
void writeEnv(Env e) {
    std::fesetround(e.round);
}
struct HostMode {
    const char* name;
    int round;
};
// The standard lets a platform leave out rounding macros it does not support, hence the guards.
// Nearest is unguarded and keeps the list from being empty.
const HostMode kModes[] = {
#ifdef FE_UPWARD
    {"Upward", FE_UPWARD},
#endif
#ifdef FE_DOWNWARD
    {"Downward", FE_DOWNWARD},
#endif
#ifdef FE_TOWARDZERO
    {"TowardZero", FE_TOWARDZERO},
#endif
    {"Nearest", FE_TONEAREST},
};
// The base is not needed, since the rounding direction is all that Env holds here.
Env hostEnv(const HostMode& m, Env) {
    return {m.round};
}
#endif

// gtest finds this overload by argument lookup; without it a failure would print the raw bytes of
// the struct.
void PrintTo(const HostMode& m, std::ostream* os) {
    *os << m.name;
}

// Everything a call produced: result codes, sample and marker bits, file bytes.
using Trace = std::vector<uint64_t>;

// Bit patterns are stored because as doubles a NaN would differ from itself, and -0 would equal
// +0.
void put(Trace& t, const std::vector<double>& v) {
    for (double d : v) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        t.push_back(b);
    }
}
void put(Trace& t, const std::vector<int32_t>& v) {
    // Going through uint32_t keeps a negative value from being sign-extended: -1 is stored as
    // 0xffffffff.
    for (int32_t x : v) t.push_back(static_cast<uint32_t>(x));
}
void putFile(Trace& t, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The size goes in first, so a missing file leaves a single 0 and the trace stays comparable.
    t.push_back(bytes.size());
    for (char c : bytes) t.push_back(static_cast<unsigned char>(c));
}

class Workload {
  public:
    explicit Workload(std::string dir) : dir_(std::move(dir)) {}

    // Runs every call under the environment `env`, checking after each that the environment is
    // still `env`; the environment is the default again on return.
    Trace run(Env env, std::vector<std::string>& changed) {
        Trace t;
        const Env saved = readEnv();
        auto check = [&](const char* call) {
            const Env now = readEnv();
            // The saved settings come back before the comparison and the list update, so this
            // bookkeeping does not run under the host's mode. Writing env again afterwards means
            // that a call which changed the settings is reported once and does not affect the next
            // one.
            writeEnv(saved);
            if (!(now == env)) changed.push_back(call);
            writeEnv(env);
        };
        writeEnv(env);
        // The order is fixed: files() takes its first 200 samples from shapeOut_, which shapes()
        // fills.
        equations(t, check);
        shapes(t, check);
        files(t, check);
        writeEnv(saved);
        return t;
    }

  private:
    template <class Check>
    void equations(Trace& t, Check& check) {
        // At the clock of 1e7 the first text spans 110 us, or 1100 samples, so the arrays of 1200
        // reach past its last range. The product 1e-300*1e-10 is subnormal and would vanish under
        // flush-to-zero.
        const char* texts[] = {
            "range(0,50us)\n0.5*sin(3*w)+0.25*cos(7*w)+tan(x)/9\n"
            "range(50us,100us)\nexp(-t*3e4)*log(t*1e6)+pow(x,1.7)-ln(t*1e7)\n"
            "range(100us,110us)\n1e-300*1e-10*sin(w)+sqrt(x)/3",
            "range(0,10us)\n2*pow(t*1e5,0.5)\nsin(",  // an error on line 3
        };
        for (const char* text : texts) {
            std::vector<double> s(1200, 0.25);
            std::vector<int32_t> m1(1200, 0), m2(1200, 0);
            // The -1 presets make an output that the call leaves unwritten visible in the trace.
            int32_t error = -1, line = -1;
            arbSetClockVal(1e7);
            check("arbSetClockVal");
            const int32_t r =
                arbMakeWfmEqu(text, 1200, s.data(), m1.data(), m2.data(), &error, &line);
            check("arbMakeWfmEqu");
            t.insert(t.end(), {static_cast<uint64_t>(r), static_cast<uint32_t>(error),
                               static_cast<uint32_t>(line)});
            put(t, s);
            put(t, m1);
            put(t, m2);
        }
    }

    template <class Check>
    void shapes(Trace& t, Check& check) {
        const int32_t n = 1000;
        std::vector<double> s(n, 0.125);
        const double clock = 1e6;
        // Both records cover the whole array and differ only in mode. Each group below starts with
        // seg and builds on it with add; the samples are recorded at the end of a group, before
        // the next one lays new ones over the same array.
        WfmSegment seg{0, 1.7, 0.1, 0, n - 1, n};
        WfmSegment add = seg;
        add.mode = 2;
        const PeriodicParams per{3.3, 17.0};
        arbMakeWfmSine(&seg, &per, s.data());
        check("arbMakeWfmSine");
        arbMakeWfmTriangle(&add, &per, s.data());
        check("arbMakeWfmTriangle");
        arbMakeWfmDC(&add, &per, s.data());
        check("arbMakeWfmDC");
        put(t, s);
        const SquareParams sq{2.5, 30.0, 40.0, 7.3, 11.1, 1, 1};
        arbMakeWfmSquare(&seg, &sq, s.data());
        check("arbMakeWfmSquare");
        const PulseParams pu{3.5, 10.0, 50.3, 6.7, 9.1, 3, 1, 1, 1};
        arbMakeWfmPulse(&add, &pu, s.data());
        check("arbMakeWfmPulse");
        put(t, s);
        const SincParams si{2.0, 0.0, 7};
        arbMakeWfmSinc(&seg, &si, s.data());
        check("arbMakeWfmSinc");
        const ExpParams ex{3.0, 0.0, 0.23};
        arbMakeWfmExpRise(&add, &ex, s.data());
        check("arbMakeWfmExpRise");
        arbMakeWfmExpDecay(&add, &ex, s.data());
        check("arbMakeWfmExpDecay");
        const LorentzParams lo{2.0, 0.0, 2.1e-4, 3.3e-5};
        arbMakeWfmLorentz(&add, &clock, &lo, s.data());
        check("arbMakeWfmLorentz");
        put(t, s);
        const ToneParams to{1e3, 9.5e3, 700.0};
        arbMakeWfmMultiTone(&seg, &clock, &to, s.data());
        check("arbMakeWfmMultiTone");
        const SweepParams sw{1e3, 2e5, 1e-3};
        arbMakeWfmSweep(&add, &clock, &sw, s.data());
        check("arbMakeWfmSweep");
        arbMakeWfmSweep_T(&add, &clock, &sw, s.data());
        check("arbMakeWfmSweep_T");
        put(t, s);
        // Both runs must draw the same noise, so each sets the same seed just before it; otherwise
        // the traces could not be compared.
        arbSetNoiseSeed(1, 12345);
        check("arbSetNoiseSeed");
        const NoiseParams white{0.0, SHAPEGEN_NOISE_WHITE}, pink{0.0, SHAPEGEN_NOISE_PINK};
        arbMakeWfmNoise(&seg, &white, s.data());
        check("arbMakeWfmNoise");
        arbMakeWfmNoise(&add, &pink, s.data());
        check("arbMakeWfmNoise");
        arbSetNoiseSeed(0, 0);
        check("arbSetNoiseSeed");
        put(t, s);

        // Arithmetic down into the subnormals, where flush-to-zero would show.
        std::vector<double> b(s.rbegin(), s.rend());
        // The loop relies on the operation codes being consecutive from ADD to DIVIDE. Each step
        // works in place on the result of the one before, so a deviation carries on into later
        // operations.
        for (int op = SHAPEGEN_OP_ADD; op <= SHAPEGEN_OP_DIVIDE; ++op) {
            // The range includes both ends, so 3..n - 4 leaves three samples untouched at each
            // side.
            t.push_back(static_cast<uint32_t>(arbCalcScalar(op, s.data(), 1.0 / 3.0, 3, n - 4)));
            check("arbCalcScalar");
            t.push_back(static_cast<uint32_t>(arbCalcWfm(op, s.data(), b.data(), 0.0, 0, n - 1)));
            check("arbCalcWfm");
        }
        // The two factors together are 3e-312: a sample of 1 ends up subnormal, and adding 1e-310
        // brings it to about 1.03e-310. Flushing in any step would change those bits.
        arbCalcScalar(SHAPEGEN_OP_MULTIPLY, s.data(), 1e-300, 0, n - 1);
        check("arbCalcScalar");
        arbCalcScalar(SHAPEGEN_OP_MULTIPLY, s.data(), 3e-12, 0, n - 1);
        check("arbCalcScalar");
        arbCalcScalar(SHAPEGEN_OP_ADD, s.data(), 1e-310, 0, n - 1);
        check("arbCalcScalar");
        put(t, s);
        shapeOut_ = s;
    }

    template <class Check>
    void files(Trace& t, Check& check) {
        // Values whose decimal text depends on the rounding: thirds, tiny, subnormal, large.
        std::vector<double> v(shapeOut_.begin(), shapeOut_.begin() + 200);
        for (int i = 0; i < 200; ++i) v.push_back((i - 100) / 3.0 + 1e-7 * i);
        // This is the smallest subnormal. The next value lies just inside the subnormal range, and
        // the last is the largest finite double, where rounding up a digit could overflow to
        // infinity.
        v.push_back(4.9e-324);
        v.push_back(-2.2250738585072e-308);
        v.push_back(1.7976931348623157e308);
        const int32_t n = static_cast<int32_t>(v.size());
        std::vector<int32_t> m1(n), m2(n);
        for (int32_t i = 0; i < n; ++i) {
            // The periods 3 and 7 differ, so swapped marker arrays would not look alike.
            m1[i] = i % 3 == 0;
            m2[i] = i % 7 == 0;
        }
        struct Kind {
            int32_t save;
            int32_t load;
            const char* file;
        };
        const Kind kinds[] = {
            {WAVIO_SAVE_TEXT_FLOAT, WAVIO_LOAD_TEXT_FLOAT, "float.txt"},
            {WAVIO_SAVE_TEXT_INT, WAVIO_LOAD_TEXT_INT, "int.txt"},
            {WAVIO_SAVE_MAGIC1000, WAVIO_LOAD_MAGIC1000, "m1000.bin"},
            {WAVIO_SAVE_MAGIC2003, WAVIO_LOAD_MAGIC2003, "m2003.bin"},
        };
        for (const Kind& k : kinds) {
            const std::string path = dir_ + "/" + k.file;
            // Both runs use the same directory, so an old file would hide a failed save: the
            // second run would read what the first one wrote.
            std::remove(path.c_str());
            // The clock is a quotient with no exact binary value, so its digits also test the
            // rounding in the save and load round trip.
            WfmInfo info{n, 1.234567e8 / 3.0, 14};
            std::vector<double> in = v;
            if (k.save != WAVIO_SAVE_TEXT_FLOAT) {
                for (double& x : in) x = x > 1 ? 1 : x < -1 ? -1 : x;  // integer formats
            }
            t.push_back(static_cast<uint32_t>(
                arbSaveWfmData(k.save, path.c_str(), &info, in.data(), m1.data(), m2.data())));
            check("arbSaveWfmData");
            putFile(t, path);
            int32_t kind = -9, type = -9, count = -9;
            t.push_back(static_cast<uint32_t>(arbCheckFileFormat(path.c_str(), &kind)));
            check("arbCheckFileFormat");
            t.push_back(static_cast<uint32_t>(kind));
            // The size query takes the type as input and may write to it, so it gets a copy of
            // k.load.
            type = k.load;
            t.push_back(static_cast<uint32_t>(arbLoadWfmDataSize(&type, path.c_str(), &count)));
            check("arbLoadWfmDataSize");
            t.push_back(static_cast<uint32_t>(count));
            // Eight elements past n are traced too, so a write there under only one environment
            // would show.
            std::vector<double> out(n + 8, 0.0);
            std::vector<int32_t> o1(n + 8, 0), o2(n + 8, 0);
            WfmInfo back{n, 0.0, 14};
            t.push_back(static_cast<uint32_t>(
                arbLoadWfmData(k.load, path.c_str(), &back, out.data(), o1.data(), o2.data(), 0)));
            check("arbLoadWfmData");
            // The record is packed and holds the clock at offset 4, so it is copied to an aligned
            // local before its bytes are taken.
            double clockBack = back.clock;
            uint64_t cb;
            std::memcpy(&cb, &clockBack, sizeof cb);
            t.push_back(cb);
            put(t, out);
            put(t, o1);
            put(t, o2);
        }
        std::vector<uint16_t> codes(n);
        const std::string fg = dir_ + "/fgen.bin";
        std::remove(fg.c_str());
        WfmInfo info{n, 1e6, 16};
        std::vector<double> clipped = v;
        for (double& x : clipped) x = x > 1 ? 1 : x < -1 ? -1 : x;
        t.push_back(static_cast<uint32_t>(
            arbSave7100WfmData(fg.c_str(), &info, clipped.data(), codes.data())));
        check("arbSave7100WfmData");
        for (uint16_t c : codes) t.push_back(c);
        unsigned char bytes[4];
        float2int(1.0f / 3.0f, bytes);
        check("float2int");
        t.insert(t.end(), bytes, bytes + 4);
    }

    std::string dir_;
    // Needs at least 200 samples before files() runs, which copies that many without checking.
    std::vector<double> shapeOut_;
};

class HostEnvironment : public ::testing::TestWithParam<HostMode> {
  protected:
    void SetUp() override {
        // The mode name gives each case its own directory, so cases running in parallel do not
        // overwrite each other's files.
        dir_ =
            (std::filesystem::temp_directory_path() /
             ("wavekit_fpenv_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + GetParam().name))
                .string();
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed cleanup does not throw and cannot turn a passing test into
        // a failure.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_P(HostEnvironment, ChangesNoResultAndIsGivenBack) {
    const Env base = readEnv();
    Workload work(dir_);
    std::vector<std::string> changedDefault, changedHost;
    // The default run comes first and supplies the expected trace. It is checked for changed
    // settings as well, since a call could alter even the default environment.
    const Trace want = work.run(base, changedDefault);
    const Env host = hostEnv(GetParam(), base);
    const Trace got = work.run(host, changedHost);
    EXPECT_TRUE(changedDefault.empty());
    EXPECT_TRUE(changedHost.empty()) << "first call that changed the host's settings: "
                                     << (changedHost.empty() ? "" : changedHost.front());
    // The loop below indexes want by the size of got, so unequal lengths must end the test here.
    ASSERT_EQ(got.size(), want.size());
    // The size serves as the mark for no difference yet. Differences are counted and reported
    // once, because one wrong shape could otherwise print a thousand failures.
    size_t firstDiff = got.size();
    size_t diffs = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            if (firstDiff == got.size()) firstDiff = i;
            ++diffs;
        }
    }
    EXPECT_EQ(diffs, 0u) << "first differing entry " << firstDiff << " of " << got.size();
    EXPECT_TRUE(readEnv() == base);
}

// The table's names become the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Modes, HostEnvironment, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
