/*
 * Moves bytes and text between files and memory, and controls two things the tests share across a
 * process: the recorded message-box calls and the library's module state. Text takes the same
 * binary path as bytes, so newlines and zero bytes survive. A MessageBoxRecorder empties one
 * static list, installs a handler that appends to it and removes that handler when it ends, so two
 * recorders must not overlap.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "state.h"

namespace wavio::test {

TempDir::~TempDir() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) { writeFile(path, toBytes(text)); }

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

namespace {
void recordCall(const char* text, const char* caption) {
    MessageBoxRecorder::calls().push_back({text ? text : "", caption ? caption : ""});
}
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() {
    calls().clear();
    arbSetMessageBoxHandler(recordCall);
}

MessageBoxRecorder::~MessageBoxRecorder() { arbSetMessageBoxHandler(nullptr); }

std::vector<MessageBoxRecorder::Call>& MessageBoxRecorder::calls() {
    static std::vector<Call> c;
    return c;
}

Bytes withWords(Bytes file, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
        file.push_back(static_cast<unsigned char>(w >> 8));
        file.push_back(static_cast<unsigned char>(w));
    }
    return file;
}

void resetLibraryState() {
    detail::resetStateForTesting();
}

}  // namespace wavio::test
