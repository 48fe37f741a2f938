// Shared bits of the fuzz targets: a private scratch directory for the code
// that reads files, and a quiet standard output (the engine reports there).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <stdio.h>

namespace fuzz {

// Made once per process under TMPDIR (else /tmp) and removed at its exit;
// the path of `name` inside.
inline std::string ScratchPath(const char* name) {
    // A plain array: it must outlive the exit handler that removes it.
    static char dir[4096];
    static const bool made = [] {
        const char* base = std::getenv("TMPDIR");
        if (base == nullptr || *base == '\0') base = "/tmp";
        const int n = std::snprintf(dir, sizeof dir, "%s/press-fuzz-XXXXXX", base);
        if (n < 0 || static_cast<size_t>(n) >= sizeof dir || mkdtemp(dir) == nullptr) abort();
        return std::atexit([] { std::filesystem::remove_all(dir); }) == 0;
    }();
    (void)made;
    return std::string(dir) + "/" + name;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) abort();
}

// A stream over bytes in memory, for the loaders that also parse an open
// file: no file system call per input. Closed when it goes.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size)
        : file_(fmemopen(const_cast<uint8_t*>(size == 0 ? &kNothing : data), size, "rb")) {
        if (file_ == nullptr) abort();
    }
    ~MemoryFile() { std::fclose(file_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* Get() const { return file_; }

private:
    static constexpr uint8_t kNothing = 0;
    FILE* file_;
};

// What a writer puts out, gathered in memory (open_memstream).
template <typename Write>
std::string WrittenBy(Write write) {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (out == nullptr) abort();
    const bool ok = write(out);
    if (std::fclose(out) != 0 || !ok) abort();
    std::string result(text, length);
    std::free(text);
    return result;
}

inline void QuietStdout() {
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

}  // namespace fuzz
