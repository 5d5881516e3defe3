// Fixed-size records of the binary formats decoded and encoded on all threads. The bytes and
// values are those of the one-thread loops: each record depends on its own point alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "byte_io.h"
#include "ordered_pipeline.h"
#include "parallel.h"

namespace wavio::detail {

// Jobs from this many records on are split; below, the one-thread loop is faster.
inline constexpr std::size_t kParallelRecordsMin = std::size_t{1} << 17;
// Records per read or write run: a multiple of the file buffer for any record width.
inline constexpr std::size_t kRecordRun = std::size_t{1} << 16;

// Whether a job of count records goes to the threads.
inline bool splitRecords(std::size_t count) {
    return count >= kParallelRecordsMin && fileThreadCount() > 1;
}

// Decodes count records of width bytes from offset on: decode(bytes, k, first) for runs of k
// records starting at record first, read past the file's buffer without moving its position.
// False when memory or a read came short; what was decoded then is to be decoded again.
template <class Decode>
bool decodeRecordsParallel(const File& file, int64_t offset, std::size_t count, std::size_t width,
                           Decode&& decode) {
    std::atomic<bool> ok{true};
    parallelFor(count, kRecordRun, [&](std::size_t b, std::size_t e) {
        const std::size_t run = std::min(kRecordRun, e - b);
        auto* buf = static_cast<unsigned char*>(std::malloc(run * width));
        if (buf == nullptr) {
            ok.store(false, std::memory_order_relaxed);
            return;
        }
        for (std::size_t i = b; i < e && ok.load(std::memory_order_relaxed); i += run) {
            const std::size_t k = std::min(run, e - i);
            const int64_t at = offset + static_cast<int64_t>(i * width);
            if (file.readAt(at, buf, k * width) != k * width) {
                ok.store(false, std::memory_order_relaxed);
                break;
            }
            decode(static_cast<const unsigned char*>(buf), k, i);
        }
        std::free(buf);
    });
    return ok.load();
}

// Encodes records [first, first + count) of width bytes and writes them in order through the
// file: encode(dst, i, k) stores records i to i + k - 1 at dst. Runs are encoded on all threads
// into a ring of buffers and written in their order. False once a write failed. A run whose
// buffer could not be had is encoded by the writer into the file's buffer.
template <class Encode>
bool writeRecordsParallel(File& file, std::size_t first, std::size_t count, std::size_t width,
                          Encode&& encode) {
    struct Run {
        unsigned char* data = nullptr;
        bool tried = false;
        std::size_t begin = 0, k = 0;
        ~Run() { std::free(data); }
    };
    const std::size_t runs = (count + kRecordRun - 1) / kRecordRun;
    const std::size_t ring = std::min<std::size_t>(runs, fileThreadCount() * 4);
    std::vector<Run> slots(ring);
    return orderedPipeline(
        runs, slots.data(), ring,
        [&](std::size_t j, Run& r) {
            r.begin = first + j * kRecordRun;
            r.k = std::min(kRecordRun, first + count - r.begin);
            if (!r.tried) {
                r.data = static_cast<unsigned char*>(std::malloc(kRecordRun * width));
                r.tried = true;
            }
            if (r.data != nullptr) encode(r.data, r.begin, r.k);
        },
        [&](std::size_t, const Run& r) {
            if (r.data != nullptr) return file.write(r.data, r.k * width);
            for (std::size_t i = 0; i < r.k;) {
                const std::size_t step = std::min(r.k - i, File::kBufferSize / width);
                char* dst = file.reserve(step * width);
                if (dst == nullptr) return false;
                encode(reinterpret_cast<unsigned char*>(dst), r.begin + i, step);
                file.commit(step * width);
                i += step;
            }
            return true;
        });
}

}  // namespace wavio::detail
