// Reassembly of the socket layer's packets ('N', 'L', 16-bit big-endian
// payload length, payload) from the bytes of a TCP stream as they arrive.
// Holds at most one largest packet and some slack, so however fast a peer
// sends, the rest waits in the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
    void Commit(size_t count);

    // The next packet, copied into out (room bytes); length is its payload's.
    // kBroken empties the buffer.
    Take Next(uint8_t* out, size_t room, size_t& length);
    // True when Next would not answer kIncomplete.
    bool Ready() const;
    void Clear() { start_ = end_ = 0; }

private:
    enum class Head { kIncomplete, kComplete, kBroken };
    Head Inspect(size_t& length) const;

    std::unique_ptr<uint8_t[]> bytes_;  // made at the first receive
    size_t start_ = 0;
    size_t end_ = 0;
};
