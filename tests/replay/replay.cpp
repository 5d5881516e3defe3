// Replays waveform files through the host's calls and prints what came back, one line per call:
// result codes, counts, clock bits and a hash of every sample and marker written. The same files
// replayed by a Linux and a Windows build must print the same lines.
//
//   replay LOAD_DIR CSV_DIR SCRATCH_DIR
//
// LOAD_DIR holds whole files (the wavio_load seed corpus): detection, the size query, the load of
// the type it names, the MAGIC count-and-clock loads and loads of their counts. CSV_DIR holds
// inputs of the CSV fuzz target (8 option bytes, then the file): size query and load.
#include <wavekit/wavio.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr int32_t kMaxPoints = 2'000'000;

// FNV-1a over raw bytes.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
};

uint64_t bitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Caller arrays preset to a pattern, so elements a load leaves alone hash the same too.
struct Arrays {
    std::vector<double> samples;
    std::vector<int32_t> m1, m2;
    explicit Arrays(int32_t n)
        : samples(static_cast<std::size_t>(n > 0 ? n : 0) + 1, -777.25),
          m1(samples.size(), 7),
          m2(samples.size(), 7) {}
    uint64_t hash() const {
        Hash h;
        h.add(samples.data(), samples.size() * sizeof(double));
        h.add(m1.data(), m1.size() * sizeof(int32_t));
        h.add(m2.data(), m2.size() * sizeof(int32_t));
        return h.h;
    }
};

void print(const std::string& name, const char* call, int32_t result, const WfmInfo& info,
           uint64_t hash) {
    std::printf("%s %s r=%" PRId32 " n=%" PRId32 " clock=%016" PRIx64 " bits=%" PRId32
                " data=%016" PRIx64 "\n",
                name.c_str(), call, result, info.pointCount, bitsOf(info.clock), info.sampleBits,
                hash);
}

void load(const std::string& name, const std::string& path, int32_t type, int32_t n, int32_t skip) {
    Arrays a(n);
    WfmInfo info{n, 0.0, 14};
    const int32_t r =
        arbLoadWfmData(type, path.c_str(), &info, a.samples.data(), a.m1.data(), a.m2.data(), skip);
    print(name, ("load" + std::to_string(type)).c_str(), r, info, a.hash());
}

void replayFile(const std::string& name, const std::string& path) {
    int32_t kind = -99;
    const int32_t rc = arbCheckFileFormat(path.c_str(), &kind);
    std::printf("%s check r=%" PRId32 " kind=%" PRId32 "\n", name.c_str(), rc, kind);
    int32_t type = -1, count = -1;
    const int32_t rs = arbLoadWfmDataSize(&type, path.c_str(), &count);
    std::printf("%s size r=%" PRId32 " type=%" PRId32 " count=%" PRId32 "\n", name.c_str(), rs,
                type, count);
    const int32_t skip = kind == WAVIO_KIND_TEXT_CLOCK || kind == WAVIO_KIND_TEXT_DATA ? 2 : 0;
    if (rs == WAVIO_OK && count >= 0 && count <= kMaxPoints) {
        if (type != WAVIO_LOAD_SCOPE_BINARY && type != WAVIO_LOAD_SCOPE_PREAMBLE)
            for (int32_t t :
                 {WAVIO_LOAD_TEXT_FLOAT, WAVIO_LOAD_TEXT_INT, WAVIO_LOAD_LEGACY12, WAVIO_LOAD_FGEN})
                load(name, path, t, count, skip);
        else
            load(name, path, type, count, 0);
    }
    for (int32_t t : {WAVIO_LOAD_MAGIC1000, WAVIO_LOAD_MAGIC2000, WAVIO_LOAD_MAGIC2003}) {
        WfmInfo head{-7, 0.0, 0};
        const int32_t r =
            arbLoadWfmData(t + 100, path.c_str(), &head, nullptr, nullptr, nullptr, 0);
        print(name, ("count" + std::to_string(t + 100)).c_str(), r, head, 0);
        if (r == WAVIO_OK && head.pointCount >= 0 && head.pointCount <= kMaxPoints)
            load(name, path, t, head.pointCount, 0);
    }
}

template <class T>
T take(const Bytes& b, std::size_t& at) {
    T v{};
    const std::size_t n = at < b.size() ? std::min(sizeof v, b.size() - at) : 0;
    if (n) std::memcpy(&v, b.data() + at, n);
    at += sizeof v;
    return v;
}

int32_t option(uint8_t selector, int16_t small, int32_t raw) {
    return (selector & 0x80) != 0 ? raw : small;
}

// The option decoding of the CSV fuzz target.
void replayCsv(const std::string& name, const Bytes& in, const std::string& scratch) {
    std::size_t at = 0;
    const auto layoutByte = take<uint8_t>(in, at);
    const auto markerByte = take<uint8_t>(in, at);
    const auto skipByte = take<int8_t>(in, at);
    const auto columnByte = take<int8_t>(in, at);
    const auto raw = take<int32_t>(in, at);
    int32_t layout = (layoutByte & 0x80) != 0 ? raw : (layoutByte & 0x7) - 1;
    const int32_t markers = option(markerByte, markerByte & 1, raw);
    const int32_t skip = option(static_cast<uint8_t>(skipByte), skipByte & 0x7, raw);
    const int32_t first =
        option(static_cast<uint8_t>(columnByte), static_cast<int16_t>(columnByte & 0x7), raw);
    {
        std::ofstream f(scratch, std::ios::binary | std::ios::trunc);
        if (at < in.size())
            f.write(reinterpret_cast<const char*>(in.data() + at),
                    static_cast<std::streamsize>(in.size() - at));
    }
    WfmInfo sizeInfo{-7, 0.0, 0};
    const int32_t r = arbLoadCSVDataSize(&layout, scratch.c_str(), &sizeInfo, markers, skip, first);
    print(name, ("csvsize" + std::to_string(layout)).c_str(), r, sizeInfo, 0);
    if (r != WAVIO_OK || sizeInfo.pointCount > kMaxPoints) return;
    Arrays a(sizeInfo.pointCount);
    WfmInfo info{-7, 0.0, 0};
    const int32_t rl = arbLoadCSVData(layout, scratch.c_str(), &info, a.samples.data(), a.m1.data(),
                                      a.m2.data(), markers, skip, first);
    print(name, "csvload", rl, info, a.hash());
}

std::vector<fs::path> sortedFiles(const std::string& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return files;
}

Bytes readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: replay LOAD_DIR CSV_DIR SCRATCH_DIR\n");
        return 2;
    }
    // The message box would wait for a click on Windows; every call is counted instead.
    static int boxes = 0;
    arbSetMessageBoxHandler([](const char*, const char*) { ++boxes; });
    int files = 0;
    for (const fs::path& p : sortedFiles(argv[1])) {
        replayFile(p.filename().string(), p.string());
        ++files;
    }
    const std::string scratch = (fs::path(argv[3]) / "replay.csv").string();
    for (const fs::path& p : sortedFiles(argv[2])) {
        replayCsv(p.filename().string(), readAll(p), scratch);
        ++files;
    }
    std::printf("files %d message boxes %d\n", files, boxes);
    return 0;
}
