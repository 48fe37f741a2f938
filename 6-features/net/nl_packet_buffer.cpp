#include "net/nl_packet_buffer.h"

#include <cstring>

uint8_t* NlPacketBuffer::Room(size_t& size) {
    if (!bytes_) bytes_ = std::make_unique<uint8_t[]>(kCapacity);
    if (start_ > 0) {
        std::memmove(bytes_.get(), bytes_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    size = kCapacity - end_;
    return bytes_.get() + end_;
}

void NlPacketBuffer::Commit(size_t count) { end_ += count; }

NlPacketBuffer::Head NlPacketBuffer::Inspect(size_t& length) const {
    const size_t have = end_ - start_;
    if (have < kHeaderSize) return Head::kIncomplete;
    const uint8_t* p = bytes_.get() + start_;
    length = (static_cast<size_t>(p[2]) << 8) | p[3];
    if (p[0] != 'N' || p[1] != 'L' || length > kMaxPayload) return Head::kBroken;
    return have >= kHeaderSize + length ? Head::kComplete : Head::kIncomplete;
}

bool NlPacketBuffer::Ready() const {
    size_t length = 0;
    return Inspect(length) != Head::kIncomplete;
}

NlPacketBuffer::Take NlPacketBuffer::Next(uint8_t* out, size_t room, size_t& length) {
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
    if (length > 0) std::memcpy(out, payload, length);
    return Take::kPacket;
}
