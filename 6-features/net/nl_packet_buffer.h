// Reassembly of the socket layer's packets ('N', 'L', 16-bit big-endian
// payload length, payload) from the bytes of a TCP stream as they arrive.
// Holds at most one largest packet and some slack, so however fast a peer
// sends, the rest waits in the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "net/short_copy.h"

class NlPacketBuffer {
public:
    static constexpr size_t kHeaderSize = 4;
    static constexpr size_t kMaxPayload = 16384;
    static constexpr size_t kCapacity = kHeaderSize + kMaxPayload + 4096;

    enum class Take {
        kPacket,      // copied out and consumed
        kIncomplete,  // more bytes needed
        kTooLarge,    // larger than the caller's room: consumed and dropped
        kBroken,      // wrong magic or length over kMaxPayload: the stream cannot be framed
    };

    // Where the next received bytes go, and how many fit; never 0 while no
    // packet is complete. Moves pending bytes to the front first.
    uint8_t* Room(size_t& size);
    void Commit(size_t count) { end_ += count; }

    // The next packet, copied into out (room bytes); length is its payload's.
    // kBroken empties the buffer.
    Take Next(uint8_t* out, size_t room, size_t& length);
    // True when Next would not answer kIncomplete.
    bool Ready() const;
    void Clear() { start_ = end_ = 0; }

private:
    enum class Head { kIncomplete, kComplete, kBroken };
    Head Inspect(size_t& length) const;
    // Room's rare part: the first allocation, or pending bytes to move.
    void MakeRoom();

    std::unique_ptr<uint8_t[]> bytes_;  // made at the first receive
    size_t start_ = 0;
    size_t end_ = 0;
};

// Inline: a socket read goes through these for every packet.

inline uint8_t* NlPacketBuffer::Room(size_t& size) {
    if (start_ > 0 || !bytes_) [[unlikely]] MakeRoom();
    size = kCapacity - end_;
    return bytes_.get() + end_;
}

inline NlPacketBuffer::Head NlPacketBuffer::Inspect(size_t& length) const {
    const size_t have = end_ - start_;
    if (have < kHeaderSize) return Head::kIncomplete;
    const uint8_t* p = bytes_.get() + start_;
    length = (static_cast<size_t>(p[2]) << 8) | p[3];
    if (p[0] != 'N' || p[1] != 'L' || length > kMaxPayload) return Head::kBroken;
    return have >= kHeaderSize + length ? Head::kComplete : Head::kIncomplete;
}

inline bool NlPacketBuffer::Ready() const {
    size_t length = 0;
    return Inspect(length) != Head::kIncomplete;
}

inline NlPacketBuffer::Take NlPacketBuffer::Next(uint8_t* out, size_t room, size_t& length) {
    length = 0;
    switch (Inspect(length)) {
        case Head::kIncomplete:
            return Take::kIncomplete;
        case Head::kBroken:
            Clear();
            return Take::kBroken;
        case Head::kComplete:
            break;
    }
    const uint8_t* payload = bytes_.get() + start_ + kHeaderSize;
    start_ += kHeaderSize + length;
    if (start_ == end_) start_ = end_ = 0;
    if (length > room) return Take::kTooLarge;
    CopyPiece(out, payload, length);
    return Take::kPacket;
}
