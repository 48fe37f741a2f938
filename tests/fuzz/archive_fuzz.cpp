// The input is a container file; its member "a" is looked up and extracted.
#include "files/archive.h"

#include "fuzz_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string container = fuzz::ScratchPath("container.bin");
    static const std::string extractDir = fuzz::ScratchPath("out");
    static const bool ready = [] {
        SetExtractDirectory(extractDir.c_str());
        return mkdir(extractDir.c_str(), 0700) == 0;
    }();
    if (!ready) abort();
    fuzz::WriteFile(container, data, size);
    ArchiveHandle handle;
    handle.SetContainer(container.c_str());
    char out[kNameBufferSize];
    if (handle.ResolveDataFile("dir/a", out) == 1) {
        // Whatever the directory says, the member lands inside the directory.
        if (std::strncmp(out, extractDir.c_str(), extractDir.size()) != 0 || std::strchr(out + extractDir.size() + 1, '/')) {
            abort();
        }
    }
    return 0;
}
