// Packs and unpacks byte blocks in one of two methods:
//
//   method 1 (kLzo): a 4-byte little-endian uncompressed size, then an LZO1X
//            stream coded by liblzo2. Members of the appended archive use it.
//   method 0 (kLzss, and any value other than 1): the engine's own LZSS with
//            a 2048-byte window.
//
// LZSS stream: groups of one flag byte and up to 8 items, flag bit 7 for the
// first item. A clear bit is one literal byte. A set bit is a reference of two
// bytes b0, b1: b0 == 0 ends the stream (b1 is not read); otherwise the length
// is (b0 & 15) + 2 and the distance (b0 >> 4) * 128 + b1, and the bytes are
// copied one at a time from window[(index - distance) mod 2048], so a
// reference may overlap what it produces.
//
// The object owns its output until the next Reset or coding call; read it
// through `output` and `outputLength`. Set `method` directly before a call.
// Not for sharing between threads; the object is large (the 256 KiB match
// table), so keep it on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Compressor {
public:
    static constexpr int32_t kLzss = 0;
    static constexpr int32_t kLzo = 1;
    static constexpr int32_t kWindowSize = 2048;
    static constexpr int32_t kBucketCount = 4096;
    static constexpr int32_t kBucketDepth = 16;
    static constexpr int32_t kMaxMatch = 17;
    // Largest block either method packs or unpacks. A stored size beyond it,
    // or beyond what the packed bytes can possibly expand to, is refused
    // before anything is allocated: archives come from outside.
    static constexpr int32_t kMaxUnpackedSize = 256 * 1024 * 1024;
    // Method 1 first unpacks into room for at most this much (or for the
    // stored size when smaller, or eight times the packed bytes when more),
    // and doubles the room only while the stream really yields more: a
    // stored size is a claim, and memory follows what the stream holds.
    static constexpr int32_t kFirstUnpackRoom = 1024 * 1024;

    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Frees the output; length and window index become 0. The method and
    // the window bytes are kept.
    void Reset();
    // Appends one byte to the output and to the window. The output grows when
    // its length is a multiple of 1024 (0 included), to length + 1032 bytes;
    // std::bad_alloc when it cannot.
    void PutByte(uint8_t byte);
    // Replaces the output with the decoded source. Returns the output length,
    // or 0 when method 1's decoder reports an error (the bytes decoded so far
    // stay in the output). `failed` tells the error apart from an empty
    // result; for method 0 it marks a stream that ended before its end item
    // (the bytes decoded up to there are the result). Memory that cannot be
    // had fails the call the same way (0 for method 1); nothing is thrown.
    int32_t Decompress(const uint8_t* source, int32_t length);
    // Replaces the output with the coded source; returns the output length.
    // An input longer than kMaxUnpackedSize, or memory that cannot be had,
    // fails the call: 0, `failed` set.
    int32_t Compress(const uint8_t* source, int32_t length);

    // Whether a method-1 block whose prefix claims `claimed` bytes, with
    // `packedLength` bytes after the prefix, may be unpacked at all.
    static bool UnpackedSizeIsSane(uint32_t claimed, int32_t packedLength);

    // Fields. The match table holds, per bucket of the byte pair (a, b) at a
    // position (key ((a & 63) << 6) | (b & 63)), the 16 most recent input
    // positions, newest first, -1 for empty; only method-0 packing uses it,
    // and clears it first: until then its contents mean nothing (an object
    // that only unpacks never touches its 256 KiB).
    int32_t matchTable[kBucketCount][kBucketDepth];
    uint8_t* output;
    int32_t outputLength;
    uint8_t window[kWindowSize];
    int16_t windowIndex;
    int32_t method;
    // Bytes allocated behind `output`.
    int32_t outputCapacity;
    // The last coding call met a damaged stream or a refused size.
    bool failed;

private:
    void AllocateOutput(int32_t atLeast);
    int32_t DecompressLzo(const uint8_t* source, int32_t length);
    int32_t DecompressLzss(const uint8_t* source, int32_t length);
    int32_t CompressLzo(const uint8_t* source, int32_t length);
    int32_t CompressLzss(const uint8_t* source, int32_t length);
    void RecordPosition(const uint8_t* source, int32_t length, int32_t pos);
    void ClearMatchTable();

    // liblzo2's packing dictionary, made at the first method-1 packing.
    std::unique_ptr<std::max_align_t[]> lzoWork_;
};
