// Chunks produced on all threads and consumed in their order: the in-order writer of the saves.
//
// Chunk k is produced into slot k % ring and consumed from there. Each participant takes the
// next chunk from a shared counter, waits while its slot still holds chunk k - ring, produces,
// and then drains: whoever holds the drain lock consumes every finished chunk at the head, in
// order, while the others go on producing. There is no barrier between chunks, so a
// participant that is held up delays the writer only while its own chunk is the head.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "parallel.h"

namespace wavio::detail {

// produce(k, slot) fills the slot for chunk k (on any thread); consume(k, slot) writes it and
// returns false on failure (one at a time, in order of k). After a failure nothing more is
// produced or consumed. Returns false when a consume failed.
template <class Slot, class Produce, class Consume>
bool orderedPipeline(std::size_t count, Slot* slots, std::size_t ring, Produce&& produce,
                     Consume&& consume) {
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[ring]);
    for (std::size_t i = 0; i < ring; ++i) ready[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> next{0};     // the next chunk to produce
    std::atomic<std::size_t> written{0};  // chunks consumed so far
    std::atomic<bool> failed{false};
    std::mutex drainLock;
    std::mutex waitLock;
    std::condition_variable slotFree;

    // Consumes the finished chunks at the head. With wait, blocks for the lock.
    auto drain = [&](bool wait) {
        for (;;) {
            if (wait) {
                drainLock.lock();
            } else if (!drainLock.try_lock()) {
                return;
            }
            std::size_t w = written.load(std::memory_order_relaxed);
            bool moved = false;
            while (w < count && ready[w % ring].load(std::memory_order_acquire)) {
                if (!failed.load(std::memory_order_relaxed) && !consume(w, slots[w % ring]))
                    failed.store(true, std::memory_order_relaxed);
                ready[w % ring].store(false, std::memory_order_relaxed);
                written.store(++w, std::memory_order_release);
                moved = true;
            }
            drainLock.unlock();
            if (moved) {
                std::lock_guard<std::mutex> lk(waitLock);
                slotFree.notify_all();
            }
            // A chunk finished while the lock was held may have found it taken.
            if (w >= count || !ready[w % ring].load(std::memory_order_acquire)) return;
        }
    };

    auto participant = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            if (k >= written.load(std::memory_order_acquire) + ring) {
                std::unique_lock<std::mutex> lk(waitLock);
                while (k >= written.load(std::memory_order_acquire) + ring) {
                    // The timeout only guards against a drain that found the lock taken.
                    if (slotFree.wait_for(lk, std::chrono::milliseconds(1)) ==
                        std::cv_status::timeout) {
                        lk.unlock();
                        drain(false);
                        lk.lock();
                    }
                }
            }
            if (!failed.load(std::memory_order_relaxed)) produce(k, slots[k % ring]);
            ready[k % ring].store(true, std::memory_order_release);
            drain(false);
        }
    };
    parallelFor(fileThreadCount(), 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) participant();
    });
    while (written.load(std::memory_order_acquire) < count) drain(true);
    return !failed.load();
}

}  // namespace wavio::detail
