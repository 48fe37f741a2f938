// The input is a line-data file; it is loaded, every line read, written back
// and loaded again, which must give the same lines. Loading and writing go
// through memory, as Select reads and writes the files it opens.
#include "files/line_data.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "lines.txt";

// The table emptied without a write-back, then filled from the bytes and
// held under kName, as Select leaves a file it loaded.
void Load(LineDataFile& file, const uint8_t* data, size_t size) {
    file.dirty = 0;
    file.Select(nullptr);
    file.ReadLines(fuzz::MemoryFile(data, size).Get());
    std::strcpy(file.name, kName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    LineDataFile& file = gLineDataFile;
    Load(file, data, size);
    if (file.highest < 0 || file.highest >= kLineDataLines) abort();
    for (int32_t n = 0; n < kLineDataLines; ++n) {
        if (std::memchr(file.lines[n], '\0', kLineDataWidth) == nullptr) abort();
    }
    // Every line the file has, and the first empty one after them: the
    // empty lines above are all read alike.
    for (int32_t n = 0; n <= file.highest + 1 && n < kLineDataLines; ++n) GetDataLine(kName, n);
    // The lines alone: a copy of the whole file object (256 KiB) would cost
    // each input more than the parse.
    const std::vector<std::string> first(file.lines, file.lines + file.highest + 1);
    const std::string saved = fuzz::WrittenBy([&](FILE* out) { return file.WriteLines(out); });
    Load(file, reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
    if (file.highest + 1 != static_cast<int32_t>(first.size())) abort();
    for (int32_t n = 0; n <= file.highest; ++n) {
        if (first[static_cast<size_t>(n)] != file.lines[n]) abort();
    }
    return 0;
}
