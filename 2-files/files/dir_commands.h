// Commands on whole files and directories: listing with wildcards, changing
// and reporting the working directory, existence and size tests, copying.
// They report failure only through their results and messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/arrays.h"
#include "runtime/dyn_string.h"

// '*' matches any run (including none and '.'), '?' one character other than
// '.', anything else itself ignoring ASCII case. 1 on a match, else 0.
int MatchWildcard(const char* pattern, const char* name);

// Lists "." into `array`: every directory (whatever the pattern, "." and ".."
// included) first, then the other entries matching `pattern`, each group in
// directory order. Returns files + 65536 x directories; 0 with an empty array
// when the directory cannot be read.
double CmdListDirectory(const DynString& pattern, DynArray<DynString>& array);

// Prints "chdir(\"%s\") = %d\n"; 1.0 when the directory changed.
double CmdChangeDirectory(const DynString& path);

// The working directory when made, kept open so that Return goes back to
// exactly it: after a change into a link to a folder, ".." would lead to
// the parent of the link's target instead.
class WorkingDirectoryMark {
public:
    WorkingDirectoryMark();
    ~WorkingDirectoryMark();
    WorkingDirectoryMark(const WorkingDirectoryMark&) = delete;
    WorkingDirectoryMark& operator=(const WorkingDirectoryMark&) = delete;
    // Makes it the working directory again and prints
    // "chdir(\"<its path>\") = %d\n" as CmdChangeDirectory does; 1.0 when
    // back in it.
    double Return() const;

private:
    int fd_;            // -1 when it could not be opened
    std::string path_;  // empty when it had none
};
// The working directory with '/' separators and a trailing '/'.
DynString CmdGetCurrentDirectory();
int DirectoryExists(const char* path);
double CmdFileExists(const DynString& name);
// Size in bytes as an unsigned 32-bit value; 0 for a missing file and for
// one that cannot be sized (a pipe).
double CmdGetFileSize(const DynString& name);

// Copies source to target in 4096-byte chunks. A target that is the source
// itself (in any letter case) is refused and the source left untouched. The
// copy is written beside the target and renamed over it (ReplaceFileContents
// of files/replace_file.h): a failed copy (a source that cannot be sized
// included) prints "can't write to file: <target>" and leaves the old target
// as it was, and so does a kill at any moment.
void CmdCopyFile(const DynString& source, const DynString& target);

inline constexpr uint32_t kCopyChunkBytes = 4096;
// The copy loop: `size` bytes through one buffer, read and written in chunks
// of kCopyChunkBytes (the last holding the rest). False as soon as a chunk is
// not read or written completely.
bool CopyInChunks(uint64_t size, const std::function<bool(uint8_t*, uint32_t)>& read,
                  const std::function<bool(const uint8_t*, uint32_t)>& write);
