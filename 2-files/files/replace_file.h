// Whole documents (INI files, line data) are written beside their target and
// renamed over it, so that a failed write leaves the old file as it was.
#pragma once

#include <cstdio>
#include <functional>

// Writes a new version of the named file. The target is the name as given,
// or the existing file that differs from it only in letter case. `write`
// fills a fresh file in the target's directory and answers whether all of it
// went out; only then does the fresh file replace the target. On any failure
// "can't write to file: %s\n" is printed, the fresh file is removed, the old
// file stays, and the result is false. Fresh files are named
// ".~press.<pid>.<n>"; those that processes killed mid-save left in the
// target's directory are removed first (never those of a live process).
bool ReplaceFileContents(const char* name, const std::function<bool(std::FILE*)>& write);
