#include "files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "files/name_resolution.h"

namespace {

// A fresh file beside `target`, created exclusively so that nothing already
// there (a stray file, a planted link) is written through. Its name does not
// grow with the target's, so a target of the longest allowed name still gets one.
std::FILE* CreateFreshBeside(const std::string& target, std::string& freshName) {
    static uint32_t counter = 0;
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        freshName = directory + ".~press." + std::to_string(static_cast<long>(getpid())) + "." +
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
