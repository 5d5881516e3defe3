// Helpers shared by the fuzz targets: guarded arrays and a scratch file for the file readers.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wavekit::fuzz {

// An array of n elements followed by kGuard guard elements that hold a fixed pattern. The
// element storage comes from malloc at its exact size plus the guards, so AddressSanitizer
// reports any access past the guards too; check() aborts when a guard was overwritten.
template <class T>
class GuardedArray {
  public:
    static constexpr size_t kGuard = 8;

    explicit GuardedArray(size_t n) : n_(n) {
        data_ = static_cast<T*>(std::malloc((n_ + kGuard) * sizeof(T)));
        if (data_ == nullptr) std::abort();
        // The elements stay as malloc left them: the callers only write them, and filling
        // millions of them on every run would cost more than the call under test.
        std::memset(static_cast<void*>(data_ + n_), kPattern, kGuard * sizeof(T));
    }
    ~GuardedArray() { std::free(data_); }
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;

    T* data() { return data_; }
    size_t size() const { return n_; }

    void check(const char* what) const {
        const auto* g = reinterpret_cast<const unsigned char*>(data_ + n_);
        for (size_t i = 0; i < kGuard * sizeof(T); ++i) {
            if (g[i] != kPattern) {
                std::fprintf(stderr, "guard after %zu elements overwritten by %s\n", n_, what);
                std::abort();
            }
        }
    }

  private:
    static constexpr unsigned char kPattern = 0xA5;
    T* data_ = nullptr;
    size_t n_ = 0;
};

// A private file under the temporary directory that each run rewrites with the input.
class ScratchFile {
  public:
    ScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/wavekit_fuzz_XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { unlink(path_.c_str()); }

    const char* path() const { return path_.c_str(); }

    void write(const uint8_t* data, size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }

  private:
    std::string path_;
};

// Reads fixed-size fields from the front of the input; past its end every field is zero.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    template <class T>
    T take() {
        T v{};
        size_t n = sizeof v < left_ ? sizeof v : left_;
        std::memcpy(&v, p_, n);
        p_ += n;
        left_ -= n;
        return v;
    }
    const uint8_t* rest() const { return p_; }
    size_t restSize() const { return left_; }

  private:
    const uint8_t* p_;
    size_t left_;
};

}  // namespace wavekit::fuzz
