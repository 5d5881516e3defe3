// Replays the equation and shape seed corpora through the fuzz targets' own input decoding and
// prints every sample each export wrote as its bit pattern, one call per line. A Linux and a
// Windows build print the same lines except where a value came from an elementary function
// (sin, exp, pow...) whose implementations differ; compare.sh counts those differences in ulps.
//
//   replay_generators EQUATION_DIR SHAPE_DIR
#include <wavekit/exprgen.h>
#include <wavekit/shapegen.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace replay {

const char* gCall = "";

// Writes each double as 16 hex digits of its bits, so 1.0 comes out as 3ff0000000000000 and even
// 0.0 and -0.0 differ. Both bounds are inclusive; with to below from the line holds only the name
// and the result.
void printSamples(const char* call, int32_t result, const double* s, int32_t from, int32_t to) {
    std::printf("%s r=%" PRId32, call, result);
    for (int32_t i = from; i <= to; ++i) {
        uint64_t u;
        // Copying the bytes keeps the exact bits; converting the double to an integer would change
        // the value.
        std::memcpy(&u, &s[i], sizeof u);
        std::printf(" %016" PRIx64, u);
    }
    std::printf("\n");
}

void printMarkers(const int32_t* m, int32_t n) {
    std::printf("  markers");
    for (int32_t i = 0; i < n; ++i) std::printf(" %" PRId32, m[i]);
    std::printf("\n");
}

// Calls the real export first and prints afterwards, so the line shows what the caller's arrays
// hold after the call, also when it failed.
int32_t equ(const char* text, int32_t n, double* s, int32_t* m1, int32_t* m2, int32_t* error,
            int32_t* line) {
    const int32_t r = arbMakeWfmEqu(text, n, s, m1, m2, error, line);
    // The prefix is 16 characters long: 12 for the range, one line feed and 3 for "k0=". The call
    // has still been made; only its output is left out.
    if (n == 1 && std::strncmp(text, "range(0,1us)\nk0=", 16) == 0) return r;  // the constants
    std::printf("equation error=%" PRId32 " line=%" PRId32 " ", *error, *line);
    // With n = 0 the range is 0 to -1 and no sample is read.
    printSamples("samples", r, s, 0, n - 1);
    printMarkers(m1, n > 0 ? n : 0);
    printMarkers(m2, n > 0 ? n : 0);
    return r;
}

// One wrapper serves each shape without a clock, with P taken from the parameter block. It prints
// the whole array of totalLength samples, so values outside the segment's own range are compared
// too.
template <class P>
int32_t shape(int32_t(SHAPEGEN_CALL* fn)(const WfmSegment*, const P*, double*), const char* name,
              const WfmSegment* seg, const P* p, double* s) {
    const int32_t r = fn(seg, p, s);
    printSamples(name, r, s, 0, seg->totalLength - 1);
    return r;
}

// The same for shapes that also take a clock, which is handed on as a pointer.
template <class P>
int32_t shapeClock(int32_t(SHAPEGEN_CALL* fn)(const WfmSegment*, const double*, const P*, double*),
                   const char* name, const WfmSegment* seg, const double* clock, const P* p,
                   double* s) {
    const int32_t r = fn(seg, clock, p, s);
    printSamples(name, r, s, 0, seg->totalLength - 1);
    return r;
}

// The array is both input and output, so the values printed are the results. A negative start is
// raised to 0 for printing only, since printing from it would read before the array; the export
// still gets the original value.
int32_t calcScalar(int32_t op, double* a, double x, int32_t start, int32_t end) {
    const int32_t r = arbCalcScalar(op, a, x, start, end);
    printSamples("calcScalar", r, a, std::max(start, 0), end);
    return r;
}

int32_t calcWfm(int32_t op, double* a, const double* b, double x, int32_t start, int32_t end) {
    const int32_t r = arbCalcWfm(op, a, b, x, start, end);
    printSamples("calcWfm", r, a, std::max(start, 0), end);
    return r;
}

}  // namespace replay

// From here on the export names lead to the wrappers. The macros must come after the wrappers,
// whose own calls have to reach the real exports, and before the fuzz sources, whose calls are to
// be caught.
#define arbMakeWfmEqu replay::equ
// The name inside the expansion is not replaced again, so the wrapper receives the address of the
// real export.
#define arbMakeWfmSine(seg, p, s) replay::shape(::arbMakeWfmSine, "sine", seg, p, s)
#define arbMakeWfmTriangle(seg, p, s) replay::shape(::arbMakeWfmTriangle, "triangle", seg, p, s)
#define arbMakeWfmDC(seg, p, s) replay::shape(::arbMakeWfmDC, "dc", seg, p, s)
#define arbMakeWfmSquare(seg, p, s) replay::shape(::arbMakeWfmSquare, "square", seg, p, s)
#define arbMakeWfmPulse(seg, p, s) replay::shape(::arbMakeWfmPulse, "pulse", seg, p, s)
#define arbMakeWfmSinc(seg, p, s) replay::shape(::arbMakeWfmSinc, "sinc", seg, p, s)
#define arbMakeWfmExpRise(seg, p, s) replay::shape(::arbMakeWfmExpRise, "exprise", seg, p, s)
#define arbMakeWfmExpDecay(seg, p, s) replay::shape(::arbMakeWfmExpDecay, "expdecay", seg, p, s)
#define arbMakeWfmNoise(seg, p, s) replay::shape(::arbMakeWfmNoise, "noise", seg, p, s)
#define arbMakeWfmLorentz(seg, c, p, s) \
    replay::shapeClock(::arbMakeWfmLorentz, "lorentz", seg, c, p, s)
#define arbMakeWfmLorentz_T(seg, c, p, s) \
    replay::shapeClock(::arbMakeWfmLorentz_T, "lorentz_t", seg, c, p, s)
#define arbMakeWfmMultiTone(seg, c, p, s) \
    replay::shapeClock(::arbMakeWfmMultiTone, "multitone", seg, c, p, s)
#define arbMakeWfmSweep(seg, c, p, s) replay::shapeClock(::arbMakeWfmSweep, "sweep", seg, c, p, s)
#define arbMakeWfmSweep_T(seg, c, p, s) \
    replay::shapeClock(::arbMakeWfmSweep_T, "sweep_t", seg, c, p, s)
// A plain rename is enough here, as the wrapper takes the same arguments as the export.
#define arbCalcScalar replay::calcScalar
#define arbCalcWfm replay::calcWfm

// Both fuzz sources define the same entry point; each gets its own name so that they fit into one
// program and main can call either.
#define LLVMFuzzerTestOneInput replayEquation
#include "../../fuzz/exprgen_equation_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayShape
// These names get a prefix in the second source to keep them apart from the first one's in this
// single translation unit.
#define nearIndex shapeNearIndex
#define pickClock shapePickClock
#define kMaxLength shapeMaxLength
#include "../../fuzz/shapegen_shape_fuzz.cpp"

namespace {

// A directory iterator gives files in no fixed order, so they are sorted by name to keep the runs
// comparable. Subfolders are not entered, and a folder that can't be opened throws.
std::vector<std::filesystem::path> sortedFiles(const char* dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return files;
}

std::vector<uint8_t> readAll(const std::filesystem::path& p) {
    // Without binary mode Windows would turn CR LF into LF and the decoder would see other bytes
    // than on Linux.
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replay_generators EQUATION_DIR SHAPE_DIR\n");
        return 2;
    }
    for (const auto& p : sortedFiles(argv[1])) {
        // The file name above its calls leads from a differing line back to the seed.
        std::printf("== %s\n", p.filename().string().c_str());
        const auto b = readAll(p);
        replayEquation(b.data(), b.size());
    }
    for (const auto& p : sortedFiles(argv[2])) {
        std::printf("== %s\n", p.filename().string().c_str());
        const auto b = readAll(p);
        replayShape(b.data(), b.size());
    }
    return 0;
}
