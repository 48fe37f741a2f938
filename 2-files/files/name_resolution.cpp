#include "files/name_resolution.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

bool IsRefused(const char* name) {
    return name == nullptr || strnlen(name, kNameBufferSize) >= static_cast<size_t>(kNameBufferSize);
}

// Splits name at its last '/' and scans that directory (or "." without one)
// for the first entry equal to the last component under case folding,
// printing the lines of the search. On a match, path is the directory, '/'
// and the entry, or the entry alone when the directory is ".".
bool FindCaseVariant(const char* name, std::string& path) {
    const std::string whole(name);
    const size_t slash = whole.rfind('/');
    std::string directory = ".";
    std::string wanted = whole;
    if (slash != std::string::npos) {
        std::puts("internal error: relative pathname and non-matching case sensitivity");
        directory = whole.substr(0, slash);
        wanted = whole.substr(slash + 1);
    }
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        std::printf("cannot read directory %s - watch case sensitivity for directory names!\n", directory.c_str());
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (EqualsIgnoringAsciiCase(entry->d_name, std::strlen(entry->d_name), wanted.data(), wanted.size())) {
            path = directory == "." ? std::string(entry->d_name) : directory + "/" + entry->d_name;
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool IsWriteMode(const char* mode) { return std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr; }

FILE* OpenInMode(const char* path, const char* mode) {
    return IsWriteMode(mode) ? std::fopen(path, mode) : OpenRegularFile(path);
}

// The descriptor of path opened for reading without ever blocking, or -1
// with errno ENOENT when it is not a regular file (nor, with directoryToo, a
// directory), as when it is missing.
int OpenDescriptorWithoutBlocking(const char* path, bool directoryToo) {
    // O_NONBLOCK: an open of a FIFO would otherwise wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || (directoryToo && S_ISDIR(info.st_mode)))) return fd;
    close(fd);
    errno = ENOENT;
    return -1;
}

FILE* OpenWithoutBlocking(const char* path, bool directoryToo) {
    const int fd = OpenDescriptorWithoutBlocking(path, directoryToo);
    if (fd < 0) return nullptr;
    if (fcntl(fd, F_SETFL, 0) != 0) {  // reads block again, as on any file
        close(fd);
        errno = ENOENT;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

// A directory opens for reading as it always did (the archive container is
// one); a FIFO or a device does not. The descriptor alone answers: no stream.
bool OpensForReading(const char* path) {
    const int fd = OpenDescriptorWithoutBlocking(path, true);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

FILE* OpenRegularFile(const char* path) { return OpenWithoutBlocking(path, false); }

FILE* OpenRegularFileOrDirectory(const char* path) { return OpenWithoutBlocking(path, true); }

const char* WhyNotARegularFile(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? nullptr : std::strerror(errno);
    // O_NONBLOCK: as OpenRegularFile, never waiting on a FIFO.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const bool known = fstat(fd, &info) == 0;
    const int error = errno;
    close(fd);
    if (!known) return std::strerror(error);
    if (S_ISREG(info.st_mode)) return nullptr;
    return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

bool EqualsIgnoringAsciiCase(const char* a, size_t aLength, const char* b, size_t bLength) {
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (FoldAsciiCase(static_cast<uint8_t>(a[i])) != FoldAsciiCase(static_cast<uint8_t>(b[i]))) return false;
    }
    return true;
}

int32_t GetNoCaseName4Input(const char* name, char* out) {
    if (IsRefused(name)) {
        std::puts("GetNoCaseName4Input - bailing out");
        return 0;
    }
    if (OpensForReading(name)) {
        // memmove: callers may hand their name's own buffer as out.
        std::memmove(out, name, std::strlen(name) + 1);
        return 1;
    }
    std::printf("fopen(\"%s\", \"rb\") failed.\n", name);
    std::string path;
    if (!FindCaseVariant(name, path)) {
        std::puts("GetNoCaseName4Input - bailing out");
        return 0;
    }
    std::printf("can open(\"%s\") luckily\n", path.c_str());
    // The match has the wanted entry's length, so path is never longer than name.
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

FILE* fopen_case(PngFile* /*wrapper*/, const char* name, const char* mode) {
    if (IsRefused(name)) {
        std::puts("fopen_case - bailing out");
        return nullptr;
    }
    if (OpensForReading(name)) {
        if (FILE* file = OpenInMode(name, mode)) return file;
    }
    std::printf("fopen(\"%s\", \"rb\") failed. Mode is %s\n", name, mode);
    std::string path;
    if (FindCaseVariant(name, path)) {
        FILE* file = OpenInMode(path.c_str(), mode);
        std::printf("can open(\"%s\", \"%s\") luckily\n", path.c_str(), mode);
        return file;
    }
    std::puts("fopen_case - bailing out");
    if (!IsWriteMode(mode)) return nullptr;
    FILE* file = std::fopen(name, mode);
    std::printf("ok, write mode - simply fopen now (%d)\n", file != nullptr ? 1 : 0);
    return file;
}

FILE* CreateFileForWriting(const char* name) {
    std::remove(name);
    FILE* file = nullptr;
    char resolved[kNameBufferSize];
    if (GetNoCaseName4Input(name, resolved)) file = std::fopen(resolved, "wb");
    if (file == nullptr) {
        file = std::fopen(name, "wb");
        std::printf("ok, write mode - simply fopen now (%d)\n", file != nullptr ? 1 : 0);
    }
    if (file == nullptr) {
        file = std::fopen(name, "wb");
        if (file == nullptr) std::printf("can't write to file: %s\n", name);
    }
    return file;
}
