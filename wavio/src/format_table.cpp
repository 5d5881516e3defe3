/*
 * Maps the numeric codes of the public interface, and the short names used by tools, to the
 * functions that load, count or save each format. Each lookup passes a small test to findRow(),
 * which scans the rows in order and returns a pointer into the static table, or nullptr when no
 * row fits.
 */
#include "format_table.h"

#include <cstring>

namespace wavio::formats {

// clang-format off
const FormatRow kFormats[] = {
//   name          description                                       kind  load   count  save   load              loadCount       save
    {"text",      "plain text, floating-point samples (#CLOCK)",      0,    0,     kNone, 0,     loadText,         nullptr,        saveText},
    {"int",       "plain text, integer codes of sampleBits bits",     kNone, 1,    kNone, 1,     loadText,         nullptr,        saveText},
    {"magic1000", "MAGIC 1000 binary, 32-bit float samples",          1,    2,     102,   2,     loadMagic,        loadMagicCount, saveMagic},
    {"magic2000", "MAGIC 2000 binary, 10-bit codes",                  2,    3,     103,   3,     loadMagic,        loadMagicCount, saveMagic},
    {"magic2003", "MAGIC 2003 binary, 16-bit codes",                  3,    5,     105,   5,     loadMagic,        loadMagicCount, saveMagic},
    {"legacy",    "legacy 12-bit format (header word 20201)",         6,    6,     kNone, kNone, loadLegacy12,     nullptr,        nullptr},
    {"scope-wfm", "oscilloscope binary record (:WFM#001/:WFM#002)",   7,    7,     kNone, kNone, loadScopeBinary,  nullptr,        nullptr},
    {"fg",        "function-generator format (QORVSG7100)",           9,    9,     kNone, kNone, loadFgen,         nullptr,        nullptr},
    {"scope-pre", "oscilloscope preamble-and-curve record (:WFMPRE)", 10,   10,    kNone, kNone, loadScopePreamble, nullptr,       nullptr},
    {"text-data", "text file beginning with Data (counted as text)",  8,    kNone, kNone, kNone, nullptr,          nullptr,        nullptr},
};
// clang-format on
const int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

namespace {
// Checks at compile time that load and count codes do not collide, since findByLoadType() searches
// both columns as one number space. The list is separate from kFormats, so a new load code has to
// be entered in both places.
constexpr bool uniqueCodes() {
    constexpr int32_t loads[] = {0, 1, 2, 3, 5, 6, 7, 9, 10, 102, 103, 105};
    for (std::size_t i = 0; i < sizeof loads / sizeof loads[0]; ++i)
        for (std::size_t j = i + 1; j < sizeof loads / sizeof loads[0]; ++j)
            if (loads[i] == loads[j]) return false;
    return true;
}
static_assert(uniqueCodes());

template <typename Pred>
const FormatRow* findRow(Pred pred) {
    for (int i = 0; i < kFormatCount; ++i)
        if (pred(kFormats[i])) return &kFormats[i];
    return nullptr;
}
}  // namespace

// A count code yields the same row as its load code: 2 and 102 both return "magic1000", so the
// caller must compare type with countLoadType to choose between load and loadCount. Testing the
// function pointer keeps kNone from matching rows that lack that operation.
const FormatRow* findByLoadType(int32_t type) {
    return findRow([&](const FormatRow& r) {
        return (r.loadType == type && r.load) || (r.countLoadType == type && r.loadCount);
    });
}
const FormatRow* findBySaveType(int32_t type) {
    return findRow([&](const FormatRow& r) { return r.saveType == type && r.save; });
}
// Kinds and load types are numbered apart: kind 1 finds the row with load type 2. The row for kind
// 8 has no loader, so check load before calling it.
const FormatRow* findByKind(int32_t kind) {
    return findRow([&](const FormatRow& r) { return r.kind == kind; });
}
const FormatRow* findByName(const char* name) {
    // The null test comes before strcmp, so a null name matches no row and gives nullptr.
    return findRow([&](const FormatRow& r) { return name && std::strcmp(r.name, name) == 0; });
}

}  // namespace wavio::formats
