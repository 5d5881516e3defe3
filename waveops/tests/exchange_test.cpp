/*
 * Checks how waveforms travel to and from raw bytes, text columns and sound files. Most cases go
 * both ways or in two steps: encode then decode, scan then read, save then load, where the first
 * call gives the length or the data the second one needs. Results land in a Buffer prefilled with
 * marker values, which shows what a call wrote and what a refused call left alone. The sound tests
 * write temporary files and first ask whether the build can handle them.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
// Windows has this call under another name; the define lets tempPath use one name on both
// platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif
#include <wavekit/waveops.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Output arrays with a waveform record over them. The record points into the object's own vectors,
// so a copied Buffer would still write to the original's arrays; keep it where it was made.
struct Buffer {
    std::vector<double> s;
    std::vector<int32_t> m1, m2;
    WopWave w{};
    // The arrays start with 99.0 and 7 and the clock with 123.0, values that no decoded data here
    // contains. The count starts at 0 and must be set by the call under test.
    explicit Buffer(size_t cap) : s(cap, 99.0), m1(cap, 7), m2(cap, 7) {
        w = {s.data(), m1.data(), m2.data(), 0, static_cast<int64_t>(cap), 123.0};
    }
    // Returns only the first w.count points, so a wrong count shows as a wrong length.
    std::vector<double> samples() const {
        return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(w.count)};
    }
};

TEST(Raw, BytesOfEachEncoding) {
    // `back` is what decoding the bytes gives, which differs from `in` where the encoding rounds
    // or limits; `limited` is how many samples had no code of their own and were replaced.
    struct Case {
        int32_t encoding;
        std::vector<double> in;
        std::vector<unsigned char> bytes;
        std::vector<double> back;
        int64_t limited;
    };
    // The 16-bit scale is 32768 with codes from -32768 to 32767. So -1.0 fits exactly, 1.0 becomes
    // 32767, -2.0 stops at -32768 and NaN becomes 0, which makes the 3 limited samples. 1.0 /
    // 65536.0 is half a code and rounds up to 1; rounding does not count as limiting.
    const Case cases[] = {
        {WOP_RAW_I16,
         {-1.0, 0.5, 1.0, -2.0, NAN, 1.0 / 65536.0},
         {0x00, 0x80, 0x00, 0x40, 0xff, 0x7f, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00},
         {-1.0, 0.5, 32767.0 / 32768.0, -1.0, 0.0, 1.0 / 32768.0},
         3},
        {WOP_RAW_F32,
         {1.0, -0.1},
         {0x00, 0x00, 0x80, 0x3f, 0xcd, 0xcc, 0xcc, 0xbd},
         {1.0, static_cast<double>(-0.1f)},
         0},
        {WOP_RAW_F64, {-2.5}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xc0}, {-2.5}, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> in = c.in;
        WopWave w{in.data(),
                  nullptr,
                  nullptr,
                  static_cast<int64_t>(in.size()),
                  static_cast<int64_t>(in.size()),
                  1.0};
        // Four more bytes than the encoder is told about, so that a write past the end is seen.
        std::vector<unsigned char> bytes(c.bytes.size() + 4, 0xEE);
        // Starts at -1, which is no valid number of samples, so a call that does not set it fails
        // the check.
        int64_t limited = -1;
        ASSERT_EQ(wopRawEncode(&w, c.encoding, bytes.data(), static_cast<int64_t>(c.bytes.size()),
                               &limited),
                  WOP_OK);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + c.bytes.size()),
                  c.bytes);
        EXPECT_EQ(bytes[c.bytes.size()], 0xEE);  // nothing past the capacity
        EXPECT_EQ(limited, c.limited);
        int64_t n = 0;
        ASSERT_EQ(wopRawLength(static_cast<int64_t>(c.bytes.size()), c.encoding, &n), WOP_OK);
        EXPECT_EQ(n, static_cast<int64_t>(c.back.size()));
        Buffer out(n);
        ASSERT_EQ(
            wopRawDecode(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.encoding, &out.w),
            WOP_OK);
        EXPECT_EQ(out.samples(), c.back);
        // Raw bytes carry no markers, so decoding must clear the 7s to 0.
        EXPECT_EQ(out.m1, std::vector<int32_t>(n, 0));
        // They carry no clock either, so the one already in the record stays.
        EXPECT_EQ(out.w.clock, 123.0);
    }
}

TEST(Raw, Refusals) {
    int64_t n = 0;
    // 7 bytes are not a whole number of 4-byte floats.
    EXPECT_EQ(wopRawLength(7, WOP_RAW_F32, &n), WOP_E_FORMAT);
    EXPECT_NE(std::string(wopLastDetail()).find("7 bytes"), std::string::npos);
    EXPECT_EQ(wopRawLength(8, 9, &n), WOP_E_ARGUMENT);
    const unsigned char bytes[8] = {};
    Buffer small(1);
    // The 8 bytes hold two points and there is room for one; the next check shows that not even
    // the first is stored.
    EXPECT_EQ(wopRawDecode(bytes, 8, WOP_RAW_F32, &small.w), WOP_E_CAPACITY);
    EXPECT_EQ(small.s[0], 99.0);
    double x[2] = {0, 0};
    WopWave w{x, nullptr, nullptr, 2, 2, 1.0};
    unsigned char out[8];
    // Two points need 8 bytes, one more than offered. The last argument is null here, as the count
    // of limited samples is optional.
    EXPECT_EQ(wopRawEncode(&w, WOP_RAW_F32, out, 7, nullptr), WOP_E_CAPACITY);
    EXPECT_EQ(wopRawEncode(&w, WOP_RAW_F32, nullptr, 8, nullptr), WOP_E_ARGUMENT);
}

TEST(Column, LayoutsOfTextTables) {
    // `column` counts from 1, and a `separator` of 0 lets the scan find it. `header`, `sep` and
    // `columns` are what the scan must report.
    struct Case {
        const char* what;
        std::string text;
        int32_t column, separator;
        std::vector<double> want;
        int32_t header, sep, columns;
    };
    // All lines before the first data line count as header, blank ones too: the row with two
    // header lines expects 3. Blank lines further down are skipped, as in the row with spaces. A
    // table of a single column reports a space as its separator.
    const Case cases[] = {
        {"comma with header", "time,value\n0,1.5\n1e-6,-2.5\n", 2, 0, {1.5, -2.5}, 1, ',', 2},
        {"tabs, CR LF", "a\tb\tc\r\n1\t2\t3\r\n4\t5\t6\r\n", 3, 0, {3, 6}, 1, '\t', 3},
        {"semicolon", "x;y\n1;+2\n3;4", 2, 0, {2, 4}, 1, ';', 2},
        {"spaces", "  1   2\n\n 3 4  \n", 2, 0, {2, 4}, 0, ' ', 2},
        {"quoted fields", "\"t\",\"v\"\n\"0\",\"0.25\"\n", 2, 0, {0.25}, 1, ',', 2},
        {"two header lines", "# made by hand\nt,v\n\n0,1\n", 1, 0, {0}, 3, ',', 2},
        {"separator given", "1,5 2\n3,5 4\n", 1, ' ', {0, 0}, 0, ' ', 2},
        {"no final newline", "7", 1, 0, {7}, 0, ' ', 1},
    };
    for (const Case& c : cases) {
        WopColumnInfo info{};
        const int32_t rc = wopColumnScan(c.text.data(), static_cast<int64_t>(c.text.size()),
                                         c.column, c.separator, &info);
        if (std::string(c.what) == "separator given") {
            // "1,5" is not a number: decimal commas are not read.
            EXPECT_EQ(rc, WOP_E_FORMAT) << c.what;
            continue;
        }
        ASSERT_EQ(rc, WOP_OK) << c.what << ": " << wopLastDetail();
        EXPECT_EQ(info.rows, static_cast<int64_t>(c.want.size())) << c.what;
        EXPECT_EQ(info.headerLines, c.header) << c.what;
        EXPECT_EQ(info.separator, c.sep) << c.what;
        EXPECT_EQ(info.columns, c.columns) << c.what;
        // The scan comes first because its row count sizes the output; the read then takes the
        // same text, column and description.
        Buffer out(static_cast<size_t>(info.rows));
        ASSERT_EQ(wopColumnRead(c.text.data(), static_cast<int64_t>(c.text.size()), c.column, &info,
                                &out.w),
                  WOP_OK)
            << c.what;
        EXPECT_EQ(out.samples(), c.want) << c.what;
    }
}

TEST(Column, BrokenTablesSayWhere) {
    struct Case {
        std::string text;
        int32_t column;
        const char* detail;
    };
    const Case cases[] = {
        {"t,v\n0,1\n1,oops\n", 2, "line 3: field 2 ('oops')"},
        {"t,v\n0,1\n1\n", 2, "line 3 ('1') has 1 fields, not 2"},
        {"t,v\nx,y\n", 2, "no line holds a number"},
        {"", 1, "no line holds a number"},
        {"0,1\n", 0, "columns count from 1"},
    };
    for (const Case& c : cases) {
        WopColumnInfo info{};
        const int32_t rc =
            wopColumnScan(c.text.data(), static_cast<int64_t>(c.text.size()), c.column, 0, &info);
        EXPECT_NE(rc, WOP_OK) << c.text;
        EXPECT_NE(std::string(wopLastDetail()).find(c.detail), std::string::npos)
            << wopLastDetail();
    }
    // A description that does not fit the text, or the output.
    const std::string text = "1\n2\n3\n";
    WopColumnInfo info{};
    // The 6 bytes are the whole text, so the description says three rows.
    ASSERT_EQ(wopColumnScan(text.data(), 6, 1, 0, &info), WOP_OK);
    Buffer two(2);
    EXPECT_EQ(wopColumnRead(text.data(), 6, 1, &info, &two.w), WOP_E_CAPACITY);
    Buffer three(3);
    // 4 bytes hold only two of the three rows described, so the read must refuse instead of
    // returning fewer points.
    EXPECT_EQ(wopColumnRead(text.data(), 4, 1, &info, &three.w), WOP_E_FORMAT);
    // Now the other way round: the description says two rows and the text has three.
    info.rows = 2;
    EXPECT_EQ(wopColumnRead(text.data(), 6, 1, &info, &three.w), WOP_E_FORMAT);
}

// The process id keeps test runs that go on at the same time from using each other's files.
std::string tempPath(const char* name) {
    return testing::TempDir() + "waveops_test_" + std::to_string(getpid()) + "_" + name;
}

// Only the code for an unsupported build counts as no; any other result, another error included,
// means that sound files can be handled.
bool soundSupported() {
    WopSoundInfo info;
    return wopSoundInfo("", &info) != WOP_E_UNSUPPORTED;
}

// Binary mode matters on Windows, where text mode would change line ends and the comparison would
// not see the real bytes. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

TEST(Sound, RoundTripsKeepCodesAndRate) {
    if (!soundSupported()) {
        GTEST_SKIP() << "built without the sound file library";
    }
    // `bits` is the width of an integer code, or 0 for the floating point encodings, which have no
    // limits to check.
    struct Case {
        const char* ext;
        int32_t container, encoding, bits;
    };
    const Case cases[] = {
        {"wav", WOP_SOUND_WAV, WOP_SOUND_PCM16, 16},
        {"wav", WOP_SOUND_WAV, WOP_SOUND_PCM24, 24},
        {"wav", WOP_SOUND_WAV, WOP_SOUND_PCM32, 32},
        {"wav", WOP_SOUND_WAV, WOP_SOUND_FLOAT, 0},
        {"wav", WOP_SOUND_WAV, WOP_SOUND_DOUBLE, 0},
        {"flac", WOP_SOUND_FLAC, WOP_SOUND_PCM16, 16},
        {"flac", WOP_SOUND_FLAC, WOP_SOUND_PCM24, 24},
        {"aiff", WOP_SOUND_AIFF, WOP_SOUND_PCM16, 16},
        {"aiff", WOP_SOUND_AIFF, WOP_SOUND_FLOAT, 0},
    };
    std::vector<double> x = {-1.0, -0.5, 0.0, 0.25, 0.999, 1.0, 1.5, -1.2};
    for (const Case& c : cases) {
        const std::string path = tempPath((std::to_string(c.encoding) + "." + c.ext).c_str());
        WopWave in{x.data(),
                   nullptr,
                   nullptr,
                   static_cast<int64_t>(x.size()),
                   static_cast<int64_t>(x.size()),
                   44100.0};
        int64_t limited = -1;
        ASSERT_EQ(wopSoundSave(path.c_str(), &in, c.container, c.encoding, &limited), WOP_OK)
            << c.ext << " " << c.encoding << ": " << wopLastDetail();
        WopSoundInfo info{};
        ASSERT_EQ(wopSoundInfo(path.c_str(), &info), WOP_OK);
        EXPECT_EQ(info.frames, 8);
        EXPECT_EQ(info.rate, 44100.0);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.container, c.container);
        EXPECT_EQ(info.encoding, c.encoding);
        Buffer out(8);
        ASSERT_EQ(wopSoundLoad(path.c_str(), 0, &out.w), WOP_OK) << wopLastDetail();
        EXPECT_EQ(out.w.clock, 44100.0);
        EXPECT_EQ(out.m2, std::vector<int32_t>(8, 0));
        for (size_t i = 0; i < x.size(); ++i) {
            double want = x[i];
            if (c.bits > 0) {
                const double full = std::ldexp(1.0, c.bits - 1);
                // Rounds to the nearest code, halves upward, and then limits to [-full, full - 1].
                // With 16 bits full is 32768: 0.999 gives 32735.232 and so code 32735, 1.5 gives
                // 49152 and stops at 32767, and -1.2 stops at -32768.
                want = std::min(std::max(std::floor(x[i] * full + 0.5), -full), full - 1) / full;
            } else if (c.encoding == WOP_SOUND_FLOAT) {
                // A float file rounds to single precision but keeps values beyond 1.0, such as
                // 1.5; a double file returns the samples exactly.
                want = static_cast<double>(static_cast<float>(x[i]));
            }
            EXPECT_EQ(out.s[i], want) << c.ext << " " << c.encoding << " point " << i;
        }
        EXPECT_EQ(limited, c.bits > 0 ? 3 : 0) << c.ext << " " << c.encoding;  // 1.0, 1.5, -1.2
        // Saving what was read gives the same file contents back (codes do not move).
        Buffer again(8);
        // The check of the clock above does not end the test when it fails, so the rate is set
        // again for the second save.
        out.w.clock = 44100.0;
        const std::string path2 = path + ".2." + c.ext;
        ASSERT_EQ(wopSoundSave(path2.c_str(), &out.w, c.container, c.encoding, nullptr), WOP_OK);
        ASSERT_EQ(wopSoundLoad(path2.c_str(), 0, &again.w), WOP_OK);
        EXPECT_EQ(again.samples(), out.samples());
        // The same samples give the same bytes: no chunk records when the file was written.
        const std::string first = fileBytes(path), second = fileBytes(path2);
        EXPECT_EQ(first, second) << c.ext << " " << c.encoding;
        // A PEAK chunk holds a time stamp in seconds. Two files saved within the same second could
        // still be equal, so its absence is checked on its own.
        EXPECT_EQ(first.find("PEAK"), std::string::npos) << c.ext << " " << c.encoding;
        std::remove(path.c_str());
        std::remove(path2.c_str());
    }
}

// A two-channel 16-bit WAV made byte by byte: channel 1 is read, and a channel beyond is refused.
TEST(Sound, ChannelOfAStereoFile) {
    if (!soundSupported()) {
        GTEST_SKIP() << "built without the sound file library";
    }
    // Three frames with the two channels interleaved, so channel 1 is the second value of every
    // frame.
    const unsigned char
        wav[] = {'R',  'I',  'F',  'F',  48,   0,    0,    0,    'W',  'A',
                 'V',  'E',  'f',  'm',  't',  ' ',  16,   0,    0,    0,
                 1,    0,    2,    0,    0x40, 0x1f, 0,    0,  // PCM, 2 channels, 8000 Hz
                 0x00, 0x7d, 0,    0,    4,    0,    16,   0,    'd',  'a',
                 't',  'a',  12,   0,    0,    0,    0x00, 0x40, 0x00, 0xc0,
                 0x00, 0x20, 0x00, 0xe0, 0xff, 0x7f, 0x00, 0x80};
    const std::string path = tempPath("stereo.wav");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wav, 1, sizeof wav, f);
    std::fclose(f);
    Buffer out(3);
    // Channels count from 0: 1 is the second of the two, and 2 is already beyond the last.
    ASSERT_EQ(wopSoundLoad(path.c_str(), 1, &out.w), WOP_OK) << wopLastDetail();
    EXPECT_EQ(out.samples(), (std::vector<double>{-0.5, -0.25, -1.0}));
    EXPECT_EQ(out.w.clock, 8000.0);
    EXPECT_EQ(wopSoundLoad(path.c_str(), 2, &out.w), WOP_E_ARGUMENT);
    Buffer small(2);
    EXPECT_EQ(wopSoundLoad(path.c_str(), 0, &small.w), WOP_E_CAPACITY);
    EXPECT_EQ(small.s[0], 99.0);
    std::remove(path.c_str());
}

TEST(Sound, Refusals) {
    if (!soundSupported()) {
        // A build without sound files must say so in the code and mention Linux in its detail; the
        // other refusals need the library, so the test ends here.
        WopSoundInfo info;
        EXPECT_EQ(wopSoundInfo("x.wav", &info), WOP_E_UNSUPPORTED);
        EXPECT_NE(std::string(wopLastDetail()).find("Linux"), std::string::npos);
        return;
    }
    double x[2] = {0, 0};
    struct Case {
        const char* what;
        double clock;
        int32_t container, encoding, code;
    };
    // Each row spoils one thing: FLAC stores integers only, a sound file's rate must be a whole
    // number, 1e6 is too high a rate for FLAC, and the last two give an unknown container and
    // encoding.
    const Case cases[] = {
        {"FLAC floats", 1000, WOP_SOUND_FLAC, WOP_SOUND_FLOAT, WOP_E_ARGUMENT},
        {"fractional clock", 1000.5, WOP_SOUND_WAV, WOP_SOUND_PCM16, WOP_E_ARGUMENT},
        {"FLAC rate", 1e6, WOP_SOUND_FLAC, WOP_SOUND_PCM16, WOP_E_ARGUMENT},
        {"container", 1000, 7, WOP_SOUND_PCM16, WOP_E_ARGUMENT},
        {"encoding", 1000, WOP_SOUND_WAV, 0, WOP_E_ARGUMENT},
    };
    const std::string path = tempPath("refused.wav");
    for (const Case& c : cases) {
        WopWave w{x, nullptr, nullptr, 2, 2, c.clock};
        EXPECT_EQ(wopSoundSave(path.c_str(), &w, c.container, c.encoding, nullptr), c.code)
            << c.what;
    }
    WopSoundInfo info;
    // A file that cannot be opened and one that opens but holds no sound are told apart: WOP_E_IO
    // here, WOP_E_FORMAT for the text file below.
    EXPECT_EQ(wopSoundInfo("/nonexistent/x.wav", &info), WOP_E_IO);
    const std::string junk = tempPath("junk.wav");
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("not a sound file at all", f);
    std::fclose(f);
    EXPECT_EQ(wopSoundInfo(junk.c_str(), &info), WOP_E_FORMAT);
    std::remove(junk.c_str());
}

}  // namespace
