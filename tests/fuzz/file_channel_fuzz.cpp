// The input is a text file read line by line through a channel; afterwards
// the channel must have consumed exactly the file.
#include "files/file_channel.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchPath("channel.txt");
    fuzz::WriteFile(path, data, size);
    FileChannel channel{};
    if (!channel.OpenRead(path.c_str()) || channel.size != static_cast<int32_t>(size)) abort();
    DynString line;
    size_t lines = 0;
    while (channel.ReadLine(line)) {
        if (line.Length() > 1024 || std::memchr(line.CStr(), '\n', line.Length()) != nullptr) abort();
        if (++lines > size) abort();  // every line consumes a byte
    }
    if (channel.position != channel.size) abort();
    channel.Close();
    return 0;
}
