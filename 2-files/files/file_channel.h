// Numbered file channels: eight slots through which the game reads and writes
// files as raw binary values, strings and text lines.
//
// All numbers at the command boundary are doubles, the channel number too.
// A channel number outside 0..7 is runtime error 7 and an input or output
// failure runtime error 3; both end the program.
//
// On-file encodings (no header, no framing):
//   byte 1 byte; word 2 bytes LE; long 4 bytes LE (all unsigned);
//   double: the IEEE-754 bits as two 32-bit little-endian words, the most
//   significant word first -- the same bytes on every platform;
//   string: its bytes; line: its bytes then CR LF.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/dyn_string.h"

struct FileChannel {
    std::FILE* file;    // null when closed
    int32_t size;       // bytes in the file when opened for reading, else 0
    int32_t position;   // bytes consumed by reads since the open

    // Read-mode open on a record of the caller's own: closes any open file,
    // resolves the name case-insensitively and opens it "rb". True when open;
    // a file that cannot be sized (a pipe) is not opened.
    bool OpenRead(const char* name);
    void Close();

    // Reads one text line of at most 1024 bytes. LF ends the line and is
    // dropped with a CR just before it; nothing past the LF is consumed. The
    // line is cut at its first NUL. False, with `line` empty,
    // when the file is at its end before the first byte.
    bool ReadLine(DynString& line);
};

// Opens an existing file "rb" as every reader does: the name as given, else
// the entry of its directory that differs from it only in letter case. Null
// when neither opens.
std::FILE* OpenExistingFile(const char* name);

inline constexpr int32_t kFileChannelCount = 8;
extern FileChannel gFileChannels[kFileChannelCount];

// The value encodings, for code that builds or checks channel files in memory.
namespace channelcode {
void PutDouble(double value, uint8_t out[8]);
double GetDouble(const uint8_t in[8]);
}  // namespace channelcode

double CmdOpenChannel(double channel, const DynString& name, double readFlag);
void CmdCloseChannel(double channel);
// 1.0 when every byte has been read (and for a closed or unknown channel).
double CmdChannelAtEnd(double channel);

void CmdWriteChannelByte(double channel, double value);
void CmdWriteChannelWord(double channel, double value);
void CmdWriteChannelLong(double channel, double value);
void CmdWriteChannelDouble(double channel, double value);
void CmdWriteChannelString(double channel, const DynString& text);
void CmdWriteChannelLine(double channel, const DynString& text);
void CmdWriteChannelNumberLine(double channel, double value);

double CmdReadChannelByte(double channel);
double CmdReadChannelWord(double channel);
double CmdReadChannelLong(double channel);
double CmdReadChannelDouble(double channel);
// Exactly `count` bytes, returned up to the first NUL; count <= 0 gives ""
// without touching the channel.
DynString CmdReadChannelBytes(double channel, double count);
DynString CmdReadChannelLine(double channel);
double CmdReadChannelLineNumber(double channel);

// Closes channels 7 down to 0; safe to call any number of times. Runs at exit
// and when the program ends by handing the process to another program.
void CloseChannelsAtExit();
