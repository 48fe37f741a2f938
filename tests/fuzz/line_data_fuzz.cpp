// The input is a line-data file; it is loaded, every line read, written back
// and loaded again, which must give the same lines.
#include "files/line_data.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string path = fuzz::ScratchPath("lines.txt");
    fuzz::WriteFile(path, data, size);
    LineDataFile& file = gLineDataFile;
    if (file.Select(path.c_str()) != 0) abort();
    if (file.highest < 0 || file.highest >= kLineDataLines) abort();
    for (int32_t n = 0; n < kLineDataLines; ++n) {
        if (std::memchr(file.lines[n], '\0', kLineDataWidth) == nullptr) abort();
    }
    // Every line the file has, and the first empty one after them: the
    // empty lines above are all read alike.
    for (int32_t n = 0; n <= file.highest + 1 && n < kLineDataLines; ++n) GetDataLine(path.c_str(), n);
    // The lines alone: a copy of the whole file object (256 KiB) would cost
    // each input more than the parse.
    const std::vector<std::string> first(file.lines, file.lines + file.highest + 1);
    file.dirty = 1;
    file.Select(nullptr);  // writes it back
    if (file.Select(path.c_str()) != 0 || file.highest + 1 != static_cast<int32_t>(first.size())) abort();
    for (int32_t n = 0; n <= file.highest; ++n) {
        if (first[static_cast<size_t>(n)] != file.lines[n]) abort();
    }
    file.Select(nullptr);
    return 0;
}
