// Shared bits of the fuzz targets: a private scratch directory for the code
// that reads files, and a quiet standard output (the engine reports there).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz {

// Made once per process and removed at its exit; the path of `name` inside.
inline std::string ScratchPath(const char* name) {
    // A plain array: it must outlive the exit handler that removes it.
    static char dir[] = "/tmp/press-fuzz-XXXXXX";
    static const bool made = [] {
        if (mkdtemp(dir) == nullptr) abort();
        return std::atexit([] { std::filesystem::remove_all(dir); }) == 0;
    }();
    (void)made;
    return std::string(dir) + "/" + name;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) abort();
}

inline void QuietStdout() {
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

}  // namespace fuzz
