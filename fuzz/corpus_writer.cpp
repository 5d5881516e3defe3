// Writes the seed corpora of the fuzz targets into <dir>/<target>/: waveform files saved by the
// library's own writers, oscilloscope records built field by field, CSV files, equations, and
// shape records, each in the input layout of its target.
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>
#include <wavekit/wavio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// main sets this before it calls any generator, and writeSeed builds each path from it, so nothing
// may write a seed earlier.
std::string gRoot;
int gWritten = 0;

// Creates missing parents too and accepts a directory that already exists, so the tool can run
// again over an older corpus.
void makeDir(const std::string& d) {
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
}

// The target's directory must already exist, because opening an ofstream does not create one. A
// name used twice within a target replaces the earlier file, which is why the callers build the
// size, mode or version into it. Binary mode keeps line feeds and raw doubles byte for byte.
void writeSeed(const std::string& target, const std::string& name, const Bytes& b) {
    std::ofstream f(gRoot + "/" + target + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ++gWritten;
}

// Stream buffer iterators take the raw bytes, whitespace included. A file that cannot be opened
// gives an empty result, not an error.
Bytes readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes toBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Writes the value in the host's byte order, which is also how InputReader::take copies it back in
// the targets. Callers spell out T, so a literal such as 100 cannot change the width of a header
// field.
template <class T>
void append(Bytes& b, T v) {
    unsigned char raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof v);
}

// Overwrites bytes inside a buffer that the caller has already sized; it never grows b. The flag
// selects between copying and reversing the host's bytes, so it names the real order on a
// little-endian host: there the int32_t 2 is held as 02 00 00 00 and goes out as 00 00 00 02 when
// the flag is false.
template <class T>
void put(Bytes& b, size_t at, T value, bool littleEndian) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    for (size_t i = 0; i < sizeof raw; ++i)
        b[at + i] = littleEndian ? raw[i] : raw[sizeof raw - 1 - i];
}

// ---- wavio files ------------------------------------------------------------------------------

struct Wave {
    std::vector<double> samples;
    std::vector<int32_t> m1, m2;
};

// The marker periods differ so that the pairs vary: i = 0 sets m1 alone, i = 1 m2 alone, i = 2
// neither and i = 6 both. A wave of 7 samples therefore already holds all four combinations.
Wave makeWave(int n) {
    Wave w;
    for (int i = 0; i < n; ++i) {
        w.samples.push_back(std::sin(i * 0.7) * 0.9);
        w.m1.push_back(i % 3 == 0);
        w.m2.push_back(i % 5 == 1);
    }
    return w;
}

// Each writer saves to the same scratch path, and the result is read back and stored under its own
// seed name. The path is removed before each save, so the bytes read back cannot come from the
// previous format.
void savedFiles(const std::string& tmp) {
    const std::string path = tmp + "/saved.bin";
    for (int n : {0, 1, 7, 40}) {
        Wave w = makeWave(n);
        const struct {
            int32_t type;
            int32_t bits;
            const char* name;
        } saves[] = {
            {WAVIO_SAVE_TEXT_FLOAT, 0, "text_float"}, {WAVIO_SAVE_TEXT_INT, 14, "text_int"},
            {WAVIO_SAVE_TEXT_INT, 2, "text_int2"},    {WAVIO_SAVE_MAGIC1000, 0, "magic1000"},
            {WAVIO_SAVE_MAGIC2000, 0, "magic2000"},   {WAVIO_SAVE_MAGIC2003, 0, "magic2003"}};
        for (const auto& s : saves) {
            WfmInfo info{n, 2.5e8, s.bits};
            std::remove(path.c_str());  // some writers create only new files
            // A writer that refuses this size or format costs one seed, and the loop goes on with
            // the next.
            if (arbSaveWfmData(s.type, path.c_str(), &info, w.samples.data(), w.m1.data(),
                               w.m2.data()) != 0)
                continue;
            writeSeed("wavio_load", std::string(s.name) + "_" + std::to_string(n), readAll(path));
        }
        WfmInfo info{n, 1.0e8, 0};
        // The extra element keeps codes.data() pointing at real storage when n is 0.
        std::vector<uint16_t> codes(static_cast<size_t>(n) + 1);
        std::remove(path.c_str());
        if (arbSave7100WfmData(path.c_str(), &info, w.samples.data(), codes.data()) == 0)
            writeSeed("wavio_load", "fgen_" + std::to_string(n), readAll(path));
        std::remove(path.c_str());
        if (arbSave6200WfmData(0.5, -0.5, path.c_str(), &info, w.samples.data(), w.m1.data(),
                               w.m2.data()) == 0)
            writeSeed("wavio_load", "legacy12_" + std::to_string(n), readAll(path));
        std::vector<uint32_t> words;
        // Keeps each word within 12 bits. The largest here is 39 * 97 = 3783, still below 4096, so
        // the mask starts to matter only with longer waves.
        for (int i = 0; i < n; ++i) words.push_back(static_cast<uint32_t>(i * 97) & 0xFFFu);
        std::remove(path.c_str());
        if (arbSaveR6200ToR6200(0, path.c_str(), words.data(), 1.0e8, 1.0, 2.0, 3.0, n, 0, 0) == 0)
            writeSeed("wavio_load", "legacy12_raw_" + std::to_string(n), readAll(path));
    }
    // The scratch file lies in the corpus directory itself and would otherwise stay behind as one
    // more seed.
    std::remove(path.c_str());
}

// Oscilloscope binary record: static information (78 bytes), the header, then the curve.
Bytes scopeBinary(int version, bool littleEndian, uint8_t bytesPerPoint, int points) {
    // Version 2 places the later header fields and the curve 2 bytes further on; the fields up to
    // offset 122 stay where they are. A new field needs the shift if it lies in the moved part.
    const size_t shift = version == 2 ? 2 : 0;
    const size_t curve = version == 2 ? 822 : 820;
    const size_t width = bytesPerPoint == 4 ? 4 : 2;
    Bytes b(curve + width * static_cast<size_t>(points), 0);
    // Both bytes are equal, so the mark reads the same in either byte order.
    b[0] = b[1] = littleEndian ? 0x0F : 0xF0;
    // Seven characters plus a one-digit version make exactly the 8 bytes copied below; the
    // terminator is not copied.
    const std::string id = ":WFM#00" + std::to_string(version);
    std::memcpy(&b[2], id.data(), 8);
    b[15] = bytesPerPoint;
    put<int32_t>(b, 16, static_cast<int32_t>(curve), littleEndian);
    put<int32_t>(b, 122, 2, littleEndian);
    put<double>(b, 166 + shift, 0.01, littleEndian);
    put<double>(b, 174 + shift, 0.5, littleEndian);
    // For the 9 points that scopeFiles asks for this stores 41, so the field is not the number of
    // points in the buffer.
    put<int32_t>(b, 478 + shift + 16, points + 32, littleEndian);
    // Two-byte points run from -2000 up to 400 for 9 points, which covers both signs; four-byte
    // points run from 0 to 2.0.
    for (int i = 0; i < points; ++i) {
        const size_t at = curve + width * static_cast<size_t>(i);
        if (width == 4)
            put<float>(b, at, static_cast<float>(i) * 0.25f, littleEndian);
        else
            put<int16_t>(b, at, static_cast<int16_t>(i * 300 - 2000), littleEndian);
    }
    return b;
}

// The text ends in a semicolon, so the caller can append the :CURV part directly. BIT_N follows
// from the byte count, and order is only a label here: the caller must supply data that suits it.
std::string preamble(int bytes, const char* enc, const char* format, const char* order, int n) {
    char t[400];
    std::snprintf(t, sizeof t,
                  ":WFMPRE:BYT_N %d;BIT_N %d;ENC %s;BN_F %s;BYT_O %s;WFI \"Ch1, DC coupling\";"
                  "NR_P %d;PT_F Y;XUN \"s\";XIN 1.0E-9;PT_O 0;XZE -5.0E-7;YUN \"V\";YMU 2.5E-3;"
                  "YOF 10.0;YZE 0.0;",
                  bytes, bytes * 8, enc, format, order, n);
    return t;
}

void scopeFiles() {
    for (int version : {1, 2})
        for (bool le : {true, false})
            for (uint8_t width : {2, 4})
                writeSeed("wavio_load",
                          "scope_binary_v" + std::to_string(version) + (le ? "_le_" : "_be_") +
                              std::to_string(width),
                          scopeBinary(version, le, width, 9));
    for (int bytes : {1, 2}) {
        for (const char* format : {"RI", "RP"}) {
            const int n = 12;  // at least 10 bytes: a two-digit length field
            std::string data;
            // The cast wraps values above one byte. In the 24-byte curves i = 21 gives 778, which
            // wraps to 10, a line feed inside the binary data, so such a curve cannot be cut at
            // the first line feed.
            for (int i = 0; i < n * bytes; ++i) data += static_cast<char>(i * 37 + 1);
            const std::string curve = ":CURV #2" + std::to_string(data.size());
            writeSeed("wavio_load", "preamble_bin_" + std::to_string(bytes) + format,
                      toBytes(preamble(bytes, "BIN", format, bytes == 2 ? "LSB" : "MSB", n) +
                              curve + data + "\n"));
        }
    }
    writeSeed("wavio_load", "preamble_asc",
              toBytes(preamble(1, "ASC", "RI", "MSB", 5) + ":CURV 1,-2,3,127,-128\n"));
    writeSeed("wavio_load", "text_data", toBytes("Data\r\nsecond\r\n0.5\r\n-0.25\r\n1\r\n"));
    writeSeed("wavio_load", "text_plain", toBytes("0.1\n0.2\n-0.3\n"));
}

// ---- CSV --------------------------------------------------------------------------------------

void csvFiles() {
    // Header of the CSV target: layout byte, marker byte, skip byte, column byte, 4 raw bytes.
    auto seed = [](const char* name, uint8_t layout, uint8_t markers, int8_t skip, int8_t column,
                   const std::string& text) {
        // The target computes (byte & 7) - 1 for the layout, so layout 2 is stored as 3. Marker,
        // skip and column values must stay small: a set top bit makes the target use the four raw
        // bytes, zero here, instead.
        Bytes b{static_cast<unsigned char>(layout + 1),
                markers,
                static_cast<unsigned char>(skip),
                static_cast<unsigned char>(column),
                0,
                0,
                0,
                0};
        b.insert(b.end(), text.begin(), text.end());
        writeSeed("wavio_csv", name, b);
    };
    std::string scope = "\"Record Length\",2500,Points,-1.25e-05,0.04\n";
    // Three empty cells keep time and value in the fourth and fifth columns, where the first row
    // has them.
    for (int i = 1; i < 8; ++i)
        scope +=
            ",,," + std::to_string(-1.25e-05 + i * 1e-8) + "," + std::to_string(i * 0.01) + "\n";
    seed("scope_layout2", 2, 0, 0, 0, scope);
    seed("scope_layout3", 3, 0, 0, 0, scope);
    seed("single_column", 1, 0, 0, 0, "0.5\n\n0.25\n-1\n\t7\n 0.125\n");
    // This seed and the next share their text and differ in the layout and marker bytes alone.
    seed("markers_auto", 1, 0, 0, 0, "0.5,1,0\n0.25,0,1\n-1,1,1\n");
    seed("markers_on", 5, 1, 0, 0, "0.5,1,0\n0.25,0,1\n-1,1,1\n");
    seed("time_markers", 2, 1, 2, 0, "t,v,m1,m2\nunits\n0,0.1,1,0\n1e-9,0.2,0,1\n2e-9,0.3,1,1\n");
    seed("first_column", 3, 0, 1, 2, "head\nx,y,0,0.5\n1e-6,0.25\n2e-6,0.5\n");
    seed("spaces_tabs", 2, 0, 0, 0, "0\t1 2,\n1e-3, 4\n2e-3 ,5\n");
    seed("no_final_feed", 1, 0, 0, 0, "1\n2\n3");
}

// ---- exprgen ----------------------------------------------------------------------------------

void equations() {
    // Header: sample count byte (count = b % 72 - 8), clock selector, raw clock, 10 constants.
    auto seed = [](const char* name, uint8_t count, uint8_t clock, const std::string& text) {
        // Undoes the target's b % 72 - 8: a count of 20 is stored as 28. Counts above 63 would
        // wrap round.
        Bytes b{static_cast<unsigned char>(count + 8), clock};
        append<double>(b, 1.0e6);
        // A clear low bit selects the target's plain form, (raw >> 1) / 1024, so constant d
        // becomes d + 0.5: for d = 3 the stored 7168 gives 3584 / 1024 = 3.5.
        for (int d = 0; d < 10; ++d) append<int32_t>(b, (d * 1024 + 512) << 1);
        b.insert(b.end(), text.begin(), text.end());
        writeSeed("exprgen_equation", name, b);
    };
    // Clock selector 0 is 1 MHz: range(0,10us) covers 10 samples.
    seed("sine", 20, 0, "range(0,10us)\nsin(w)*0.5");
    seed("all_vars", 40, 0, "range(0,20us)\n0.1*t+u*v-w/x\nrange(20us,40us)\nabs(cos(x))");
    seed("constants", 16, 0, "range(0,16us)\nk3=0.25\nk3*sin(2*pi*w)+k0/1000");
    seed("functions", 30, 0,
         "range(0,30us)\nexp(-t*1e4)*log(2+sqr(w))\nrange(0,10us)\nint(3.7*x)/4");
    seed("random", 24, 0, "range(0,24us)\nrnd(12345)*0.5\nrange(5us,9us)\nrnd(1.5e3)");
    seed("norm_diff_integ", 32, 0, "range(0,32us)\nsin(w)\nnorm\ndiff\ninteg\nnorm");
    seed("markers", 20, 0, "range(0,20us)\nmark(1,1)\nrange(5us,10us)\nmark(2,0)");
    seed("comments", 10, 0, "# heading\n   \nRan ge( 0 , 1 0 us ) # note\n SIN ( W ) * 0 . 5");
    // Clock selector 2 is 100 MHz, so 200ns spans 20 of the 50 samples, while 1ms corresponds to
    // sample 100000, far past the end.
    seed("units", 50, 2, "range(0,200ns)\nx\nrange(1ms,2ms)\n0");
    seed("errors", 10, 0, "range(0,10us)\nsin()\n(1+2\n1/0\nk12=3\nfoo(1)");
    seed("too_long", 10, 0, "range(0,10us)\n" + std::string(70, '1'));
    seed("nested", 10, 0, "range(0,10us)\n((((sin(cos(tan(w))))))+-+-1)*k9^2");
}

// ---- shapegen ---------------------------------------------------------------------------------

void shapes() {
    // Header: export selector, clock selector, raw clock, seed, totalLength, mode, amplitude,
    // offset, startIndex, endIndex, then the parameter block.
    auto seed = [](const std::string& name, uint8_t which, int32_t mode, const void* params,
                   size_t paramSize, int32_t start = 10, int32_t end = 89, int32_t length = 100) {
        // The fields must follow the order of the take calls in the target, since nothing in the
        // bytes marks where one ends.
        Bytes b{which, 1};  // clock selector 1: 1e8
        append<double>(b, 1.0e8);
        append<uint32_t>(b, 12345u);
        append<int32_t>(b, length);
        append<int32_t>(b, mode);
        append<double>(b, 1.5);
        append<double>(b, -0.25);
        // The target passes both indices through nearIndex, which reduces them modulo length + 16
        // and subtracts 8. With length 100 the defaults 10 and 89 arrive as 2 and 81.
        append<int32_t>(b, start);
        append<int32_t>(b, end);
        const auto* p = static_cast<const unsigned char*>(params);
        // The block goes in as raw struct memory. The target copies at most 64 bytes of it into a
        // zeroed union, so a shorter block reads as zero behind its end.
        b.insert(b.end(), p, p + paramSize);
        writeSeed("shapegen_shape", name, b);
    };
    PeriodicParams periodic{3.5, 45.0};
    SquareParams square{4.0, 30.0, 40.0, 2.0, 3.0, 0, 1};
    PulseParams pulse{3.0, 0.0, 8.0, 1.5, 2.5, 2, 1, 1, 0};
    SincParams sinc{2.0, 0.0, 6};
    ExpParams exp{2.0, 0.0, 0.2};
    LorentzParams lorentz{1.0, 0.0, 4.0e-7, 1.0e-7};
    // These values give (5e6 - 1e6) / 1e6 = 4, and 5 * 100 samples stays far below the 2.0e6 limit
    // above which the target skips the call.
    ToneParams tone{1.0e6, 5.0e6, 1.0e6};
    SweepParams sweep{1.0e6, 1.0e7, 5.0e-7};
    NoiseParams white{0.0, 0}, pink{0.0, 1};
    for (int32_t mode : {0, 2, 3}) {
        const std::string m = "_mode" + std::to_string(mode);
        seed("sine" + m, 0, mode, &periodic, sizeof periodic);
        seed("triangle" + m, 1, mode, &periodic, sizeof periodic);
        seed("dc" + m, 2, mode, &periodic, sizeof periodic);
        seed("square" + m, 3, mode, &square, sizeof square);
        seed("pulse" + m, 4, mode, &pulse, sizeof pulse);
        seed("sinc" + m, 5, mode, &sinc, sizeof sinc);
        seed("exprise" + m, 6, mode, &exp, sizeof exp);
        seed("expdecay" + m, 7, mode, &exp, sizeof exp);
        seed("lorentz" + m, 8, mode, &lorentz, sizeof lorentz);
        seed("lorentz_t" + m, 9, mode, &lorentz, sizeof lorentz);
        seed("multitone" + m, 10, mode, &tone, sizeof tone);
        seed("sweep" + m, 11, mode, &sweep, sizeof sweep);
        seed("sweep_t" + m, 12, mode, &sweep, sizeof sweep);
        seed("noise_white" + m, 13, mode, &white, sizeof white);
        seed("noise_pink" + m, 13, mode, &pink, sizeof pink);
    }
    // The arithmetic cases do not read the parameter block, so eight zero bytes fill its place.
    // They take their operation from the seed field instead: 12345 % 6 - 1 = 2.
    const double none = 0.0;
    seed("calc_scalar", 14, 0, &none, sizeof none);
    seed("calc_wfm", 15, 0, &none, sizeof none);
    seed("calc_wfm_in_place", 16, 0, &none, sizeof none);
    seed("outside_contract", 0, 3, &periodic, sizeof periodic, -5, 120, 100);
    // After nearIndex the indices are 42 and 12, so the range is still reversed when it reaches
    // the export.
    seed("reversed", 4, 0, &pulse, sizeof pulse, 50, 20, 100);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    makeDir(gRoot);
    // The directories must exist before the first generator runs, and the names must match the
    // targets passed to writeSeed.
    for (const char* t : {"wavio_load", "wavio_csv", "exprgen_equation", "shapegen_shape"})
        makeDir(gRoot + "/" + t);
    const std::string tmp = gRoot + "/wavio_load";
    savedFiles(tmp);
    scopeFiles();
    csvFiles();
    equations();
    shapes();
    std::printf("%d seed files in %s\n", gWritten, gRoot.c_str());
    return 0;
}
