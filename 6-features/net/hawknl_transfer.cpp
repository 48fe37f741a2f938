// Reading and writing: whole packets on packet sockets (reassembled from the
// stream as it arrives), bytes on plain ones.
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "net/hawknl_internal.h"
#include "net/short_copy.h"

namespace nlimpl {
namespace {
constexpr size_t kPacketHeaderSize = NlPacketBuffer::kHeaderSize;
static_assert(NlPacketBuffer::kMaxPayload == NL_MAX_PACKET_LENGTH);
// Packets up to kSmallPacket go out joined with their header in one buffer;
// up to kTinyPacket (session frames) that buffer is a small one, 64 bytes.
constexpr NLint kSmallPacket = 2048;
constexpr NLint kTinyPacket = 60;
}  // namespace

bool Fill(Socket& s, bool wait, bool& timedOut) {
    size_t room = 0;
    uint8_t* to = s.in.Room(room);
    if (room == 0) return true;
    for (;;) {
        const ssize_t got = recv(s.fd, to, room, wait ? 0 : MSG_DONTWAIT);
        if (got > 0) {
            s.in.Commit(static_cast<size_t>(got));
            return true;
        }
        if (got == 0) {
            s.endError = NL_MESSAGE_END;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            timedOut = wait;
            return false;
        }
        s.endError = TransferError(errno);
        return true;
    }
}

bool PacketReady(const Socket& s) { return s.in.Ready() || s.endError != NL_NO_ERROR; }

namespace {

NLint ReadPacket(Socket& s, uint8_t* buffer, NLint size) {
    for (;;) {
        size_t length = 0;
        switch (s.in.Next(buffer, static_cast<size_t>(size), length)) {
            case NlPacketBuffer::Take::kPacket:
                return static_cast<NLint>(length);
            case NlPacketBuffer::Take::kTooLarge:
                return Fail(NL_BUFFER_SIZE);
            case NlPacketBuffer::Take::kBroken:
                // No later byte can be framed: the connection is lost.
                if (s.endError == NL_NO_ERROR || s.endError == NL_MESSAGE_END) s.endError = NL_SOCK_DISCONNECT;
                return Fail(s.endError);
            case NlPacketBuffer::Take::kIncomplete:
                break;
        }
        if (s.endError != NL_NO_ERROR) return Fail(s.endError);
        bool timedOut = false;
        if (!Fill(s, s.blocking, timedOut)) return timedOut ? Fail(NL_TIMED_OUT) : 0;
    }
}

// A read on a socket of plain bytes, kept apart from the packets' path.
[[gnu::noinline]] NLint ReadStream(Socket& s, void* buffer, NLint size) {
    if (size == 0) return 0;
    for (;;) {
        const ssize_t got = recv(s.fd, buffer, static_cast<size_t>(size), s.blocking ? 0 : MSG_DONTWAIT);
        if (got > 0) return static_cast<NLint>(got);
        if (got == 0) return Fail(NL_MESSAGE_END);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return s.blocking ? Fail(NL_TIMED_OUT) : 0;
        return Fail(TransferError(errno));
    }
}

// One attempt at sending iov. One buffer goes out by send: the kernel's way
// in for sendmsg first copies and checks the message and its vector.
ssize_t SendOnce(int fd, iovec* iov, int count) {
    if (count == 1) return send(fd, iov->iov_base, iov->iov_len, MSG_NOSIGNAL | MSG_DONTWAIT);
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
    return sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The rest of SendAll once its first attempt gave `sent`, kept out of line:
// waiting for room, partial sends and failures are rare.
[[gnu::noinline]] bool FinishSend(Socket& s, iovec* iov, int count, ssize_t sent) {
    bool sentAny = false;
    for (;; sent = SendOnce(s.fd, iov, count)) {
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{s.fd, POLLOUT, 0};
                int ready;
                do {
                    ready = poll(&p, 1, s.writeStallMs);
                } while (ready < 0 && errno == EINTR);
                if (ready > 0) continue;
                s.cutOff = true;
                Disconnect(s);
                Fail(NL_SOCK_DISCONNECT);
                return false;
            }
            Fail(TransferError(errno));
            if (sentAny) {
                s.cutOff = true;
                Disconnect(s);
            }
            return false;
        }
        sentAny = sentAny || sent > 0;
        size_t left = static_cast<size_t>(sent);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count == 0) return true;
        iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
        iov->iov_len -= left;
    }
}

// Sends all of iov, waiting for room as long as the peer takes something
// within the socket's write stall time. On failure the connection is cut
// off when part of it went out or the peer stalled.
inline bool SendAll(Socket& s, iovec* iov, int count) {
    const ssize_t sent = SendOnce(s.fd, iov, count);
    if (count == 1 && sent == static_cast<ssize_t>(iov->iov_len)) [[likely]] return true;
    return FinishSend(s, iov, count, sent);
}

// A write on a socket of plain bytes, kept apart from the packets' path.
[[gnu::noinline]] NLint WriteStream(Socket& s, const void* buffer, NLint nbytes) {
    if (nbytes == 0) return 0;
    if (s.blocking) {
        iovec iov{const_cast<void*>(buffer), static_cast<size_t>(nbytes)};
        return SendAll(s, &iov, 1) ? nbytes : NL_INVALID;
    }
    for (;;) {
        const ssize_t sent = send(s.fd, buffer, static_cast<size_t>(nbytes), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<NLint>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return Fail(TransferError(errno));
    }
}

// A packet's header: 'N', 'L', the payload's length, big-endian. Stored as
// one word made in registers: byte by byte, the compiler loads "NL" from
// read-only data, a cache line of its own on every packet.
inline void PutHeader(uint8_t* to, NLint nbytes) {
    const uint32_t n = static_cast<uint32_t>(nbytes);
    const uint32_t word = std::endian::native == std::endian::little
                              ? uint32_t{'N'} | uint32_t{'L'} << 8 | (n >> 8 & 0xFF) << 16 | (n & 0xFF) << 24
                              : uint32_t{'N'} << 24 | uint32_t{'L'} << 16 | (n & 0xFFFF);
    std::memcpy(to, &word, sizeof word);
}

// A packet larger than a joined one: its header and payload go out gathered.
[[gnu::noinline]] NLint WriteLargePacket(Socket& s, const void* buffer, NLint nbytes) {
    if (nbytes > NL_MAX_PACKET_LENGTH) return Fail(NL_PACKET_SIZE);
    uint8_t header[kPacketHeaderSize];
    PutHeader(header, nbytes);
    iovec iov[2] = {{header, kPacketHeaderSize}, {const_cast<void*>(buffer), static_cast<size_t>(nbytes)}};
    return SendAll(s, iov, 2) ? nbytes : NL_INVALID;
}

// A packet of at most payloadRoom bytes joined with its header in one
// buffer, the cheapest single send. Only the header and the payload are
// written: clearing the whole buffer cost more than the copy.
template <size_t payloadRoom>
inline NLint WriteJoinedPacket(Socket& s, const void* buffer, NLint nbytes) {
    uint8_t joined[kPacketHeaderSize + payloadRoom];
    PutHeader(joined, nbytes);
    if constexpr (payloadRoom <= kShortCopyMax) {
        CopyShort(joined + kPacketHeaderSize, static_cast<const uint8_t*>(buffer), static_cast<size_t>(nbytes));
    } else if (nbytes > 0) {
        std::memcpy(joined + kPacketHeaderSize, buffer, static_cast<size_t>(nbytes));
    }
    iovec iov{joined, kPacketHeaderSize + static_cast<size_t>(nbytes)};
    return SendAll(s, &iov, 1) ? nbytes : NL_INVALID;
}

[[gnu::noinline]] NLint WriteMediumPacket(Socket& s, const void* buffer, NLint nbytes) {
    return WriteJoinedPacket<kSmallPacket>(s, buffer, nbytes);
}

// The socket for a transfer of nbytes at buffer on id; null with the error
// set when the arguments or the socket allow none.
inline Socket* TransferSocket(NLsocket id, const void* buffer, NLint nbytes) {
    if (buffer == nullptr && nbytes > 0) [[unlikely]] {
        Fail(NL_NULL_POINTER);
        return nullptr;
    }
    if (nbytes < 0) [[unlikely]] {
        Fail(NL_BUFFER_SIZE);
        return nullptr;
    }
    Socket* const s = Find(id);
    if (s && s->listening.load(std::memory_order_relaxed)) [[unlikely]] {
        Fail(NL_INVALID_TYPE);
        return nullptr;
    }
    return s;
}

}  // namespace
}  // namespace nlimpl

using namespace nlimpl;

NLint nlRead(NLsocket id, void* buffer, NLint nbytes) {
    Socket* const s = TransferSocket(id, buffer, nbytes);
    if (!s) [[unlikely]] return NL_INVALID;
    std::lock_guard<SocketLock> guard(s->readLock);
    if (!s->packets) [[unlikely]] return ReadStream(*s, buffer, nbytes);
    return ReadPacket(*s, static_cast<uint8_t*>(buffer), nbytes);
}

NLint nlWrite(NLsocket id, const void* buffer, NLint nbytes) {
    Socket* const s = TransferSocket(id, buffer, nbytes);
    if (!s) [[unlikely]] return NL_INVALID;
    std::lock_guard<SocketLock> guard(s->writeLock);
    if (s->cutOff) [[unlikely]] return Fail(NL_SOCK_DISCONNECT);
    if (!s->packets) [[unlikely]] return WriteStream(*s, buffer, nbytes);
    // Session frames are a few dozen bytes: their buffer stays small, so the
    // write touches no stack beyond the caller's.
    if (nbytes <= kTinyPacket) [[likely]] return WriteJoinedPacket<kTinyPacket>(*s, buffer, nbytes);
    if (nbytes > kSmallPacket) return WriteLargePacket(*s, buffer, nbytes);
    return WriteMediumPacket(*s, buffer, nbytes);
}
