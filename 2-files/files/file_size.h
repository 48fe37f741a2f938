// The size of an open file, taken with 64-bit offsets (fseeko, ftello), so
// that files of 2 GiB and more are sized right on 32-bit systems too, where
// ftell's long cannot hold their size.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// The size in bytes, the position left at the start; -1 when the file
// cannot be sized (a pipe or another file that cannot seek).
inline int64_t FileSizeOf(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return -1;
    return size;
}
