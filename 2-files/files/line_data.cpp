#include "files/line_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/archive.h"
#include "files/file_channel.h"
#include "files/replace_file.h"
#include "runtime/errors.h"
#include "runtime/int_math.h"

namespace {

// Copies at most one slot's worth of text; longer text is cut.
void CopyIntoSlot(char* slot, const char* text) {
    const size_t n = strnlen(text, kLineDataWidth - 1);
    std::memcpy(slot, text, n);
    slot[n] = '\0';
}

// Opens the named file for reading the way every loader does: through the
// data archive, then the case-insensitive look-up.
std::FILE* OpenForLoading(const char* name) {
    char fromArchive[kNameBufferSize];
    const char* path = name;
    if (gDataArchive != nullptr) {
        if (gDataArchive->ResolveDataFile(name, fromArchive) == 0) return nullptr;
        path = fromArchive;
    }
    return OpenExistingFile(path);
}

// The line reader hands over at most kLineDataWidth bytes of a line at once.
// A full slot's 1023 characters and CR LF, as a write-back ends such a line,
// reach one byte past that: the LF still ends this line, and must not read
// as an empty line after it, which would move every later line down.
void TakeLineEndPastTheLimit(std::FILE* file, const DynString& line) {
    if (line.Length() != kLineDataWidth || line.CStr()[kLineDataWidth - 1] != '\r') return;
    const int c = std::getc(file);
    if (c != '\n' && c != EOF) std::ungetc(c, file);
}

bool IsLineNumber(int32_t n) { return n >= 0 && n < kLineDataLines; }

}  // namespace

int32_t LineDataFile::Select(const char* newName) {
    if (newName != nullptr && std::strcmp(newName, name) == 0) return 0;
    // A write-back that fails (a full disk) leaves the old file, says so
    // ("can't write to file") and records a file error the program can see.
    if (name[0] != '\0' && dirty != 0 &&
        !ReplaceFileContents(name, [this](std::FILE* out) { return WriteLines(out); })) {
        RecordRuntimeError(kErrorFileIo);
    }
    // Only lines up to the highest can hold text (loads and stores raise
    // it), so clearing those empties the whole table; the table is cleared
    // at start and several times at exit, mostly while already empty.
    std::memset(lines, 0, sizeof lines[0] * (static_cast<size_t>(highest) + 1));
    highest = 0;
    dirty = 0;
    name[0] = '\0';
    if (newName == nullptr) return 0;

    // A name that does not fit is never held: nothing could be written back
    // to the file it names.
    if (std::strlen(newName) >= sizeof name) {
        RecordRuntimeError(kErrorFileIo);
        return 1;
    }
    std::strcpy(name, newName);
    FileChannel channel{};
    channel.file = OpenForLoading(name);
    if (channel.file == nullptr) {
        RecordRuntimeError(kErrorFileIo);
        return 1;
    }
    ReadLines(channel.file);
    channel.Close();
    return 0;
}

void LineDataFile::ReadLines(std::FILE* file) {
    FileChannel channel{};
    channel.file = file;
    DynString line;
    for (int32_t i = 0; i < kLineDataLines && channel.ReadLine(line); ++i) {
        CopyIntoSlot(lines[i], line.CStr());
        highest = i;
        TakeLineEndPastTheLimit(file, line);
    }
}

bool LineDataFile::WriteLines(std::FILE* out) const {
    for (int32_t i = 0; i <= highest; ++i) {
        if (std::fputs(lines[i], out) < 0 || std::fputs("\r\n", out) < 0) return false;
    }
    return true;
}

void PutDataLine(const char* name, int32_t n, const char* text) {
    if (!IsLineNumber(n)) {
        RecordRuntimeError(kErrorOutOfRange);
        return;
    }
    LineDataFile& file = gLineDataFile;
    file.Select(name);
    CopyIntoSlot(file.lines[n], text);
    if (n > file.highest) file.highest = n;
    file.dirty = 1;
}

DynString GetDataLine(const char* name, int32_t n) {
    if (!IsLineNumber(n)) {
        RecordRuntimeError(kErrorOutOfRange);
        return DynString("NO_DATA");
    }
    LineDataFile& file = gLineDataFile;
    if (file.Select(name) != 0) return DynString("NO_FILE");
    const char* line = file.lines[n];
    size_t len = std::strlen(line);
    while (len > 0 && static_cast<uint8_t>(line[len - 1]) < 32) --len;
    if (len == 0) return DynString("NO_DATA");
    DynString result;
    char* buf = result.GetWriteBuffer(static_cast<uint32_t>(len));
    std::memcpy(buf, line, len);
    buf[len] = '\0';
    result.RecountLength();
    return result;
}

void CmdPutDataLine(const DynString& name, double n, const DynString& text) {
    PutDataLine(name.CStr(), intmath::ToInt32(n), text.CStr());
}

void CmdPutDataLineNumber(const DynString& name, double n, double value) {
    PutDataLine(name.CStr(), intmath::ToInt32(n), DynString(value).CStr());
}

DynString CmdGetDataLine(const DynString& name, double n) {
    return GetDataLine(name.CStr(), intmath::ToInt32(n));
}

double CmdGetDataLineNumber(const DynString& name, double n) {
    return std::strtod(CmdGetDataLine(name, n).CStr(), nullptr);
}

void FlushDataLinesAtExit() { gLineDataFile.Select(nullptr); }
