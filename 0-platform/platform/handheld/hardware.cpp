// The seam on the handheld itself: "/dev/mem" mappings and volatile register
// access. Compiled on every build so that it keeps building, run only on the
// device.
#define _FILE_OFFSET_BITS 64  // physical offsets above 2 GiB on 32-bit ARM

#include "platform/hardware.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

constexpr const char* kMmuHackDevice = "/dev/mmuhack";
constexpr const char* kInsmod = "/sbin/insmod";
constexpr const char* kMmuHackModule = "mmuhack.o";

bool MmuHackPresent() {
    int fd = open(kMmuHackDevice, O_RDWR);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The module file next to the executable, whatever the working directory.
bool ModulePath(char* out, size_t size) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    char* slash = strrchr(exe, '/');
    if (slash == nullptr) return false;
    slash[1] = '\0';
    if (strlen(exe) + strlen(kMmuHackModule) + 1 > size) return false;
    strcpy(out, exe);
    strcat(out, kMmuHackModule);
    return true;
}

// insmod is run directly, not through a shell: no path or name is ever
// interpreted by one.
void RunInsmod(const char* module) {
    char arg0[] = "insmod";
    char* argv[] = {arg0, const_cast<char*>(module), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, kInsmod, nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool LoadMmuHack() {
    if (MmuHackPresent()) return true;
    char module[PATH_MAX];
    if (ModulePath(module, sizeof module)) RunInsmod(module);
    return MmuHackPresent();
}

bool SoundSharesTheProcessor() { return true; }

int OpenPhysicalMemory() { return open("/dev/mem", O_RDWR); }

void ClosePhysicalMemory(int handle) {
    if (handle >= 0) close(handle);
}

void* MapPhysical(int handle, uint32_t physical, uint32_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, handle,
                   static_cast<off_t>(physical));
    return p == MAP_FAILED ? nullptr : p;
}

uint16_t ReadDisplayReg(void* block, uint32_t offset) {
    return static_cast<volatile uint16_t*>(block)[offset / 2];
}

void WriteDisplayReg(void* block, uint32_t offset, uint16_t value) {
    static_cast<volatile uint16_t*>(block)[offset / 2] = value;
}

uint32_t ReadBlitterReg(void* block, uint32_t offset) {
    return static_cast<volatile uint32_t*>(block)[offset / 4];
}

void WriteBlitterReg(void* block, uint32_t offset, uint32_t value) {
    static_cast<volatile uint32_t*>(block)[offset / 4] = value;
}

}  // namespace platform
