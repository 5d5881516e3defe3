// wavio CSV import. The first 8 input bytes choose the layout and the options, the rest is the
// file. The options are full 32-bit values (the import reads only their low 16 bits), so
// out-of-range layouts, negative skip counts and far first columns all occur. The size query
// runs first and the load gets arrays of exactly the count it reported, with guards after them.
#include <wavekit/wavio.h>

#include <cstdint>

#include "fuzz_support.h"

namespace {

using wavekit::fuzz::GuardedArray;
using wavekit::fuzz::InputReader;

constexpr int32_t kMaxPoints = 2'000'000;

// Mostly small values that matter, sometimes the raw bytes.
int32_t option(uint8_t selector, int16_t small, int32_t raw) {
    return (selector & 0x80) != 0 ? raw : small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const wavekit::fuzz::ScratchFile file;
    InputReader in(data, size);
    const uint8_t layoutByte = in.take<uint8_t>();
    const uint8_t markerByte = in.take<uint8_t>();
    const int8_t skipByte = in.take<int8_t>();
    const int8_t columnByte = in.take<int8_t>();
    const int32_t raw = in.take<int32_t>();

    int32_t layout = (layoutByte & 0x80) != 0 ? raw : (layoutByte & 0x7) - 1;  // -1 .. 6
    const int32_t markerColumns = option(markerByte, markerByte & 1, raw);
    const int32_t skipLines = option(static_cast<uint8_t>(skipByte), skipByte & 0x7, raw);
    const int32_t firstColumn =
        option(static_cast<uint8_t>(columnByte), static_cast<int16_t>(columnByte & 0x7), raw);

    file.write(in.rest(), in.restSize());

    WfmInfo sizeInfo{-7, 0.0, 0};
    const int32_t r =
        arbLoadCSVDataSize(&layout, file.path(), &sizeInfo, markerColumns, skipLines, firstColumn);
    // A failed size query gives the host no count to allocate for, so it stops there (the
    // load would write the lines it accepts before the failing one). A negative count (fewer
    // lines than skipLines) loads nothing.
    if (r != WAVIO_OK || sizeInfo.pointCount > kMaxPoints) return 0;
    const int32_t n = sizeInfo.pointCount > 0 ? sizeInfo.pointCount : 0;
    GuardedArray<double> samples(static_cast<size_t>(n));
    GuardedArray<int32_t> marker1(static_cast<size_t>(n));
    GuardedArray<int32_t> marker2(static_cast<size_t>(n));
    WfmInfo info{-7, 0.0, 0};
    arbLoadCSVData(layout, file.path(), &info, samples.data(), marker1.data(), marker2.data(),
                   markerColumns, skipLines, firstColumn);
    samples.check("CSV load");
    marker1.check("CSV load");
    marker2.check("CSV load");
    return 0;
}
