/*
 * Builds, sends and checks session frames held in FrameBuffer arrays. Header fields are read and
 * written little-endian at fixed offsets behind the four-byte tag. Each payload setter fills the
 * bytes behind the header and then stores the length, and the request number depends on that
 * length. SendFrame stamps the tag and writes the frame as one packet. ReceiveFrame reads one
 * packet and hands it to AcceptFrame, which checks its size, tag and length and NUL-terminates the
 * payload.
 */
#include "net/packet_protocol.h"

#include <algorithm>
#include <cstring>

#include "files/le_bytes.h"

namespace {
constexpr uint8_t kTag[4] = {'T', 'N', 'D', 'R'};
}

PacketHeader ReadPacketHeader(const FrameBuffer& frame) {
    PacketHeader header;
    header.type = frame[4];
    header.length = lebytes::Load32(frame.data() + 5);
    header.toId = static_cast<int32_t>(lebytes::Load32(frame.data() + 9));
    header.fromId = static_cast<int32_t>(lebytes::Load32(frame.data() + 13));
    return header;
}

void WritePacketHeader(FrameBuffer& frame, const PacketHeader& header) {
    frame[4] = header.type;
    lebytes::Store32(frame.data() + 5, header.length);
    lebytes::Store32(frame.data() + 9, static_cast<uint32_t>(header.toId));
    lebytes::Store32(frame.data() + 13, static_cast<uint32_t>(header.fromId));
}

namespace {
void SetLength(FrameBuffer& frame, uint32_t length) { lebytes::Store32(frame.data() + 5, length); }
}  // namespace

void SetTextPayload(FrameBuffer& frame, const char* text) {
    const size_t length = text == nullptr ? 0 : strnlen(text, kFrameMaxPayload);
    if (length > 0) std::memcpy(FramePayload(frame), text, length);
    // At most 17 + 1024 = 1041, inside the buffer; "hi" fills bytes 17-18 and puts its NUL at 19.
    FramePayload(frame)[length] = 0;
    SetLength(frame, static_cast<uint32_t>(length));
}

void SetInt32Payload(FrameBuffer& frame, int32_t value) {
    lebytes::Store32(FramePayload(frame), static_cast<uint32_t>(value));
    SetLength(frame, 4);
}

int32_t FrameInt32(const FrameBuffer& frame) { return static_cast<int32_t>(lebytes::Load32(FramePayload(frame))); }

void SetPlayerName(PlayerRecord& record, const char* text) {
    // Limited to 127 so that the last name byte stays zero after the memset.
    const size_t length = text == nullptr ? 0 : strnlen(text, kPlayerNameSize - 1);
    std::memset(record.name, 0, sizeof record.name);
    if (length > 0) std::memcpy(record.name, text, length);
}

void EncodePlayerRecord(const PlayerRecord& record, uint8_t* bytes) {
    // Zeroing first makes the name's NUL, its unused tail and the 14 trailing bytes go out as
    // zero.
    std::memset(bytes, 0, kPlayerRecordSize);
    lebytes::Store32(bytes, static_cast<uint32_t>(record.socket));
    lebytes::Store32(bytes + 4, static_cast<uint32_t>(record.id));
    bytes[8] = record.hidden;
    bytes[9] = record.reserved;
    const size_t length = strnlen(record.name, kPlayerNameSize - 1);
    std::memcpy(bytes + 10, record.name, length);
}

PlayerRecord DecodePlayerRecord(const uint8_t* bytes) {
    PlayerRecord record;
    record.socket = static_cast<int32_t>(lebytes::Load32(bytes));
    record.id = static_cast<int32_t>(lebytes::Load32(bytes + 4));
    record.hidden = bytes[8];
    record.reserved = bytes[9];
    const uint8_t* name = bytes + 10;
    // The search covers only 127 bytes; the record's name starts zeroed, so name[127] stays its
    // NUL.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(name, 0, kPlayerNameSize - 1));
    const size_t length = nul == nullptr ? kPlayerNameSize - 1 : static_cast<size_t>(nul - name);
    std::memcpy(record.name, name, length);
    return record;
}

void SetPlayerPayload(FrameBuffer& frame, const PlayerRecord& record) {
    EncodePlayerRecord(record, FramePayload(frame));
    SetLength(frame, kPlayerRecordSize);
}

namespace {
// Where the request number lies, or 0 when the length leaves no room.
size_t RequestTagOffset(const FrameBuffer& frame) {
    const uint32_t length = ReadPacketHeader(frame).length;
    if (length > static_cast<uint32_t>(kFrameMaxPayload)) return 0;
    // The +1 skips the payload's NUL byte: with length 4, the number lies in bytes 22-23, and with
    // 1024 in bytes 1042-1043, the buffer's last two. A real offset is at least 18, so 0 can mean
    // none.
    return static_cast<size_t>(kFrameHeaderSize) + length + 1;
}
}  // namespace

// The offset comes from the stored length, so a payload setter must run before this.
void SetRequestTag(FrameBuffer& frame, uint16_t tag) {
    const size_t offset = RequestTagOffset(frame);
    if (offset == 0) return;
    frame[offset] = static_cast<uint8_t>(tag & 0xFF);
    frame[offset + 1] = static_cast<uint8_t>(tag >> 8);
}

uint16_t FrameRequestTag(const FrameBuffer& frame) {
    const size_t offset = RequestTagOffset(frame);
    if (offset == 0) return 0;
    return static_cast<uint16_t>(frame[offset] | (frame[offset + 1] << 8));
}

bool SendFrame(NLsocket socket, FrameBuffer& frame) {
    std::memcpy(frame.data(), kTag, sizeof kTag);
    const uint32_t length = ReadPacketHeader(frame).length;
    // More would read past the buffer.
    if (length > static_cast<uint32_t>(kFrameMaxPayload)) return false;
    const uint8_t* position = frame.data();
    // The header, the payload and the three trailer bytes: a 4-byte payload sends 24 bytes.
    NLint remaining = static_cast<NLint>(length) + kFrameMinSize;
    while (remaining != 0) {
        const NLint n = nlWrite(socket, position, remaining);
        if (n == NL_INVALID) return nlWrite(socket, position, remaining) == remaining;
        // A partial write advances the position, and the loop sends the rest.
        position += n;
        remaining -= n;
    }
    return true;
}

bool AcceptFrame(FrameBuffer& frame, int32_t size) {
    if (size < kFrameMinSize || size > kFrameBufferSize) return false;
    if (std::memcmp(frame.data(), kTag, sizeof kTag) != 0) return false;
    const uint32_t length = ReadPacketHeader(frame).length;
    // The packet must be exactly the frame: 24 bytes received need a length of 4.
    if (length > static_cast<uint32_t>(kFrameMaxPayload) || static_cast<uint32_t>(size) != length + kFrameMinSize) {
        return false;
    }
    // This overwrites only the first trailer byte, so the request number behind it is left as
    // received.
    FramePayload(frame)[length] = 0;
    return true;
}

FrameReceipt ReceiveFrame(NLsocket socket, FrameBuffer& frame) {
    const NLint n = nlRead(socket, frame.data(), kFrameBufferSize);
    if (n == NL_INVALID) {
        const NLenum error = nlGetError();
        // Only message end and disconnect end the connection; any other read error drops just this
        // packet.
        return error == NL_MESSAGE_END || error == NL_SOCK_DISCONNECT ? FrameReceipt::kLost : FrameReceipt::kDropped;
    }
    if (n == 0) return FrameReceipt::kNone;
    return AcceptFrame(frame, n) ? FrameReceipt::kAccepted : FrameReceipt::kDropped;
}
