// A fork while host threads make a library's first calls must leave the child a library whose
// pool works. Each round runs in a fresh process (a death test re-executes the program), so the
// pool really is unbuilt when the hosts start. The child looks at the pool and makes one call
// under an alarm: a hang ends it by SIGALRM. The program's pool (WAVEKIT_THREADS_NS) must be
// the library's.
#pragma once

#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "threads/thread_pool.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WAVEKIT_FORK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WAVEKIT_FORK_SANITIZED 1
#endif
#endif
#ifndef WAVEKIT_FORK_SANITIZED
#define WAVEKIT_FORK_SANITIZED 0
#endif

#if defined(__SANITIZE_THREAD__)
// Each round's process would wait a second at its exit.
extern "C" __attribute__((used)) inline const char* __tsan_default_options() {
    return "atexit_sleep_ms=0";
}
#endif

namespace wavekit::threads::testing {

struct FirstUse {
    // Makes one host's buffers and answers its first call, one that reaches the pool at once.
    std::function<std::function<void()>()> host;
    // The call the child makes: true when its result is right.
    std::function<bool()> child;
    // Host threads making their first calls at once (a library that takes one host at a time
    // gets one).
    int hosts = 8;
};

namespace detail {

inline std::atomic<bool> gHostsGo{false};
inline std::atomic<int> gLeadUs{0};

inline void waitUs(int us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The hosts go a lead of 0 to 6 ms (in steps of a quarter) before the fork (odd rounds) or as
// the fork begins, from a prepare handler that then waits as long (even rounds): how long a
// first call takes to reach the pool depends on the library and the call.
[[noreturn]] inline void forkRound(int round, const FirstUse& use) {
    const bool goInFork = round % 2 == 0;
    gLeadUs = static_cast<int>(std::pow(1.25, round / 2)) - 1;
    if (goInFork) {
        pthread_atfork(
            [] {
                gHostsGo = true;
                waitUs(gLeadUs);
            },
            nullptr, nullptr);
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < use.hosts; ++h) {
        hosts.emplace_back([&] {
            const std::function<void()> call = use.host();
            ready.fetch_add(1);
            while (!gHostsGo.load()) {
            }
            call();
        });
    }
    while (ready.load() != use.hosts) std::this_thread::yield();
    if (!goInFork) {
        gHostsGo = true;
        waitUs(gLeadUs);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        // The pool itself first: the child has none of the parent's workers.
        const PoolStats stats = poolStats();
        if (stats.workers != 0 || stats.idle != 0) {
            std::fprintf(stderr, "the child counts %u workers, %u idle\n", stats.workers,
                         stats.idle);
            _exit(3);
        }
#if WAVEKIT_FORK_SANITIZED
        // The sanitizers' allocators are not kept consistent across fork: a lock another thread
        // held is left taken, and the child's first new thread or allocation may wait on it
        // forever. There the child's jobs are left to the plain builds.
        _exit(0);
#else
        _exit(use.child() ? 0 : 3);
#endif
    }
    for (auto& h : hosts) h.join();
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        std::fprintf(stderr, "no child\n");
        _exit(4);
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "the child ended by signal %d%s\n", WTERMSIG(status),
                     WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
        _exit(5);
    }
    if (WEXITSTATUS(status) != 0) std::fprintf(stderr, "the child's call went wrong\n");
    _exit(WEXITSTATUS(status));
}

}  // namespace detail

// Call from a test that has not used the library yet.
inline void expectForkDuringFirstUseLeavesAWorkingPool(const FirstUse& use, int rounds = 80) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < rounds; ++round) {
        EXPECT_EXIT(detail::forkRound(round, use), ::testing::ExitedWithCode(0), "")
            << "round " << round;
        if (::testing::Test::HasFailure()) break;  // a hung round costs the alarm's seconds
    }
}

}  // namespace wavekit::threads::testing
#endif
