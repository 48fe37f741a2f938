// What the parts of the socket layer share behind net/hawknl.h: the error of
// the calling thread, the socket records and the table that names them, and
// the packet receive step that both reads and polls take. Only the layer's
// own files (net/hawknl_*.cpp) include this.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/hawknl.h"
#include "net/nl_packet_buffer.h"
#include "net/socket_lock.h"

namespace nlimpl {

// ---- errors of the calling thread (hawknl_errors.cpp) ----

// Set the error; NL_INVALID or NL_FALSE for the caller to return.
NLint Fail(NLenum error);
NLboolean FailBool(NLenum error);
// NL_SYSTEM_ERROR, keeping errno for nlGetSystemError.
NLint FailSystem(int error);
// errno of a failed transfer as this layer's error.
NLenum TransferError(int error);

// ---- sockets and the table (hawknl_sockets.cpp) ----

struct Socket {
    int fd = -1;
    bool packets = false;
    bool blocking = false;
    std::atomic<bool> listening{false};
    // Set when the socket leaves the table.
    std::atomic<bool> closed{false};
    // Set when a write gave up halfway: the stream can no longer be framed.
    // Under writeLock.
    bool cutOff = false;
    std::atomic<int> writeStallMs{kNlWriteStallMs};
    SocketLock writeLock;
    SocketLock readLock;
    // Receive state of packet sockets, under readLock. endError, once set,
    // is reported after the complete packets that arrived before it.
    NlPacketBuffer in;
    NLenum endError = NL_NO_ERROR;

    ~Socket();
};
using SocketRef = std::shared_ptr<Socket>;

// The layer's state. Never destroyed: detached threads may still use it
// while the process exits.
struct Layer {
    std::mutex lock;
    int32_t initCount = 0;
    bool blockingIo = false;
    bool socketStats = false;
    uint32_t bindHost = 0;
    NLsocket nextSocket = 0;
    NLint nextGroup = 0;
    std::map<NLsocket, SocketRef> sockets;
    std::map<NLint, std::vector<NLsocket>> groups;
};
Layer& TheLayer();

// Stops every transfer on the socket at once; the descriptor itself closes
// when the last user lets go of the record.
void Disconnect(Socket& socket);

// The socket the calling thread looked up last. Plain data with nothing to
// set up, so reading it costs no check of whether the thread's copy exists;
// the reference that keeps the socket alive is held beside it
// (hawknl_sockets.cpp), which empties this when the thread ends.
struct LastLookup {
    NLsocket id = NL_INVALID;
    Socket* socket = nullptr;
};
extern thread_local constinit LastLookup tLastLookup;

// Find's table search, under the layer's lock; remembers what it finds.
Socket* FindInTable(NLsocket id);

// The socket behind id, valid for the rest of the calling function; null
// with the error set. Repeated calls on one socket, the common case, take no
// lock: ids are never given out twice, so the remembered socket is the one
// behind id until it is closed. Its closed flag may be read relaxed: the
// remembered socket is alive whatever it says, and a close that happened
// before this call (by this thread, or by one this thread has heard from
// since) is seen.
inline Socket* Find(NLsocket id) {
    const LastLookup& last = tLastLookup;
    if (last.socket && last.id == id && !last.socket->closed.load(std::memory_order_relaxed)) [[likely]] {
        return last.socket;
    }
    return FindInTable(id);
}

// ---- packet receiving (hawknl_transfer.cpp; callers hold readLock) ----

// One recv into the buffer's room. Returns false when it would have to wait
// (no wait asked, or the read timeout ran out: timedOut set).
bool Fill(Socket& s, bool wait, bool& timedOut);
// True when a read would return at once: a packet, a framing error, or the end.
bool PacketReady(const Socket& s);

// ---- addresses (hawknl_address.cpp) ----

sockaddr_in ToSockaddr(const NLaddress& address);

}  // namespace nlimpl
