// waveops: a sequence of edit and marker calls taken from the input bytes, on one waveform whose
// three arrays hold exactly `capacity` points followed by guards, with count, capacity, ranges,
// counts, levels and rules out of contract too (negative, past the end, huge, NaN). A second
// small waveform serves as the piece, the parts and the marker source. Every call must stay in
// the arrays; the record's count must stay within its capacity after a successful call.
#include <wavekit/waveops.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

using wavekit::fuzz::GuardedArray;
using wavekit::fuzz::InputReader;

constexpr int64_t kMaxCapacity = 2048;

// Indices: mostly near the waveform, sometimes raw.
int64_t near(int64_t raw, int64_t count) {
    if ((raw & (int64_t{1} << 40)) != 0) return raw;
    const int64_t span = count + 16;
    return static_cast<int64_t>(static_cast<uint64_t>(raw) % static_cast<uint64_t>(span)) - 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const int64_t capacity = in.take<uint16_t>() % (kMaxCapacity + 1);
    const int64_t pieceCount = in.take<uint8_t>() % 64;
    GuardedArray<double> s(static_cast<size_t>(capacity));
    GuardedArray<int32_t> m1(static_cast<size_t>(capacity)), m2(static_cast<size_t>(capacity));
    GuardedArray<double> ps(static_cast<size_t>(pieceCount));
    GuardedArray<int32_t> p1(static_cast<size_t>(pieceCount)), p2(static_cast<size_t>(pieceCount));
    for (int64_t i = 0; i < capacity; ++i) {
        s.data()[i] = std::sin(static_cast<double>(i));
        m1.data()[i] = static_cast<int32_t>(i % 3);
        m2.data()[i] = 0;
    }
    for (int64_t i = 0; i < pieceCount; ++i) {
        ps.data()[i] = 0.5;
        p1.data()[i] = p2.data()[i] = 1;
    }
    WopWave w{s.data(), m1.data(), m2.data(), capacity / 2, capacity, 1e6};
    const WopWave piece{ps.data(), p1.data(), p2.data(), pieceCount, pieceCount, 2e6};
    for (int step = 0; step < 16 && in.restSize() > 0; ++step) {
        const uint8_t op = in.take<uint8_t>();
        const int64_t a = near(in.take<int64_t>(), w.count);
        const int64_t b = near(in.take<int64_t>(), w.count);
        const int32_t k = in.take<int32_t>();
        double x = in.take<double>();
        if ((op & 0x80) == 0 && !std::isfinite(x)) x = 0.5;
        char rule[24] = {};
        const uint8_t ruleLength = in.take<uint8_t>() % sizeof rule;
        for (uint8_t i = 0; i < ruleLength; ++i) rule[i] = static_cast<char>(in.take<uint8_t>());
        rule[sizeof rule - 1] = '\0';
        // Now and then the record itself out of contract: a negative count or capacity, or a
        // capacity below the count (never arrays larger than they are: no library could see
        // that lie).
        WopWave bad = w;
        if ((op & 0x40) != 0) bad.count = a <= capacity ? a : w.count;
        if ((op & 0x20) != 0) bad.capacity = b <= capacity ? b : capacity;
        WopWave* target = (op & 0x60) != 0 ? &bad : &w;
        int64_t length = 0;
        int32_t rc = WOP_OK;
        switch (op % 16) {
            case 0:
                rc = wopCrop(target, a, b);
                break;
            case 1:
                rc = wopDelete(target, a, b);
                break;
            case 2:
                rc = wopInsert(target, a, &piece);
                break;
            case 3: {
                const WopWave parts[] = {piece, piece, piece};
                rc = wopConcatenate(parts, k % 4, target);
                break;
            }
            case 4:
                rc = wopRepeat(target, b);
                break;
            case 5:
                rc = wopPad(target, a, b, k % 3, x);
                break;
            case 6:
                rc = wopReverse(target, a, b);
                break;
            case 7:
                rc = wopNormalize(target, a, b, k % 3, x, nullptr);
                break;
            case 8:
                rc = wopMarkers(target, k % 5, (k >> 8) % 4, a, b, rule);
                break;
            case 9:
                rc = wopMarkEdges(target, k % 5, rule, (k >> 8) % 5, k >> 16, a, b);
                break;
            case 10:
                rc = wopCopyMarkers(target, &piece, k % 5, a);
                break;
            case 11:
                rc = wopCheckRule(rule);
                break;
            case 12:
                rc = wopRepeatLength(a, b, &length);
                break;
            case 13:
                rc = wopPadLength(a, b, k, &length);
                break;
            case 14: {
                const WopWave parts[] = {piece, piece};
                rc = wopConcatLength(parts, k % 3, &length);
                break;
            }
            case 15:
                rc = wopScale(target, a, b, x, static_cast<double>(k % 7) - 3.0);
                break;
        }
        if (rc != WOP_OK && wopLastDetail()[0] == '\0') std::abort();  // a failure says why
        if (target == &bad && rc == WOP_OK && (op % 16) <= 10) w.count = bad.count;
        if (w.count < 0 || w.count > w.capacity) std::abort();
    }
    s.check("samples");
    m1.check("marker 1");
    m2.check("marker 2");
    return 0;
}
