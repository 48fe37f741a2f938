// The frames the members of a network session exchange: a 17-byte header
// tagged "TNDR" and a payload, built and received in 1044-byte buffers and
// carried as one packet of the socket layer each.
//
// Header (little-endian, packed): bytes 0-3 tag "TNDR", 4 type, 5-8 payload
// length (unsigned), 9-12 addressee id, 13-16 sender id. A frame goes out as
// length + 20 bytes: the header, the payload and the three buffer bytes
// behind it (for a text, the first is its NUL). Player ids count up from
// 101; 0 is the host, -1 every player.
#pragma once

#include <array>
#include <cstdint>

#include "net/hawknl.h"

constexpr int32_t kFrameHeaderSize = 17;
constexpr int32_t kFrameBufferSize = 1044;
constexpr int32_t kFrameTrailerSize = 3;
constexpr int32_t kFrameMaxPayload = kFrameBufferSize - kFrameHeaderSize - kFrameTrailerSize;  // 1024
constexpr int32_t kFrameMinSize = kFrameHeaderSize + kFrameTrailerSize;                         // 20

constexpr int32_t kHostPlayerId = 0;
constexpr int32_t kEveryPlayerId = -1;
constexpr int32_t kFirstPlayerId = 101;

using FrameBuffer = std::array<uint8_t, kFrameBufferSize>;

// Requests carry toId 0 and the requester's id in fromId; replies the
// requester's id in toId and 0 in fromId.
enum PacketType : uint8_t {
    kPacketCreatePlayer = 1,  // player record; answered by kPacketPlayerId
    kPacketPlayerId = 2,      // the new id in toId, no payload
    kPacketText = 3,          // text with its NUL; toId -1 reaches every player
    kPacketLeave = 4,         // fromId leaves, no payload, no answer
    kPacketPlayerCount = 101, // reply: unsigned 32-bit count of visible players
    kPacketPlayerIdAt = 102,  // request: signed 32-bit index; reply: id, 0 = none
    kPacketPlayerName = 103,  // request: signed 32-bit id; reply: name with its NUL
    kPacketJoin = 104,        // reply: unsigned 32-bit 1
};

// Header fields behind the tag.
struct PacketHeader {
    uint8_t type = 0;
    uint32_t length = 0;
    int32_t toId = 0;
    int32_t fromId = 0;
};
PacketHeader ReadPacketHeader(const FrameBuffer& frame);
void WritePacketHeader(FrameBuffer& frame, const PacketHeader& header);

inline uint8_t* FramePayload(FrameBuffer& frame) { return frame.data() + kFrameHeaderSize; }
inline const uint8_t* FramePayload(const FrameBuffer& frame) { return frame.data() + kFrameHeaderSize; }

// A text payload: at most kFrameMaxPayload characters (longer texts are cut),
// NUL behind, length set to the character count.
void SetTextPayload(FrameBuffer& frame, const char* text);
// The text of a received frame (ReceiveFrame ends it with a NUL).
inline const char* FrameText(const FrameBuffer& frame) {
    return reinterpret_cast<const char*>(FramePayload(frame));
}
// A 32-bit payload; length set to 4.
void SetInt32Payload(FrameBuffer& frame, int32_t value);
int32_t FrameInt32(const FrameBuffer& frame);

// The player record of a create-player frame (152 bytes): socket, id,
// hidden flag, reserved byte, a NUL-terminated name of at most 127
// characters, then 14 bytes that carry nothing on the wire.
constexpr int32_t kPlayerRecordSize = 152;
constexpr int32_t kPlayerNameSize = 128;
struct PlayerRecord {
    int32_t socket = -1;
    int32_t id = -1;
    uint8_t hidden = 0;
    uint8_t reserved = 0;
    char name[kPlayerNameSize] = {};
};
// Sets name from text, cut to 127 characters.
void SetPlayerName(PlayerRecord& record, const char* text);
void EncodePlayerRecord(const PlayerRecord& record, uint8_t* bytes);
// The name is taken up to its NUL and at most 127 characters.
PlayerRecord DecodePlayerRecord(const uint8_t* bytes);
// A create-player payload; length set to kPlayerRecordSize.
void SetPlayerPayload(FrameBuffer& frame, const PlayerRecord& record);

// A request number, in the last two of the three bytes behind the payload
// (little-endian; set it after the length). Our host's answer carries the
// number of the request it answers, so that a requester tells its answer
// from a late one. Requests are numbered from 1; an answer numbered
// kUnnumbered comes from a host that leaves those bytes zero.
constexpr uint16_t kUnnumbered = 0;
void SetRequestTag(FrameBuffer& frame, uint16_t tag);
// Moves last on to the next request number (skipping kUnnumbered) and returns it.
inline uint16_t NextRequestTag(uint16_t& last) {
    if (++last == kUnnumbered) ++last;
    return last;
}
uint16_t FrameRequestTag(const FrameBuffer& frame);
// Whether an answer numbered answerTag may answer request requestTag: its
// own number, or none at all.
inline bool AnswersRequest(uint16_t answerTag, uint16_t requestTag) {
    return answerTag == requestTag || answerTag == kUnnumbered;
}

// Writes the frame as one packet: puts the tag in last, then sends length +
// 20 bytes; when the write fails it is tried once more. A length over
// kFrameMaxPayload is refused and nothing is sent. True when the frame went
// out (on the first or the second try). Threads may send on one socket at
// once: their frames never interleave.
bool SendFrame(NLsocket socket, FrameBuffer& frame);

enum class FrameReceipt : uint8_t {
    kAccepted,  // a frame, with a NUL written behind its payload
    kNone,      // nothing complete has arrived
    kDropped,   // a packet arrived but is no frame: short, wrong tag, length over
                // kFrameMaxPayload or not matching the bytes received, too large
    kLost,      // the connection ended or failed
};
// Reads one packet into frame and tests it.
FrameReceipt ReceiveFrame(NLsocket socket, FrameBuffer& frame);
// The test alone, for a packet of size bytes in frame; writes the NUL.
bool AcceptFrame(FrameBuffer& frame, int32_t size);
