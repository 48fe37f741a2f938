#include "files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/name_resolution.h"

namespace {

constexpr char kScratchPrefix[] = ".~press.";

// The process that made a scratch file, read from its name
// ".~press.<pid>.<n>"; 0 for any other name.
pid_t ScratchFileOwner(const char* name) {
    if (std::strncmp(name, kScratchPrefix, sizeof kScratchPrefix - 1) != 0) return 0;
    const char* p = name + sizeof kScratchPrefix - 1;
    uint64_t pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        pid = pid * 10 + static_cast<uint64_t>(*p - '0');
        if (pid > INT32_MAX) return 0;
    }
    if (digits == 0 || *p != '.' || p[1] == '\0') return 0;
    for (++p; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
    }
    return static_cast<pid_t>(pid);
}

// A save killed before it finished leaves its scratch file behind; on a
// memory card they would pile up. Those of processes that have gone are
// removed; this process's own (a save may be under way on another thread)
// and those of live processes are left alone.
// (By path, not relative to the open folder: the handheld's Linux 2.4 has
// no unlinkat.)
void RemoveStaleScratchFiles(const std::string& directory) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(dir)) {
        const pid_t owner = ScratchFileOwner(entry->d_name);
        if (owner <= 0 || owner == self) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
        unlink((directory + entry->d_name).c_str());
    }
    closedir(dir);
}

// A fresh file beside `target`, created exclusively so that nothing already
// there (a stray file, a planted link) is written through. Its name does not
// grow with the target's, so a target of the longest allowed name still gets one.
std::FILE* CreateFreshBeside(const std::string& target, std::string& freshName) {
    static uint32_t counter = 0;
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    RemoveStaleScratchFiles(directory);
    for (int attempt = 0; attempt < 100; ++attempt) {
        freshName = directory + kScratchPrefix + std::to_string(static_cast<long>(getpid())) + "." +
                    std::to_string(counter++);
        const int fd = open(freshName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat old{};
            if (stat(target.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
            std::FILE* file = fdopen(fd, "wb");
            if (file == nullptr) {
                close(fd);
                std::remove(freshName.c_str());
            }
            return file;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace

bool ReplaceFileContents(const char* name, const std::function<bool(std::FILE*)>& write) {
    // Keep writing to the file the user already has, whatever its letter case.
    char resolved[kNameBufferSize];
    const std::string target = GetNoCaseName4Input(name, resolved) != 0 ? resolved : name;

    std::string freshName;
    std::FILE* file = CreateFreshBeside(target, freshName);
    bool ok = file != nullptr;
    if (ok) {
        ok = write(file);
        ok = std::fflush(file) == 0 && ok && std::ferror(file) == 0;
        ok = fsync(fileno(file)) == 0 && ok;
        ok = std::fclose(file) == 0 && ok;
        ok = ok && std::rename(freshName.c_str(), target.c_str()) == 0;
        if (!ok) std::remove(freshName.c_str());
    }
    if (!ok) std::printf("can't write to file: %s\n", name);
    return ok;
}
