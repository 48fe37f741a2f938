// The input is a line-data file; it is loaded, every line read, written back
// and loaded again, which must give the same lines.
#include "files/line_data.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string path = fuzz::ScratchPath("lines.txt");
    fuzz::WriteFile(path, data, size);
    LineDataFile& file = gLineDataFile;
    if (file.Select(path.c_str()) != 0) abort();
    if (file.highest < 0 || file.highest >= kLineDataLines) abort();
    for (int32_t n = 0; n < kLineDataLines; ++n) {
        if (std::memchr(file.lines[n], '\0', kLineDataWidth) == nullptr) abort();
        GetDataLine(path.c_str(), n);
    }
    const auto first = std::make_unique<LineDataFile>(file);
    file.dirty = 1;
    file.Select(nullptr);  // writes it back
    if (file.Select(path.c_str()) != 0 || file.highest != first->highest) abort();
    for (int32_t n = 0; n <= file.highest; ++n) {
        if (std::strcmp(file.lines[n], first->lines[n]) != 0) abort();
    }
    file.Select(nullptr);
    return 0;
}
