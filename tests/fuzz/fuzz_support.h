// Shared bits of the fuzz targets: a private scratch directory for the code
// that reads files, streams over memory for the code that reads open files,
// and a quiet standard output (the engine reports there).
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// Scratch files are written and read with plain system calls: a stdio
// stream's buffer is an allocation per file, which the address sanitizer
// makes cost more than the file.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) abort();
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    uint8_t chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    close(fd);
    return bytes;
}

// A stream over bytes in memory, for the loaders that also parse an open
// file: no file system call per input. Closed when it goes.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size)
        : file_(fmemopen(const_cast<uint8_t*>(size == 0 ? &kNothing : data), size, "rb")) {
        // A buffer of its own, where stdio would allocate one per stream.
        if (file_ == nullptr || setvbuf(file_, buffer_, _IOFBF, sizeof buffer_) != 0) abort();
    }
    ~MemoryFile() { std::fclose(file_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* Get() const { return file_; }

private:
    static constexpr uint8_t kNothing = 0;
    FILE* file_;
    char buffer_[4096];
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
