// The data-file open: every loader gets the path of the file to open from
// ArchiveHandle::ResolveDataFile. A name is tried as a plain file first (with
// the case-insensitive fallback of GetNoCaseName4Input); when there is none,
// the member of that name is looked up in an archive appended to a container
// file, unpacked with the Compressor's method 1, and written out as a file of
// its own, whose path the caller then opens like any other.
//
// Appended archive (all integers little-endian):
//   - the container ends in a 7-byte trailer: "cpK", then a signed 32-bit
//     directory offset; 0 or more counts from the container's start, a
//     negative value from its end. Member offsets count the same way.
//   - directory entries: u8 name length n (0 ends the directory), n name
//     bytes without terminator, u32 member offset, u32 member size.
//   - a member's stored bytes are the Compressor's method-1 block: u32
//     unpacked size, then the LZO1X stream.
// Entries are matched by the last component of the requested name, ignoring
// ASCII letter case. Archives come from outside, so a member that does not
// fit the container, is smaller than 4 bytes, claims an insane unpacked size,
// fails to unpack (for want of memory too), or has a name that is empty,
// ".", "..", or holds '/', '\\' or a NUL is never served.
//
// Extracted members are named <extract directory>/cpkXY<entry name>, where X
// and Y are 'A' + ((v & 255) mod 26) of the stored offset and size. Each
// handle keeps at most one extracted file and deletes it at its next look-up,
// its reset and its destruction; so a music file that streams while it plays
// has its own handle (gMusicArchive).
//
// Messages (standard output): "can't open(0): %s\n" (handle disabled),
// "can't open(1): %s\n" (container does not open), "can't open(2): %s\n" (no
// container named), "can't open(3): %s\n" (member not found or not
// extractable), "can't write to file: %s\n" (extracted file not created).
// Writing the extracted file reports like every write-open of the engine: the
// lines of the failed case-insensitive look-up, then
// "ok, write mode - simply fopen now (%d)\n".
#pragma once

#include "files/name_resolution.h"

#include <cstdint>
#include <string>

class DynString;

// The entry list's node; nothing fills the list, reset frees what it holds.
struct ArchiveEntryNode {
    ArchiveEntryNode* next;
};

class ArchiveHandle {
public:
    ArchiveHandle();
    // Resets the handle, so its extracted file is deleted.
    ~ArchiveHandle();
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;

    // Returns 1 with the path to open in out (kNameBufferSize bytes): name
    // itself as the caller spelled it when it resolves as a plain file, else
    // the path of the member just extracted. Returns 0 otherwise: with out
    // emptied for a null or empty name and for (3); with out untouched for
    // (0), (1), (2) and a container without the tag (which, like (1) and (2),
    // disables the handle's archive look-ups until its next reset). out may
    // be name's own buffer.
    int32_t ResolveDataFile(const char* name, char* out);
    // Enables the handle, deletes its extracted file, frees the entry list
    // and empties both paths.
    void Reset();
    // Reset, then name the container; "" names none, and so does a path of
    // kNameBufferSize bytes or more (it cannot be held).
    void SetContainer(const char* path);

    uint8_t enabled;
    char archivePath[kNameBufferSize];
    char extractedPath[kNameBufferSize];
    ArchiveEntryNode* entries;

private:
    void DeleteExtracted();
};

// Created by engine start-up (music first), reset and deleted by shutdown.
extern ArchiveHandle* gDataArchive;
extern ArchiveHandle* gMusicArchive;

// Names the containers of gDataArchive and gMusicArchive, in that order,
// resetting each first; an empty string names none.
void SetArchiveFiles(const DynString& general, const DynString& music);

// Where members are extracted. The default is the platform's
// (platform/extract_directory.h: the handheld's memory card, "/mnt/sd/", or
// on a PC a private directory for the process under $TMPDIR, else /tmp).
// The environment variable PRESS_EXTRACT_DIR replaces that default, and
// SetExtractDirectory replaces both (null or "" goes back to them).
void SetExtractDirectory(const char* directory);
// The directory, ending in '/'; "" when the private directory cannot be made.
std::string ExtractDirectory();
