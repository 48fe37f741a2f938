#include "platform/extract_directory.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// A plain buffer, not a std::string: the at-exit removal may run after
// static objects are gone.
char gMadeDirectory[PATH_MAX] = {};

void RemoveMadeDirectory() {
    if (gMadeDirectory[0] != '\0') rmdir(gMadeDirectory);
}

}  // namespace

std::string DefaultExtractDirectory() {
    if (gMadeDirectory[0] == '\0') {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
        if (pattern.back() != '/') pattern += '/';
        pattern += "pressorama-XXXXXX";
        if (pattern.size() >= sizeof gMadeDirectory || mkdtemp(pattern.data()) == nullptr) return "";
        std::memcpy(gMadeDirectory, pattern.c_str(), pattern.size() + 1);
        std::atexit(RemoveMadeDirectory);
    }
    return std::string(gMadeDirectory) + '/';
}

}  // namespace platform
