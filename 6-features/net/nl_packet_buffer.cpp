/*
 * Allocates the buffer on first use and slides pending bytes to its front.
 */
#include "net/nl_packet_buffer.h"

void NlPacketBuffer::MakeRoom() {
    if (!bytes_) bytes_ = std::make_unique<uint8_t[]>(kCapacity);
    if (start_ > 0) {
        std::memmove(bytes_.get(), bytes_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
}
