// The input is a file read through channel 0: its first byte tells how many
// of the following bytes are read commands (value, byte string or line), each
// issued only while the file holds enough for it; the rest is read line by
// line. The channel must never count more than the file and end exactly on it.
#include "files/file_channel.h"

#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void CheckLine(const DynString& line) {
    if (line.Length() > 1024 || std::memchr(line.CStr(), '\n', line.Length()) != nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string path = fuzz::ScratchPath("channel.txt");
    fuzz::WriteFile(path, data, size);
    FileChannel& ch = gFileChannels[0];
    if (CmdOpenChannel(0, DynString(path.c_str()), 1) != 1.0 || ch.size != static_cast<int32_t>(size)) abort();
    const size_t commands = size == 0 ? 0 : std::min<size_t>(data[0] % 32, size - 1);
    for (size_t i = 0; i < commands; ++i) {
        const uint8_t op = data[1 + i];
        const int32_t left = ch.size - ch.position;
        const int32_t count = op >> 3;
        switch (op & 7) {
            case 0: if (left >= 1) CmdReadChannelByte(0); break;
            case 1: if (left >= 2) CmdReadChannelWord(0); break;
            case 2: if (left >= 4) CmdReadChannelLong(0); break;
            case 3: if (left >= 8) CmdReadChannelDouble(0); break;
            case 4: if (left >= count) CmdReadChannelBytes(0, count); break;
            case 5: if (left > 0) CheckLine(CmdReadChannelLine(0)); break;
            default: if (left > 0) CmdReadChannelLineNumber(0); break;
        }
        if (ch.position > ch.size || (CmdChannelAtEnd(0) == 1.0) != (ch.position == ch.size)) abort();
    }
    DynString line;
    size_t lines = 0;
    while (ch.ReadLine(line)) {
        CheckLine(line);
        if (++lines > size) abort();  // every line consumes a byte
    }
    if (ch.position != ch.size) abort();
    CmdCloseChannel(0);
    return 0;
}
