// The input is a line-data file; it is loaded and every line read.
#include "files/line_data.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>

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
    file.Select(nullptr);
    return 0;
}
