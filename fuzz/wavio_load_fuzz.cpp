// wavio file readers: the input is a whole file. It runs the host's calling order on it:
// detection, the size query, then every load type with arrays sized from what the size query
// (or, for the MAGIC types, the count-and-clock load) reported. A second pass over the first
// half of the input keeps the module state of the first pass, as a host that opens two files
// in a row does.
#include <wavekit/wavio.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "state.h"

namespace {

using wavekit::fuzz::GuardedArray;

constexpr int32_t kMaxPoints = 2'000'000;

struct Arrays {
    explicit Arrays(int32_t n)
        : samples(static_cast<size_t>(n)),
          marker1(static_cast<size_t>(n)),
          marker2(static_cast<size_t>(n)) {}
    GuardedArray<double> samples;
    GuardedArray<int32_t> marker1;
    GuardedArray<int32_t> marker2;

    void check(const char* what) const {
        samples.check(what);
        marker1.check(what);
        marker2.check(what);
    }
};

int32_t load(int32_t type, const char* path, int32_t points, WfmInfo& info, int32_t skipLines,
             const char* what) {
    Arrays a(points);
    const int32_t r = arbLoadWfmData(type, path, &info, a.samples.data(), a.marker1.data(),
                                     a.marker2.data(), skipLines);
    a.check(what);
    return r;
}

void runFile(const char* path, int32_t sampleBits) {
    int32_t kind = -99;
    arbCheckFileFormat(path, &kind);

    int32_t type = -1;
    int32_t count = -1;
    arbLoadWfmDataSize(&type, path, &count);
    // A host refuses a count it cannot allocate; the loads below then do not run.
    const bool tooMany = count > kMaxPoints;
    const int32_t points = count < 0 || tooMany ? 0 : count;
    const int32_t skip = (kind == WAVIO_KIND_TEXT_CLOCK || kind == WAVIO_KIND_TEXT_DATA) ? 2 : 0;

    // Loaders that read info.pointCount points, whatever the file is.
    const struct {
        int32_t type;
        const char* what;
    } counted[] = {{WAVIO_LOAD_TEXT_FLOAT, "load 0"},
                   {WAVIO_LOAD_TEXT_INT, "load 1"},
                   {WAVIO_LOAD_LEGACY12, "load 6"},
                   {WAVIO_LOAD_FGEN, "load 9"}};
    for (const auto& c : counted) {
        if (tooMany) break;
        WfmInfo info{points, 0.0, sampleBits};
        load(c.type, path, points, info, skip, c.what);
        if (c.type <= WAVIO_LOAD_TEXT_INT) {
            WfmInfo again{points, 0.0, sampleBits};
            load(c.type, path, points, again, 0, c.what);
        }
    }

    // MAGIC loaders write as many points as the file's byte count says: the host learns that
    // count from the count-and-clock type first. When that fails, the load must write nothing.
    const int32_t magic[] = {WAVIO_LOAD_MAGIC1000, WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_MAGIC2003};
    for (int32_t t : magic) {
        WfmInfo head{-7, 0.0, 0};
        const int32_t r = arbLoadWfmData(t + 100, path, &head, nullptr, nullptr, nullptr, 0);
        int32_t n = 0;
        if (r == WAVIO_OK && head.pointCount >= 0) {
            if (head.pointCount > kMaxPoints) continue;
            n = head.pointCount;
        }
        WfmInfo info{n, 0.0, 0};
        load(t, path, n, info, 0, "MAGIC load");
    }

    // The oscilloscope readers load the count of their own size query; with no accepted record
    // (count -1) they must write nothing.
    if ((type == WAVIO_LOAD_SCOPE_BINARY || type == WAVIO_LOAD_SCOPE_PREAMBLE) && !tooMany) {
        WfmInfo info{points, 0.0, 0};
        load(type, path, points, info, 0, "scope load");
    }
    // Without the size query of their own file they must not trust earlier state either.
    for (int32_t t : {WAVIO_LOAD_SCOPE_BINARY, WAVIO_LOAD_SCOPE_PREAMBLE}) {
        if (t == type) continue;
        WfmInfo info{0, 0.0, 0};
        load(t, path, 0, info, 0, "scope load without its size query");
    }

    // Unknown types touch nothing.
    WfmInfo info{points, 0.0, 0};
    load(4, path, 0, info, 0, "unknown type");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const wavekit::fuzz::ScratchFile file;
    wavio::detail::resetStateForTesting();

    // Out-of-range bit counts included: only 2..32 are valid for the integer text format.
    const int32_t sampleBits = static_cast<int32_t>(size % 40) - 4;

    file.write(data, size);
    runFile(file.path(), sampleBits);
    file.write(data, size / 2);
    runFile(file.path(), sampleBits);
    return 0;
}
