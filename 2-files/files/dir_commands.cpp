/*
 * Carries out the script's directory commands against the process's working directory, which they
 * all share: listing by wildcard, changing and reporting the directory, testing for and sizing
 * files, and copying one file onto another. WorkingDirectoryMark records the directory at
 * construction, as an open descriptor and a path, so a later Return can go back to it. Copying
 * reads the source in fixed chunks and hands the writing to ReplaceFileContents.
 */
#include "files/dir_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "files/file_channel.h"
#include "files/file_size.h"
#include "files/name_resolution.h"
#include "files/replace_file.h"

namespace {

// The working directory's path, however long; empty when it has none (it
// was removed).
std::string WorkingDirectoryPath() {
    // Grow the buffer until the whole path fits.
    std::string buf(256, '\0');
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (256, 512,
    // 1024…). Any other error, such as a removed directory, gives up with an empty path.
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    // Built from c_str so the unused NUL bytes at the end of the buffer are dropped.
    return std::string(buf.c_str());
}

double ReportedChange(const char* path, bool changed) {
    std::printf("chdir(\"%s\") = %d\n", path, changed ? 1 : 0);
    return changed ? 1.0 : 0.0;
}

// True when `target`, or any entry of its directory that differs from it
// only in letter case, is the file `source` is open on. Checked quietly
// before anything is deleted or truncated.
bool IsSameFileInAnyCase(std::FILE* source, const char* target) {
    struct stat src{};
    if (fstat(fileno(source), &src) != 0) return false;
    auto same = [&src](const std::string& path) {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 && st.st_dev == src.st_dev && st.st_ino == src.st_ino;
    };
    if (same(target)) return true;
    const std::string path(target);
    const size_t slash = path.rfind('/');
    // For "data/Save.DAT" this gives dir "data", prefix "data/" and wanted "Save.DAT". For a bare
    // name the directory is "." and the prefix is empty.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string wanted = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(d)) {
        // Two paths are the same file when device and inode agree, whatever their spelling.
        if (strcasecmp(entry->d_name, wanted.c_str()) == 0 && same(prefix + entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

// '*' matches any run, '?' any one byte but '.', and other bytes match ignoring ASCII case. On a
// mismatch the match restarts just after the latest '*', with that star taking one more name byte.
// For "*.txt" against "a.b.txt", the star first takes "a" and fails at 'b', then takes "a.b" and
// matches.
int MatchWildcard(const char* pattern, const char* name) {
    const auto* p = reinterpret_cast<const uint8_t*>(pattern);
    const auto* n = reinterpret_cast<const uint8_t*>(name);
    const uint8_t* retryPattern = nullptr;  // just after the latest '*'
    const uint8_t* retryName = nullptr;
    while (*n != 0) {
        if (*p == '*') {
            while (*p == '*') ++p;
            // A trailing star matches whatever is left of the name.
            if (*p == 0) return 1;
            retryPattern = p;
            retryName = n;
            continue;
        }
        const bool matches =
            *p != 0 && (*p == '?' ? *n != '.' : FoldAsciiCase(*p) == FoldAsciiCase(*n));
        if (matches) {
            ++p;
            ++n;
            continue;
        }
        // With no '*' seen yet, there is nothing to retry.
        if (retryPattern == nullptr) return 0;
        p = retryPattern;
        n = ++retryName;
    }
    while (*p == '*') ++p;
    return *p == 0 ? 1 : 0;
}

// Directories are listed whatever the pattern, and the filtered files follow them. An entry that
// cannot be stat'ed counts as a file. The result packs both counts: 3 directories and 2 files give
// 2 + 65536 × 3 = 196610.
double CmdListDirectory(const DynString& pattern, DynArray<DynString>& array) {
    DIR* d = opendir(".");
    if (d == nullptr) {
        array.DimensionStrings(0, 0, 0, 0);
        return 0.0;
    }
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    while (const dirent* entry = readdir(d)) {
        struct stat st{};
        if (stat(entry->d_name, &st) == 0 && S_ISDIR(st.st_mode)) {
            dirs.emplace_back(entry->d_name);
        } else if (MatchWildcard(pattern.CStr(), entry->d_name) != 0) {
            files.emplace_back(entry->d_name);
        }
    }
    closedir(d);
    const auto total = static_cast<int32_t>(dirs.size() + files.size());
    array.DimensionStrings(total, 0, 0, 0);
    int32_t i = 0;
    for (const auto* list : {&dirs, &files}) {
        for (const std::string& name : *list) array.ElementAt(i++, 0, 0, 0)->AssignCString(name.c_str());
    }
    return static_cast<double>(files.size()) + 65536.0 * static_cast<double>(dirs.size());
}

double CmdChangeDirectory(const DynString& path) {
    return ReportedChange(path.CStr(), chdir(path.CStr()) == 0);
}

WorkingDirectoryMark::WorkingDirectoryMark()
    : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path_(WorkingDirectoryPath()) {}

WorkingDirectoryMark::~WorkingDirectoryMark() {
    if (fd_ >= 0) close(fd_);
}

// The open descriptor is preferred. The path is used only when the directory could not be opened
// at construction.
double WorkingDirectoryMark::Return() const {
    // The folder held open is the same folder even when renamed since; the
    // path serves one that could not be opened (no right to read it).
    const bool ok = fd_ >= 0 ? fchdir(fd_) == 0 : !path_.empty() && chdir(path_.c_str()) == 0;
    return ReportedChange(path_.c_str(), ok);
}

// A working directory that cannot be read yields "/", because the empty path gets the trailing
// slash.
DynString CmdGetCurrentDirectory() {
    std::string dir = WorkingDirectoryPath();
    for (char& c : dir) {
        if (c == '\\') c = '/';
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    return DynString(dir.c_str());
}

int DirectoryExists(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

double CmdFileExists(const DynString& name) {
    std::FILE* file = OpenExistingFile(name.CStr());
    if (file == nullptr) return 0.0;
    std::fclose(file);
    return 1.0;
}

double CmdGetFileSize(const DynString& name) {
    std::FILE* file = OpenExistingFile(name.CStr());
    if (file == nullptr) return 0.0;
    const int64_t size = FileSizeOf(file);
    std::fclose(file);
    // A file that cannot be sized counts as missing.
    return size < 0 ? 0.0 : static_cast<double>(static_cast<uint32_t>(size));
}

// Each chunk is the smaller of what remains and kCopyChunkBytes, and the copy stops at the first
// failed read or write. A size of 0 succeeds without calling either one.
bool CopyInChunks(uint64_t size, const std::function<bool(uint8_t*, uint32_t)>& read,
                  const std::function<bool(const uint8_t*, uint32_t)>& write) {
    std::vector<uint8_t> buffer(kCopyChunkBytes);
    for (uint64_t done = 0; done < size;) {
        const auto chunk = static_cast<uint32_t>(size - done < kCopyChunkBytes ? size - done : kCopyChunkBytes);
        if (!read(buffer.data(), chunk) || !write(buffer.data(), chunk)) return false;
        done += chunk;
    }
    return true;
}

void CmdCopyFile(const DynString& source, const DynString& target) {
    std::FILE* in = OpenExistingFile(source.CStr());
    if (in == nullptr) return;
    // This check must come before ReplaceFileContents, which would otherwise replace the target
    // while it is still being read from.
    if (IsSameFileInAnyCase(in, target.CStr())) {
        std::printf("can't copy a file onto itself: %s\n", target.CStr());
        std::fclose(in);
        return;
    }
    const int64_t size = FileSizeOf(in);
    ReplaceFileContents(target.CStr(), [in, size](std::FILE* out) {
        // A source that cannot be sized makes the writer return false without reading anything.
        return size >= 0 && CopyInChunks(
            static_cast<uint64_t>(size), [in](uint8_t* buf, uint32_t n) { return std::fread(buf, 1, n, in) == n; },
            [out](const uint8_t* buf, uint32_t n) { return std::fwrite(buf, 1, n, out) == n; });
    });
    std::fclose(in);
}
