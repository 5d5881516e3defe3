// A test program that used the pool ends only after its idle workers have: under wine a program
// that exits while pool threads still wait on their condition variable now and then dies in
// wine's own exit path. Include this in one source of a test program (it waits on Windows only).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "threads/thread_pool.h"

namespace wavekit::threads::testing {

class QuietExit : public ::testing::Environment {
  public:
    void TearDown() override {
#if defined(_WIN32)
        setIdleTimeoutMs(1);
        // Workers already waiting keep the timeout they started with (at most half a second).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (poolStats().workers != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
    }
};

inline ::testing::Environment* const kQuietExit =
    ::testing::AddGlobalTestEnvironment(new QuietExit);

}  // namespace wavekit::threads::testing
