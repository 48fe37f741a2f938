// The input is a received byte stream (after a first byte that picks how it
// is cut into arrivals). It is reassembled into packets and each packet is
// tested as a session frame; both must agree with a plain parse of the
// whole stream, whatever the cuts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/nl_packet_buffer.h"
#include "net/packet_protocol.h"

namespace {

struct Packet {
    std::vector<uint8_t> payload;
};

// Packets of the whole stream, up to an unframeable header or the end.
std::vector<Packet> ParseWhole(const uint8_t* data, size_t size, bool& broken) {
    std::vector<Packet> packets;
    broken = false;
    size_t at = 0;
    while (size - at >= 4) {
        const size_t length = static_cast<size_t>(data[at + 2]) * 256 + data[at + 3];
        if (data[at] != 'N' || data[at + 1] != 'L' || length > 16384) {
            broken = true;
            break;
        }
        if (size - at - 4 < length) break;
        packets.push_back({std::vector<uint8_t>(data + at + 4, data + at + 4 + length)});
        at += 4 + length;
    }
    return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t cut = data[0] * 2654435761u + 1;
    ++data;
    --size;
    bool broken = false;
    const std::vector<Packet> expected = ParseWhole(data, size, broken);

    NlPacketBuffer buffer;
    size_t fed = 0;
    size_t seen = 0;
    bool sawBroken = false;
    FrameBuffer frame;
    while (!sawBroken) {
        for (;;) {
            size_t length = 0;
            const NlPacketBuffer::Take take = buffer.Next(frame.data(), frame.size(), length);
            if (take == NlPacketBuffer::Take::kIncomplete) break;
            if (take == NlPacketBuffer::Take::kBroken) {
                sawBroken = true;
                break;
            }
            if (seen >= expected.size() || expected[seen].payload.size() != length) abort();
            const std::vector<uint8_t>& want = expected[seen++].payload;
            if (take == NlPacketBuffer::Take::kTooLarge) {
                if (length <= frame.size()) abort();
                continue;
            }
            if (length > frame.size() || (length > 0 && std::memcmp(frame.data(), want.data(), length) != 0)) abort();
            // The frame test, against its rule written out.
            uint32_t declared = 0;
            if (length >= 9) {
                declared = want[5] | (want[6] << 8) | (want[7] << 16) | (static_cast<uint32_t>(want[8]) << 24);
            }
            const bool sound = length >= 20 && std::memcmp(want.data(), "TNDR", 4) == 0 && declared <= 1024 &&
                               length == declared + 20;
            if (AcceptFrame(frame, static_cast<int32_t>(length)) != sound) abort();
            if (sound && frame[17 + declared] != 0) abort();
        }
        if (sawBroken || fed == size) break;
        size_t room = 0;
        uint8_t* to = buffer.Room(room);
        if (room == 0) abort();
        cut = cut * 1103515245u + 12345u;
        size_t chunk = 1 + (cut >> 16) % 3000;
        if (chunk > room) chunk = room;
        if (chunk > size - fed) chunk = size - fed;
        std::memcpy(to, data + fed, chunk);
        buffer.Commit(chunk);
        fed += chunk;
    }
    if (seen != expected.size() || sawBroken != broken) abort();
    return 0;
}
