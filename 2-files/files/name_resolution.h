// File names that open whatever letter case the game asked for.
//
// The device's file system is case-sensitive while asset names come in any
// case, so every open of the engine retries a failed one by scanning the
// name's directory for an entry that differs from the last component only in
// ASCII letter case. Directory names must match exactly. Each step is
// reported on standard output; those lines are part of the behaviour:
//
//   fopen("NAME", "rb") failed.
//   internal error: relative pathname and non-matching case sensitivity
//       (for every name with a directory part)
//   cannot read directory DIR - watch case sensitivity for directory names!
//   can open("PATH") luckily
//   GetNoCaseName4Input - bailing out
//
// Names of kNameBufferSize bytes or more are refused (result 0 / null after
// the bail-out line): they could not be returned in a name buffer.
#pragma once

#include <cstdint>
#include <cstdio>

// The size of every name buffer of the engine, terminator included.
constexpr int32_t kNameBufferSize = 1024;

// The PNG glue's file wrapper; fopen_case passes it through untouched.
struct PngFile;

// Opens path for reading ("rb") without ever blocking: only a regular file
// opens; a FIFO, a device, a directory or a link to one gives null with errno
// ENOENT, as a missing file does. Every read of an asset by name opens
// through it.
FILE* OpenRegularFile(const char* path);
// The same, but a directory opens too: the archive container may be the
// program's directory, which opens and then holds no member; and a name
// that is a directory counts as one that opens (GetNoCaseName4Input).
FILE* OpenRegularFileOrDirectory(const char* path);

// Why path does not open as OpenRegularFile opens: the system's error text
// (strerror) for a failed open or a directory, "not a regular file" for a
// FIFO, a device or the like. Null when it opens, and when nothing is there
// (no entry by that name, not even a dangling link): missing needs no reason.
const char* WhyNotARegularFile(const char* path);

// Turns name into a name that opens. Returns 1 and writes into out (a buffer
// of kNameBufferSize bytes) either name itself, when it opens for reading, or
// the directory part, '/', and the first directory entry equal to the last
// component under ASCII case folding (any kind of entry; the entry alone for
// a name without directory part). Returns 0 and leaves out untouched when
// neither works. The name written is never longer than name; out may be
// name's own buffer.
int32_t GetNoCaseName4Input(const char* name, char* out);

// Opens name in mode ("rb", "wb", ...) with the same fallback; on a case
// match it returns the open of the matched path (possibly null; a mode
// without 'w' or 'a' opens only a regular file, as OpenRegularFile). When nothing
// matches, a mode with 'w' or 'a' opens name itself, other modes give null.
// The caller closes the handle.
FILE* fopen_case(PngFile* wrapper, const char* name, const char* mode);

// The engine's way of writing a file: delete name, then open it "wb" in
// three steps: the name as GetNoCaseName4Input resolves it (a surviving
// case variant is overwritten in place); else name plainly, printing
// "ok, write mode - simply fopen now (%d)\n" with 1 or 0; else plainly once
// more, printing "can't write to file: %s\n" when that fails too.
FILE* CreateFileForWriting(const char* name);

// ASCII-only lower case of one byte, independent of the locale.
inline uint8_t FoldAsciiCase(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}

// ASCII-only case-insensitive equality of two byte strings of given lengths,
// independent of the locale.
bool EqualsIgnoringAsciiCase(const char* a, size_t aLength, const char* b, size_t bLength);
