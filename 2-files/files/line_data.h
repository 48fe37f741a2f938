// Line-data files: a text file used as a table of up to 256 lines read and
// written by line number (high scores, settings). One file is held in memory
// at a time; naming another file writes the held one back when it changed.
//
// Bad line numbers and files that do not load record runtime error 7 or 3 in
// the error record without ending the program; the commands then answer
// "NO_DATA" or "NO_FILE". A write-back that fails keeps the old file, prints
// "can't write to file: <name>" and records error 3 as well.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/dyn_string.h"

inline constexpr int32_t kLineDataLines = 256;
inline constexpr int32_t kLineDataWidth = 1024;  // a line holds 1023 characters

struct LineDataFile {
    char name[kLineDataWidth];  // the file held, "" when none
    char lines[kLineDataLines][kLineDataWidth];  // all zero above line `highest`
    int32_t highest;  // highest line number the file has
    uint8_t dirty;

    // Makes `newName` the file held (null: none). A different name first
    // writes the held file back when dirty, then loads the new one. Returns 0
    // when the file is held (or nothing had to change), non-zero when it did
    // not load; the table is then empty under the new name.
    int32_t Select(const char* newName);
    // The two halves of loading and writing back, on open files (left
    // open): fills the empty table (as Select leaves it) from the file's
    // lines, at most kLineDataLines, raising `highest` to the last; writes
    // lines 0 to `highest`, each ended by CR LF (true when all went out).
    void ReadLines(std::FILE* file);
    bool WriteLines(std::FILE* out) const;
};

extern LineDataFile gLineDataFile;

void PutDataLine(const char* name, int32_t n, const char* text);
DynString GetDataLine(const char* name, int32_t n);

void CmdPutDataLine(const DynString& name, double n, const DynString& text);
void CmdPutDataLineNumber(const DynString& name, double n, double value);
DynString CmdGetDataLine(const DynString& name, double n);
double CmdGetDataLineNumber(const DynString& name, double n);

// Writes a changed file back and empties the table; safe to call again.
void FlushDataLinesAtExit();
