// Shared bits of the fuzz targets: a private scratch directory for the code
// that reads files, and a quiet standard output (the engine reports there).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

// Made once per process; the path of `name` inside it.
inline std::string ScratchPath(const char* name) {
    static const std::string dir = [] {
        char pattern[] = "/tmp/press-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        return std::string(pattern) + "/";
    }();
    return dir + name;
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
