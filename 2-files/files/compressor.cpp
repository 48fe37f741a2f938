#include "files/compressor.h"

#include "files/le_bytes.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// liblzo2 must be initialised once before any other call.
bool LzoReady() {
    static const bool ready = (lzo_init() == LZO_E_OK);
    return ready;
}

// Output buffers come in the growth rule's sizes, so the rule's promise
// (room for the next byte until the next multiple of 1024) holds whatever
// filled the buffer.
int32_t GrowthCapacity(int32_t length) { return (length / 1024) * 1024 + 1032; }

int32_t BucketKey(uint8_t a, uint8_t b) { return ((a & 63) << 6) | (b & 63); }

uint32_t FirstThree(const uint8_t* bytes) {
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16;
}

// Collects LZSS items with their flag bits and appends each full group,
// flag byte first.
class GroupWriter {
public:
    explicit GroupWriter(Compressor& sink) : sink_(sink) {}
    void Literal(uint8_t byte) { Item(false, &byte, 1); }
    void Reference(int32_t distance, int32_t length) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(((distance >> 7) << 4) | (length - 2)),
                                  static_cast<uint8_t>(distance & 127)};
        Item(true, bytes, 2);
    }
    // The end item: a set flag bit and a single 0 byte; flushes what is open.
    void End() {
        const uint8_t zero = 0;
        Item(true, &zero, 1);
        if (count_ != 0) Flush();
    }

private:
    void Item(bool isReference, const uint8_t* bytes, int32_t n) {
        if (isReference) flags_ = static_cast<uint8_t>(flags_ | (0x80u >> count_));
        for (int32_t i = 0; i < n; ++i) items_[used_++] = bytes[i];
        if (++count_ == 8) Flush();
    }
    void Flush() {
        sink_.PutByte(flags_);
        for (int32_t i = 0; i < used_; ++i) sink_.PutByte(items_[i]);
        flags_ = 0;
        count_ = 0;
        used_ = 0;
    }

    Compressor& sink_;
    uint8_t flags_ = 0;
    uint8_t items_[16] = {};
    int32_t count_ = 0;
    int32_t used_ = 0;
};

}  // namespace

Compressor::Compressor()
    : output(nullptr), outputLength(0), windowIndex(0), method(kLzss), outputCapacity(0), failed(false) {
    std::memset(window, 0, sizeof window);
}

Compressor::~Compressor() { std::free(output); }

void Compressor::Reset() {
    std::free(output);
    output = nullptr;
    outputLength = 0;
    outputCapacity = 0;
    windowIndex = 0;
}

void Compressor::AllocateOutput(int32_t atLeast) {
    // realloc keeps the old bytes; for large blocks it moves pages instead of
    // copying them, which keeps the 1 KiB growth steps cheap.
    const int32_t capacity = GrowthCapacity(atLeast);
    void* grown = std::realloc(output, static_cast<uint32_t>(capacity));
    if (grown == nullptr) throw std::bad_alloc();
    output = static_cast<uint8_t*>(grown);
    outputCapacity = capacity;
}

void Compressor::PutByte(uint8_t byte) {
    if (outputLength % 1024 == 0 || outputLength >= outputCapacity) AllocateOutput(outputLength);
    output[outputLength++] = byte;
    window[windowIndex] = byte;
    windowIndex = static_cast<int16_t>((windowIndex + 1) & (kWindowSize - 1));
}

bool Compressor::UnpackedSizeIsSane(uint32_t claimed, int32_t packedLength) {
    // An LZO1X stream yields at most 255 bytes per stream byte (a run of zero
    // length bytes), plus a small start.
    if (packedLength < 0 || claimed > static_cast<uint32_t>(kMaxUnpackedSize)) return false;
    return claimed <= static_cast<uint64_t>(packedLength) * 256u + 64u;
}

int32_t Compressor::Decompress(const uint8_t* source, int32_t length) {
    Reset();
    failed = false;
    if (length < 0) length = 0;
    try {
        return method == kLzo ? DecompressLzo(source, length) : DecompressLzss(source, length);
    } catch (const std::bad_alloc&) {
        failed = true;
        return method == kLzo ? 0 : outputLength;
    }
}

int32_t Compressor::Compress(const uint8_t* source, int32_t length) {
    Reset();
    failed = false;
    if (length < 0) length = 0;
    if (length > kMaxUnpackedSize) {
        failed = true;
        return 0;
    }
    try {
        return method == kLzo ? CompressLzo(source, length) : CompressLzss(source, length);
    } catch (const std::bad_alloc&) {
        failed = true;
        return 0;
    }
}

int32_t Compressor::DecompressLzo(const uint8_t* source, int32_t length) {
    if (length < 4 || !LzoReady()) {
        failed = true;
        return 0;
    }
    const uint32_t size = lebytes::Load32(source);
    if (!UnpackedSizeIsSane(size, length - 4)) {
        failed = true;
        return 0;
    }
    // The stored size only limits the output. Decoding starts in a room
    // sized by the packed bytes and starts over in twice the room while the
    // stream overruns it, so the room never exceeds twice what the stream
    // yields (or the first room), whatever the block claims.
    const int64_t firstRoom = std::max<int64_t>(kFirstUnpackRoom, int64_t{length - 4} * 8);
    auto room = static_cast<uint32_t>(std::min<int64_t>(size, firstRoom));
    int status = LZO_E_OK;
    lzo_uint produced = 0;
    for (;;) {
        AllocateOutput(static_cast<int32_t>(room));
        produced = room;
        status = lzo1x_decompress_safe(source + 4, static_cast<lzo_uint>(length - 4), output, &produced, nullptr);
        if (status != LZO_E_OUTPUT_OVERRUN || room == size) break;
        room = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{room} * 2));
    }
    outputLength = static_cast<int32_t>(std::min<lzo_uint>(produced, room));
    if (status != LZO_E_OK) {
        failed = true;
        return 0;
    }
    return outputLength;
}

int32_t Compressor::CompressLzo(const uint8_t* source, int32_t length) {
    if (!LzoReady()) {
        failed = true;
        return 0;
    }
    // liblzo2's documented worst case for LZO1X-1 is n + n/16 + 64 + 3.
    AllocateOutput(4 + length + length / 16 + 64 + 3);
    lebytes::Store32(output, static_cast<uint32_t>(length));
    // The dictionary is made once per object: liblzo2 clears it on each call.
    constexpr size_t kWorkWords = (LZO1X_1_MEM_COMPRESS + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    static_assert(alignof(std::max_align_t) >= alignof(lzo_align_t));
    if (lzoWork_ == nullptr) lzoWork_.reset(new std::max_align_t[kWorkWords]);
    lzo_uint packed = 0;
    if (lzo1x_1_compress(source, static_cast<lzo_uint>(length), output + 4, &packed, lzoWork_.get()) != LZO_E_OK) {
        failed = true;
        return 0;
    }
    outputLength = 4 + static_cast<int32_t>(packed);
    return outputLength;
}

int32_t Compressor::DecompressLzss(const uint8_t* source, int32_t length) {
    // A stream decodes the same whatever this object coded before: a
    // reference reaching before the first byte reads zeros.
    std::memset(window, 0, sizeof window);
    int32_t pos = 0;
    while (pos < length) {
        const uint8_t flags = source[pos++];
        for (int32_t bit = 0; bit < 8; ++bit) {
            if (pos >= length || outputLength > kMaxUnpackedSize - kMaxMatch) {
                failed = true;
                return outputLength;
            }
            if ((flags & (0x80u >> bit)) == 0) {
                PutByte(source[pos++]);
                continue;
            }
            const uint8_t b0 = source[pos++];
            if (b0 == 0) return outputLength;
            if (pos >= length) {
                failed = true;
                return outputLength;
            }
            const uint8_t b1 = source[pos++];
            const int32_t count = (b0 & 15) + 2;
            const int32_t distance = (b0 >> 4) * 128 + b1;
            for (int32_t i = 0; i < count; ++i) PutByte(window[(windowIndex - distance) & (kWindowSize - 1)]);
        }
    }
    failed = true;
    return outputLength;
}

// Every byte 0xFF: every entry -1. One memset, where a loop over the 64 Ki
// entries would cost a short block more than its packing.
void Compressor::ClearMatchTable() { std::memset(matchTable, 0xFF, sizeof matchTable); }

void Compressor::RecordPosition(const uint8_t* source, int32_t length, int32_t pos) {
    // A position whose byte pair reaches past the input is never searched for.
    if (pos + 1 >= length) return;
    int32_t* bucket = matchTable[BucketKey(source[pos], source[pos + 1])];
    std::memmove(bucket + 1, bucket, sizeof(int32_t) * (kBucketDepth - 1));
    bucket[0] = pos;
}

int32_t Compressor::CompressLzss(const uint8_t* source, int32_t length) {
    GroupWriter writer(*this);
    if (length > 0) {
        ClearMatchTable();
        RecordPosition(source, length, 0);
        writer.Literal(source[0]);
    }
    int32_t p = 1;
    while (p < length) {
        int32_t bestLength = 0;
        int32_t bestPos = 0;
        // Only a match of three bytes or more is used, so a candidate is
        // worth a look only when its first three bytes are all equal (tested
        // at once), and none is when fewer than three bytes are left.
        if (p + 2 < length) {
            const int32_t* bucket = matchTable[BucketKey(source[p], source[p + 1])];
            const int32_t reach = std::min(kMaxMatch, length - p);
            const uint32_t head = FirstThree(source + p);
            // Empty entries (-1) and positions out of the window alike end
            // the newest-first bucket: one comparison for both.
            const int32_t oldest = std::max(0, p - (kWindowSize - 1));
            for (int32_t i = 0; i < kBucketDepth; ++i) {
                const int32_t candidate = bucket[i];
                if (candidate < oldest) break;
                if (FirstThree(source + candidate) != head) continue;
                int32_t n = 3;
                while (n < reach && source[candidate + n] == source[p + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestPos = candidate;
                    if (n == kMaxMatch) break;
                }
            }
        }
        if (bestLength >= 3) {
            writer.Reference(p - bestPos, bestLength);
            for (int32_t q = p; q < p + bestLength; ++q) RecordPosition(source, length, q);
            p += bestLength;
        } else {
            writer.Literal(source[p]);
            RecordPosition(source, length, p);
            ++p;
        }
    }
    writer.End();
    return outputLength;
}
