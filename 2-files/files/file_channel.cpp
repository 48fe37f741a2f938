/*
 * Runs the numbered channel commands on the global table gFileChannels. Each command turns its
 * double channel number into a slot through ChannelFor, then moves little-endian values, raw
 * strings or CR LF lines through that slot's stdio file. Reads add their byte count to the slot's
 * position, and CmdChannelAtEnd compares that position with the size that OpenRead recorded, so
 * the end test is right only while every read counts its bytes. Files opened for writing keep size
 * and position at 0. A closed slot or a short transfer raises kErrorFileIo.
 */
#include "files/file_channel.h"

#include <stdio.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_size.h"
#include "files/le_bytes.h"
#include "files/name_resolution.h"
#include "runtime/errors.h"
#include "runtime/int_math.h"

namespace {

// A longer line is cut after this many bytes, and its remaining bytes are read by the next
// ReadLine call.
constexpr int32_t kLineLimit = 1024;

// The channel a command names; outside 0..7 (or NaN) ends the program.
FileChannel& ChannelFor(double channel) {
    // 7.9 passes and is truncated to slot 7, while -0.5 and 8.0 fail.
    if (!(channel >= 0.0 && channel < kFileChannelCount)) RaiseRuntimeError(kErrorOutOfRange);
    return gFileChannels[static_cast<int32_t>(channel)];
}

void WriteBytes(double channel, const void* bytes, size_t count) {
    FileChannel& ch = ChannelFor(channel);
    // A closed slot and a short write are treated alike as a file error.
    if (ch.file == nullptr || std::fwrite(bytes, 1, count, ch.file) != count) {
        RaiseRuntimeError(kErrorFileIo);
    }
}

// Counts the bytes as consumed first, as every binary read does.
void ReadBytes(double channel, uint8_t* out, int32_t count) {
    FileChannel& ch = ChannelFor(channel);
    ch.position = intmath::WrapAdd(ch.position, count);
    if (ch.file == nullptr ||
        std::fread(out, 1, static_cast<size_t>(count), ch.file) != static_cast<size_t>(count)) {
        RaiseRuntimeError(kErrorFileIo);
    }
}

template <int N>
void WriteUnsigned(double channel, double value) {
    uint8_t bytes[N];
    // Store keeps only the low N bytes: 300 written as a byte stores 300 & 0xFF = 44.
    lebytes::Store<N>(bytes, intmath::ToUint32Clamped(value));
    WriteBytes(channel, bytes, N);
}

template <int N>
double ReadUnsigned(double channel) {
    uint8_t bytes[N] = {};
    ReadBytes(channel, bytes, N);
    return static_cast<double>(lebytes::Load<N>(bytes));
}

}  // namespace

namespace channelcode {

// 1.0 has the bits 0x3FF0000000000000 and is written as 00 00 F0 3F 00 00 00 00. memcpy moves the
// bits without reinterpreting the pointer.
void PutDouble(double value, uint8_t out[8]) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    lebytes::Store32(out, static_cast<uint32_t>(bits >> 32));
    lebytes::Store32(out + 4, static_cast<uint32_t>(bits));
}

double GetDouble(const uint8_t in[8]) {
    // This is the inverse of PutDouble: the first four bytes become the high word.
    const uint64_t bits = (static_cast<uint64_t>(lebytes::Load32(in)) << 32) | lebytes::Load32(in + 4);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace channelcode

std::FILE* OpenExistingFile(const char* name) {
    char resolved[kNameBufferSize];
    if (GetNoCaseName4Input(name, resolved) == 0) return nullptr;
    return OpenRegularFile(resolved);
}

bool FileChannel::OpenRead(const char* name) {
    // Closing first means a reopen releases the previous FILE.
    Close();
    file = OpenExistingFile(name);
    if (file == nullptr) return false;
    // A file that cannot be sized (a pipe) fails to open like a missing one.
    const int64_t fileSize = FileSizeOf(file);
    if (fileSize < 0) {
        Close();
        return false;
    }
    // Sizes are kept as 32 bits; AtEnd compares them unsigned.
    size = static_cast<int32_t>(static_cast<uint32_t>(fileSize));
    position = 0;
    return true;
}

void FileChannel::Close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    size = 0;
    position = 0;
}

// Byte by byte up to the LF: the same bytes are consumed as by reading
// 64-byte chunks and seeking back past the LF, but without a seek per line,
// which on a stream over a file is a system call.
bool FileChannel::ReadLine(DynString& line) {
    char* buf = line.GetWriteBuffer(kLineLimit);
    int32_t total = 0;
    int32_t consumed = 0;
    if (file != nullptr) {
        // One lock for the line: a locking getc per byte costs more than the byte.
        flockfile(file);
        // The loop stops at the limit, at EOF or after the LF. When it stops at the limit, no
        // further byte is taken.
        for (int c; total < kLineLimit && (c = getc_unlocked(file)) != EOF;) {
            ++consumed;
            if (c == '\n') {
                // A CR is dropped only when it comes right before the LF. A lone CR elsewhere
                // stays in the line.
                if (total > 0 && buf[total - 1] == '\r') --total;
                break;
            }
            buf[total++] = static_cast<char>(c);
        }
        funlockfile(file);
    }
    buf[total] = '\0';
    // The position counts the CR and LF as well: "ab\r\n" consumes 4 bytes and yields "ab".
    position = intmath::WrapAdd(position, consumed);
    // The length is taken again from the buffer, so a NUL read into the line shortens it.
    line.RecountLength();
    // A blank line ("\n") consumes 1 byte and returns true. Only EOF before any byte returns
    // false.
    return consumed > 0;
}

double CmdOpenChannel(double channel, const DynString& name, double readFlag) {
    FileChannel& ch = ChannelFor(channel);
    ch.Close();
    // Any nonzero flag, a negative one too, selects reading.
    if (readFlag != 0.0) {
        ch.OpenRead(name.CStr());
    } else {
        ch.file = CreateFileForWriting(name.CStr());
    }
    return ch.file != nullptr ? 1.0 : 0.0;
}

void CmdCloseChannel(double channel) {
    ChannelFor(channel).Close();
}

double CmdChannelAtEnd(double channel) {
    // An out-of-range number returns 1.0 here instead of raising, unlike ChannelFor.
    if (!(channel >= 0.0 && channel < kFileChannelCount)) return 1.0;
    const FileChannel& ch = gFileChannels[static_cast<int32_t>(channel)];
    return static_cast<uint32_t>(ch.position) >= static_cast<uint32_t>(ch.size) ? 1.0 : 0.0;
}

void CmdWriteChannelByte(double channel, double value) { WriteUnsigned<1>(channel, value); }
void CmdWriteChannelWord(double channel, double value) { WriteUnsigned<2>(channel, value); }
void CmdWriteChannelLong(double channel, double value) { WriteUnsigned<4>(channel, value); }

void CmdWriteChannelDouble(double channel, double value) {
    uint8_t bytes[8];
    channelcode::PutDouble(value, bytes);
    WriteBytes(channel, bytes, sizeof bytes);
}

void CmdWriteChannelString(double channel, const DynString& text) {
    // The number is checked before the empty-text return, so a bad channel ends the program even
    // when there is nothing to write.
    ChannelFor(channel);
    if (text.Length() == 0) return;
    WriteBytes(channel, text.CStr(), static_cast<size_t>(text.Length()));
}

void CmdWriteChannelLine(double channel, const DynString& text) {
    // The text and its CR LF go out in one fwrite.
    std::string line(text.CStr(), static_cast<size_t>(text.Length()));
    line += "\r\n";
    WriteBytes(channel, line.data(), line.size());
}

void CmdWriteChannelNumberLine(double channel, double value) {
    CmdWriteChannelLine(channel, DynString(value));
}

double CmdReadChannelByte(double channel) { return ReadUnsigned<1>(channel); }
double CmdReadChannelWord(double channel) { return ReadUnsigned<2>(channel); }
double CmdReadChannelLong(double channel) { return ReadUnsigned<4>(channel); }

double CmdReadChannelDouble(double channel) {
    uint8_t bytes[8] = {};
    ReadBytes(channel, bytes, sizeof bytes);
    return channelcode::GetDouble(bytes);
}

DynString CmdReadChannelBytes(double channel, double count) {
    DynString result;
    // A NaN count also fails this test and returns "".
    if (!(count > 0.0)) return result;
    FileChannel& ch = ChannelFor(channel);
    const int32_t n = intmath::ToInt32(count);
    // The position rises by the full count before anything is read.
    ch.position = intmath::WrapAdd(ch.position, n);
    // Read in pieces so that a huge count costs memory only for bytes that
    // are really there.
    std::string bytes;
    constexpr size_t kPiece = 65536;
    size_t remaining = static_cast<size_t>(n);
    // A closed slot skips the loop, so remaining stays at n and the read raises below.
    while (ch.file != nullptr && remaining > 0) {
        const size_t want = remaining < kPiece ? remaining : kPiece;
        const size_t old = bytes.size();
        bytes.resize(old + want);
        const size_t got = std::fread(bytes.data() + old, 1, want, ch.file);
        bytes.resize(old + got);
        remaining -= got;
        // A short piece means end of file or an error, so the loop stops.
        if (got < want) break;
    }
    if (remaining != 0) RaiseRuntimeError(kErrorFileIo);
    // Bytes after a NUL are read and counted but dropped: "a\0b" with count 3 gives "a".
    result.AssignCString(bytes.c_str());  // up to the first NUL
    return result;
}

DynString CmdReadChannelLine(double channel) {
    DynString line;
    FileChannel& ch = ChannelFor(channel);
    // Unlike ReadLine, end of file before the first byte is an error here.
    if (ch.file == nullptr || !ch.ReadLine(line)) RaiseRuntimeError(kErrorFileIo);
    return line;
}

double CmdReadChannelLineNumber(double channel) {
    // Text that does not start with a number gives 0.
    return std::strtod(CmdReadChannelLine(channel).CStr(), nullptr);
}

void CloseChannelsAtExit() {
    // Close on an already closed slot only zeroes it, so repeated calls do nothing more.
    for (int32_t i = kFileChannelCount - 1; i >= 0; --i) gFileChannels[i].Close();
}
