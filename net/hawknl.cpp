/*
 * Implements a socket layer over IPv4 TCP in which callers hold integer ids for stream or packet
 * sockets, and packet sockets frame each payload with a short length header. One Layer, created
 * once and guarded by one mutex, maps ids to shared Socket records and group ids to member lists,
 * and holds the switches. nlInit must come before sockets or groups work, and its calls nest. Find
 * gives each thread a lock-free repeat lookup, kept correct by a generation counter that every
 * close and shutdown advances. Errors are kept per thread, and threads and mutexes wrap
 * std::thread and std::mutex.
 */
#include "net/hawknl.h"

#include "net/nl_packet_buffer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPacketHeaderSize = NlPacketBuffer::kHeaderSize;
// Sending takes its header size from the receive buffer, and the buffer's payload limit must equal
// the public maximum, so both ends frame packets alike.
static_assert(NlPacketBuffer::kMaxPayload == NL_MAX_PACKET_LENGTH);
// Packets up to this many bytes are copied behind the header on the stack and sent in one piece;
// larger ones go out as two iovecs.
constexpr NLint kSmallPacket = 2048;

// Error state is per thread: nlGetError and nlGetSystemError see only the failures of the calling
// thread's own calls.
thread_local NLenum tError = NL_NO_ERROR;
thread_local int tSystemError = 0;

// Records the error and returns NL_INVALID, so callers can write return Fail(...).
NLint Fail(NLenum error) {
    tError = error;
    return NL_INVALID;
}
NLboolean FailBool(NLenum error) {
    tError = error;
    return NL_FALSE;
}
// Keeps the errno for nlGetSystemError and reports NL_SYSTEM_ERROR.
NLint FailSystem(int error) {
    tSystemError = error;
    return Fail(NL_SYSTEM_ERROR);
}

// errno of a failed transfer as this layer's error.
NLenum TransferError(int error) {
    // Errors meaning the peer or the network path is gone become NL_SOCK_DISCONNECT; any other
    // errno is kept for nlGetSystemError.
    switch (error) {
        case ECONNRESET: case EPIPE: case ENOTCONN: case ETIMEDOUT: case ECONNABORTED:
        case EHOSTUNREACH: case ENETUNREACH: case ENETDOWN: case ENETRESET: case ESHUTDOWN:
            return NL_SOCK_DISCONNECT;
        default:
            tSystemError = error;
            return NL_SYSTEM_ERROR;
    }
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll (0 when passed).
int MsLeft(Clock::time_point deadline) {
    // Rounds down to whole milliseconds, so a deadline 0.9 ms away gives 0 and poll returns at
    // once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// One connection or listener, shared through SocketRef. packets selects length framing, and
// blocking is fixed at creation. readLock and writeLock let one reader and one writer work at the
// same time while others of the same kind wait.
struct Socket {
    // Stays -1 until socket or accept4 succeeds; only the destructor closes it.
    int fd = -1;
    bool packets = false;
    bool blocking = false;
    // Set by nlListen and read by other calls without any lock, hence atomic.
    std::atomic<bool> listening{false};
    std::mutex writeLock;
    std::mutex readLock;
    // Receive state of packet sockets, under readLock. endError, once set,
    // is reported after the complete packets that arrived before it.
    NlPacketBuffer in;
    NLenum endError = NL_NO_ERROR;
    // Set when a write gave up halfway: the stream can no longer be framed.
    std::atomic<bool> cutOff{false};
    // Longest wait in milliseconds for the peer to take more bytes in SendAll; nlSetWriteTimeout
    // sets it to at least 1.
    std::atomic<int> writeStallMs{kNlWriteStallMs};

    // Runs when the last reference goes, which may be in another thread's remembered lookup or an
    // nlPollGroup in progress rather than in nlClose.
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};
using SocketRef = std::shared_ptr<Socket>;

// The layer's state. Never destroyed: detached threads may still use it
// while the process exits.
struct Layer {
    // Guards every field below, including both maps.
    std::mutex lock;
    // Count of nlInit calls not yet matched by nlShutdown; at zero, socket and group calls fail
    // with NL_NO_NETWORK.
    int32_t initCount = 0;
    bool blockingIo = false;
    bool socketStats = false;
    // Host, in host byte order, that nlOpen binds new sockets to; starts at INADDR_ANY and is
    // changed by nlSetLocalAddr.
    uint32_t bindHost = 0;
    // Grows by one per registered socket and is not reset by nlShutdown.
    NLsocket nextSocket = 0;
    NLint nextGroup = 0;
    // The map holds one reference per socket; remembered lookups and nlPollGroup may hold more.
    std::map<NLsocket, SocketRef> sockets;
    // Members are ids, not references; CloseLocked removes a closed id from every group.
    std::map<NLint, std::vector<NLsocket>> groups;
};
Layer& TheLayer() {
    // The function-local static is initialised once, thread-safely, on the first call.
    static Layer* const layer = new Layer;
    return *layer;
}

// Stops every transfer on the socket at once; the descriptor itself closes
// when the last user lets go of the record.
void Disconnect(Socket& socket) { shutdown(socket.fd, SHUT_RDWR); }

// Every close and shutdown moves this on, so that the lookup each thread
// remembers is trusted only while no socket has gone away since. 32 bits:
// the old ARM cores have no 64-bit atomics, and a wrap could at worst hand
// back a socket that was closed, whose calls then fail as on a lost one.
std::atomic<uint32_t> gTableGeneration{0};

// A thread's last successful Find: the id, the table generation it was taken under, and a
// reference that keeps the Socket alive.
struct RememberedLookup {
    NLsocket id = NL_INVALID;
    uint32_t generation = 0;
    SocketRef socket;
};
thread_local RememberedLookup tLastLookup;

// The socket behind id, valid for the rest of the calling function (the
// thread's remembered lookup keeps it alive); null with the error set.
// Repeated calls on one socket, the common case, take no lock.
Socket* Find(NLsocket id) {
    RememberedLookup& last = tLastLookup;
    const uint32_t generation = gTableGeneration.load(std::memory_order_acquire);
    // Fast path: same id and no close or shutdown since, and the held reference keeps the object
    // alive.
    if (last.socket && last.id == id && last.generation == generation) return last.socket.get();
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    // The old reference goes first, so a failed lookup keeps no closed socket alive.
    last.socket.reset();
    if (layer.initCount == 0) {
        Fail(NL_NO_NETWORK);
        return nullptr;
    }
    const auto it = layer.sockets.find(id);
    if (it == layer.sockets.end()) {
        Fail(NL_INVALID_SOCKET);
        return nullptr;
    }
    last.id = id;
    // Reloaded under the lock: every generation bump happens while this lock is held, so the value
    // matches the map just searched.
    last.generation = gTableGeneration.load(std::memory_order_acquire);
    last.socket = it->second;
    return last.socket.get();
}

// With no nlInit in force the socket is dropped on return, and its destructor closes the
// descriptor.
NLsocket Register(SocketRef socket) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return Fail(NL_NO_NETWORK);
    const NLsocket id = layer.nextSocket++;
    layer.sockets.emplace(id, std::move(socket));
    return id;
}

void SetNoDelay(int fd) {
    const int on = 1;
    // Turns off Nagle's algorithm so small framed packets leave at once; a failure here is
    // ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// NLaddress keeps host and port in host byte order; they are turned into network order here.
sockaddr_in ToSockaddr(const NLaddress& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address.host);
    sa.sin_port = htons(address.port);
    return sa;
}

// ---- packet receiving (callers hold readLock) ----

// One recv into the buffer's room. Returns false when it would have to wait
// (no wait asked, or the read timeout ran out: timedOut set).
bool Fill(Socket& s, bool wait, bool& timedOut) {
    size_t room = 0;
    uint8_t* to = s.in.Room(room);
    if (room == 0) return true;
    for (;;) {
        // With wait set, a blocking recv waits up to the SO_RCVTIMEO time that nlSetReadTimeout
        // sets, then fails with EAGAIN.
        const ssize_t got = recv(s.fd, to, room, wait ? 0 : MSG_DONTWAIT);
        if (got > 0) {
            s.in.Commit(static_cast<size_t>(got));
            return true;
        }
        // An orderly close by the peer is recorded rather than returned, so complete packets
        // already buffered are still delivered first.
        if (got == 0) {
            s.endError = NL_MESSAGE_END;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            timedOut = wait;
            return false;
        }
        // Other errors are recorded for the same reason and reported once the buffer holds no
        // complete packet.
        s.endError = TransferError(errno);
        return true;
    }
}

// True when a read would return at once: a packet, a framing error, or the end.
bool PacketReady(const Socket& s) { return s.in.Ready() || s.endError != NL_NO_ERROR; }

// Returns the length of one whole packet, 0 when none is complete and the socket does not block,
// or NL_INVALID with the error set. It takes from the buffer and refills it with one recv at a
// time.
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
        // A recorded end or error is reported only when no complete packet is left, and it is
        // reported again on every later call.
        if (s.endError != NL_NO_ERROR) return Fail(s.endError);
        bool timedOut = false;
        // A non-blocking socket with nothing to read returns 0; a blocking one whose read timeout
        // ran out fails with NL_TIMED_OUT.
        if (!Fill(s, s.blocking, timedOut)) return timedOut ? Fail(NL_TIMED_OUT) : 0;
    }
}

// Returns what one recv gives, up to size bytes. A return of 0 means nothing is there yet on a
// non-blocking socket; the end of the stream is NL_MESSAGE_END instead.
NLint ReadStream(Socket& s, void* buffer, NLint size) {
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

// ---- sending (callers hold writeLock) ----

// Sends all of iov, waiting for room as long as the peer takes something
// within the socket's write stall time. On failure the connection is cut
// off when part of it went out or the peer stalled.
bool SendAll(Socket& s, iovec* iov, int count) {
    // Each send uses MSG_DONTWAIT even on blocking sockets, and waiting happens in poll, so each
    // stall is bounded by writeStallMs. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    bool sentAny = false;
    while (count > 0) {
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
        const ssize_t sent = sendmsg(s.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{s.fd, POLLOUT, 0};
                int ready;
                do {
                    ready = poll(&p, 1, s.writeStallMs);
                } while (ready < 0 && errno == EINTR);
                // Room appeared, so the send is retried. A poll time-out or failure cuts the
                // connection whether or not bytes went out.
                if (ready > 0) continue;
                s.cutOff = true;
                Disconnect(s);
                Fail(NL_SOCK_DISCONNECT);
                return false;
            }
            Fail(TransferError(errno));
            // An error before any byte left keeps the stream framed, so the socket stays usable.
            if (sentAny) {
                s.cutOff = true;
                Disconnect(s);
            }
            return false;
        }
        sentAny = sentAny || sent > 0;
        // Skips every iovec the send fully covered, then moves into the first partly sent one.
        // Example: iovecs of 4 and 100 bytes with sent = 50 leave the second at offset 46 with 54
        // bytes.
        size_t left = static_cast<size_t>(sent);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

// Caller holds layer.lock. Shuts the socket down, removes it from the map and from every group,
// and bumps the generation so that other threads' remembered lookups are refreshed.
void CloseLocked(Layer& layer, NLsocket id) {
    const auto it = layer.sockets.find(id);
    if (it == layer.sockets.end()) return;
    Disconnect(*it->second);
    layer.sockets.erase(it);
    gTableGeneration.fetch_add(1, std::memory_order_acq_rel);
    for (auto& [group, members] : layer.groups) {
        std::erase(members, id);
    }
}

bool ParseDottedQuad(const char* text, uint32_t& host, NLushort& port, bool& hasPort) {
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.') return false;
        if (*text < '0' || *text > '9') return false;
        uint32_t byte = 0;
        int digits = 0;
        while (*text >= '0' && *text <= '9') {
            byte = byte * 10 + static_cast<uint32_t>(*text++ - '0');
            if (++digits > 3 || byte > 255) return false;
        }
        // Parts are shifted in from the left, so the result is in host byte order.
        value = (value << 8) | byte;
    }
    hasPort = false;
    if (*text == ':') {
        ++text;
        uint32_t p = 0;
        int digits = 0;
        while (*text >= '0' && *text <= '9') {
            p = p * 10 + static_cast<uint32_t>(*text++ - '0');
            if (++digits > 5 || p > 65535) return false;
        }
        if (digits == 0) return false;
        port = static_cast<NLushort>(p);
        hasPort = true;
    }
    if (*text != '\0') return false;
    host = value;
    return true;
}

bool ParsePort(const std::string& text, NLushort& port) {
    // One to five digits only, with no sign or spaces; a value above 65535 such as "70000" fails.
    if (text.empty() || text.size() > 5) return false;
    uint32_t p = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        p = p * 10 + static_cast<uint32_t>(c - '0');
    }
    if (p > 65535) return false;
    port = static_cast<NLushort>(p);
    return true;
}

// Threads the caller will join, with the value their function returns.
struct JoinableThread {
    std::thread thread;
    // Shared with the thread's lambda, so the return value outlives whichever side finishes first.
    std::shared_ptr<void*> result;
};
// Guards gThreads and gNextThread.
std::mutex gThreadsLock;
std::map<NLthreadID, JoinableThread> gThreads;
// Ids start at 1 and are taken by detached threads too, though only joinable ones are stored.
NLthreadID gNextThread = 1;

}  // namespace

// nlMutexInit allocates this record behind an NLmutex, and nlMutexDestroy deletes it.
struct NLmutexRecord {
    std::mutex mutex;
};

// ---- initialisation and switches ----

NLboolean nlInit() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    // Calls nest: each nlInit needs its own nlShutdown, and only the last of them closes the
    // sockets.
    ++layer.initCount;
    return NL_TRUE;
}

void nlShutdown() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    // Shutdowns beyond the number of inits are ignored.
    if (layer.initCount == 0) return;
    if (--layer.initCount > 0) return;
    // shutdown stops transfers in progress on every socket, and clearing the map drops the layer's
    // references.
    for (auto& [id, socket] : layer.sockets) Disconnect(*socket);
    layer.sockets.clear();
    gTableGeneration.fetch_add(1, std::memory_order_acq_rel);
    // Only this thread's cache can be cleared here; other threads drop theirs on their next Find,
    // when the generation no longer matches.
    tLastLookup.socket.reset();
    layer.groups.clear();
}

NLboolean nlSelectNetwork(NLenum network) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    // Only NL_IP is accepted, and accepting it changes no state.
    return network == NL_IP ? NL_TRUE : FailBool(NL_INVALID_ENUM);
}

namespace {
NLboolean SetSwitch(NLenum name, bool on) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    switch (name) {
        // Takes effect on sockets opened afterwards; existing sockets keep the blocking mode they
        // were created with, and accepted ones inherit it from their listener.
        case NL_BLOCKING_IO: layer.blockingIo = on; return NL_TRUE;
        case NL_SOCKET_STATS: layer.socketStats = on; return NL_TRUE;
        default: return FailBool(NL_INVALID_ENUM);
    }
}
}  // namespace

NLboolean nlEnable(NLenum name) { return SetSwitch(name, true); }
NLboolean nlDisable(NLenum name) { return SetSwitch(name, false); }

NLboolean nlGetBoolean(NLenum name) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    switch (name) {
        case NL_BLOCKING_IO: return layer.blockingIo ? NL_TRUE : NL_FALSE;
        case NL_SOCKET_STATS: return layer.socketStats ? NL_TRUE : NL_FALSE;
        default: return FailBool(NL_INVALID_ENUM);
    }
}

// ---- sockets ----

NLsocket nlOpen(NLushort port, NLenum type) {
    // Both types are TCP; NL_RELIABLE_PACKETS adds framing and TCP_NODELAY.
    if (type != NL_RELIABLE && type != NL_RELIABLE_PACKETS) return Fail(NL_INVALID_TYPE);
    // Read under the layer lock and used after it is released, so a switch changed meanwhile does
    // not affect this socket.
    bool blocking;
    uint32_t bindHost;
    {
        Layer& layer = TheLayer();
        std::lock_guard<std::mutex> guard(layer.lock);
        if (layer.initCount == 0) return Fail(NL_NO_NETWORK);
        blocking = layer.blockingIo;
        bindHost = layer.bindHost;
    }
    auto socket = std::make_shared<Socket>();
    socket->packets = type == NL_RELIABLE_PACKETS;
    socket->blocking = blocking;
    socket->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (socket->fd < 0) {
        // Running out of descriptors or buffers reports NL_OUT_OF_MEMORY.
        return (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ? Fail(NL_OUT_OF_MEMORY)
                                                                                           : FailSystem(errno);
    }
    const int on = 1;
    // SO_REUSEADDR lets a port be bound again while earlier connections on it linger in TIME_WAIT.
    setsockopt(socket->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (socket->packets) SetNoDelay(socket->fd);
    NLaddress local;
    local.host = bindHost;
    local.port = port;
    const sockaddr_in sa = ToSockaddr(local);
    // Port 0 lets the system choose. On a failed bind the Socket is dropped on return, and its
    // destructor closes the descriptor.
    if (bind(socket->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return errno == EADDRINUSE || errno == EACCES ? Fail(NL_INVALID_PORT) : FailSystem(errno);
    }
    return Register(std::move(socket));
}

NLboolean nlListen(NLsocket id) {
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    // SOMAXCONN asks for the largest backlog the system allows.
    if (listen(s->fd, SOMAXCONN) != 0) {
        FailSystem(errno);
        return NL_FALSE;
    }
    // Once marked, read, write and connect refuse the socket with NL_INVALID_TYPE, and
    // nlAcceptConnection accepts on it.
    s->listening = true;
    return NL_TRUE;
}

NLsocket nlAcceptConnection(NLsocket id) {
    Socket* const s = Find(id);
    if (!s) return NL_INVALID;
    if (!s->listening) return Fail(NL_NOT_LISTEN);
    for (;;) {
        // The new socket inherits the listener's framing and blocking mode.
        const int fd = accept4(s->fd, nullptr, nullptr, SOCK_CLOEXEC | (s->blocking ? 0 : SOCK_NONBLOCK));
        if (fd >= 0) {
            auto socket = std::make_shared<Socket>();
            socket->fd = fd;
            socket->packets = s->packets;
            socket->blocking = s->blocking;
            if (socket->packets) SetNoDelay(fd);
            return Register(std::move(socket));
        }
        switch (errno) {
            case EINTR:
                continue;
            case EAGAIN: case ECONNABORTED: case EPROTO:
                // A blocking listener retries after an aborted or protocol-failed connection;
                // EAGAIN, or any of these on a non-blocking listener, gives NL_NO_PENDING.
                if (s->blocking && errno != EAGAIN) continue;
                return Fail(NL_NO_PENDING);
            // Running out of descriptors passes; the listener is still sound.
            case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
                return Fail(NL_OUT_OF_MEMORY);
            case EINVAL:  // shut down by nlClose
                return Fail(NL_NOT_LISTEN);
            default:
                return FailSystem(errno);
        }
    }
}

NLboolean nlConnect(NLsocket id, const NLaddress* address) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    if (!address->valid) return FailBool(NL_BAD_ADDR);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    if (s->listening) return FailBool(NL_INVALID_TYPE);
    // Connect without blocking and wait here, so that the wait is bounded.
    const int flags = fcntl(s->fd, F_GETFL);
    // O_NONBLOCK is set only for blocking sockets and removed again below; non-blocking sockets
    // already carry it.
    if (s->blocking) fcntl(s->fd, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in sa = ToSockaddr(*address);
    int error = 0;
    if (connect(s->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        error = errno;
        // After EINTR the connect also goes on in the background, so both cases wait for
        // writability up to kNlConnectTimeoutMs.
        if (error == EINPROGRESS || error == EINTR) {
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kNlConnectTimeoutMs);
            pollfd p{s->fd, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&p, 1, MsLeft(deadline));
            } while (ready < 0 && errno == EINTR);
            // poll returning 0 means the deadline passed.
            if (ready == 0) {
                error = ETIMEDOUT;
            } else {
                socklen_t size = sizeof error;
                // Writability only says the attempt finished; SO_ERROR tells whether it succeeded.
                if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            }
        }
    }
    if (s->blocking) fcntl(s->fd, F_SETFL, flags);
    if (error == 0) return NL_TRUE;
    // ECONNREFUSED and ETIMEDOUT get their own codes; any other errno becomes NL_SYSTEM_ERROR.
    if (error == ECONNREFUSED) return FailBool(NL_CON_REFUSED);
    if (error == ETIMEDOUT) return FailBool(NL_TIMED_OUT);
    FailSystem(error);
    return NL_FALSE;
}

NLint nlRead(NLsocket id, void* buffer, NLint nbytes) {
    // A null buffer is allowed when nbytes is 0.
    if (buffer == nullptr && nbytes > 0) return Fail(NL_NULL_POINTER);
    if (nbytes < 0) return Fail(NL_BUFFER_SIZE);
    Socket* const s = Find(id);
    if (!s) return NL_INVALID;
    if (s->listening) return Fail(NL_INVALID_TYPE);
    // One reader per socket at a time; for packet sockets this also guards the receive buffer and
    // endError.
    std::lock_guard<std::mutex> guard(s->readLock);
    return s->packets ? ReadPacket(*s, static_cast<uint8_t*>(buffer), nbytes) : ReadStream(*s, buffer, nbytes);
}

NLint nlWrite(NLsocket id, const void* buffer, NLint nbytes) {
    if (buffer == nullptr && nbytes > 0) return Fail(NL_NULL_POINTER);
    if (nbytes < 0) return Fail(NL_BUFFER_SIZE);
    Socket* const s = Find(id);
    if (!s) return NL_INVALID;
    if (s->listening) return Fail(NL_INVALID_TYPE);
    std::lock_guard<std::mutex> guard(s->writeLock);
    // After a write was abandoned halfway, every later write fails at once with
    // NL_SOCK_DISCONNECT.
    if (s->cutOff) return Fail(NL_SOCK_DISCONNECT);
    void* payload = const_cast<void*>(buffer);
    if (s->packets) {
        if (nbytes > NL_MAX_PACKET_LENGTH) return Fail(NL_PACKET_SIZE);
        // Small packets (every session frame) are joined in one buffer, the
        // cheapest single send; larger ones go out gathered.
        uint8_t joined[kPacketHeaderSize + kSmallPacket] = {'N', 'L', static_cast<uint8_t>(nbytes >> 8),
                                                            static_cast<uint8_t>(nbytes)};
        // The header in joined carries 'N', 'L', then the length's high and low bytes, so 300
        // bytes give 1 and 44. Up to kSmallPacket the payload is copied behind it for a single
        // sendmsg.
        if (nbytes <= kSmallPacket) {
            if (nbytes > 0) std::memcpy(joined + kPacketHeaderSize, buffer, static_cast<size_t>(nbytes));
            iovec iov{joined, kPacketHeaderSize + static_cast<size_t>(nbytes)};
            // A packet write returns nbytes only when the whole frame went out.
            return SendAll(*s, &iov, 1) ? nbytes : NL_INVALID;
        }
        // Larger payloads go as two iovecs, the header and the caller's buffer, with no copy.
        iovec iov[2] = {{joined, kPacketHeaderSize}, {payload, static_cast<size_t>(nbytes)}};
        return SendAll(*s, iov, 2) ? nbytes : NL_INVALID;
    }
    // A zero-length stream write sends nothing.
    if (nbytes == 0) return 0;
    // Blocking stream sockets send everything, each stall bounded by the stall time; non-blocking
    // ones send what fits now and return that count, 0 when nothing fits.
    if (s->blocking) {
        iovec iov{payload, static_cast<size_t>(nbytes)};
        return SendAll(*s, &iov, 1) ? nbytes : NL_INVALID;
    }
    for (;;) {
        const ssize_t sent = send(s->fd, buffer, static_cast<size_t>(nbytes), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<NLint>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return Fail(TransferError(errno));
    }
}

NLboolean nlClose(NLsocket id) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    // Fails for an unknown or already closed id.
    if (layer.sockets.count(id) == 0) return FailBool(NL_INVALID_SOCKET);
    CloseLocked(layer, id);
    // The descriptor goes now, unless another thread is inside a call on it.
    if (tLastLookup.id == id) tLastLookup.socket.reset();
    return NL_TRUE;
}

NLboolean nlSetReadTimeout(NLsocket id, NLint ms) {
    if (ms < 0) return FailBool(NL_INVALID_ENUM);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    timeval tv{};
    // Split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs. Per SO_RCVTIMEO, 0
    // lets blocking reads wait without limit.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (setsockopt(s->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        FailSystem(errno);
        return NL_FALSE;
    }
    return NL_TRUE;
}

NLboolean nlSetWriteTimeout(NLsocket id, NLint ms) {
    // At least 1 ms, since a stall time of 0 would make any full send buffer cut the connection at
    // once.
    if (ms < 1) return FailBool(NL_INVALID_ENUM);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    // Stored, not passed to the kernel: SendAll uses it as poll's timeout while waiting for room.
    s->writeStallMs = ms;
    return NL_TRUE;
}

// ---- addresses ----

NLboolean nlGetLocalAddr(NLsocket id, NLaddress* address) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
        FailSystem(errno);
        return NL_FALSE;
    }
    address->host = ntohl(sa.sin_addr.s_addr);
    // A socket bound to INADDR_ANY reports the loopback address instead.
    if (address->host == INADDR_ANY) address->host = INADDR_LOOPBACK;
    address->port = ntohs(sa.sin_port);
    address->valid = NL_TRUE;
    return NL_TRUE;
}

NLboolean nlSetLocalAddr(const NLaddress* address) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    // Only the host is kept, for sockets opened later; port and valid are ignored, and no nlInit
    // is needed.
    layer.bindHost = address->host;
    return NL_TRUE;
}

const NLaddress* nlGetAllLocalAddr(NLint* count) {
    if (count == nullptr) {
        Fail(NL_NULL_POINTER);
        return nullptr;
    }
    // The list is per thread and rebuilt on each call, so the returned pointer stays valid until
    // this thread calls again.
    thread_local std::vector<NLaddress> list;
    list.clear();
    *count = 0;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        FailSystem(errno);
        return nullptr;
    }
    for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        // Only IPv4 interfaces that are up are listed, and only host and valid are filled in.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0) continue;
        sockaddr_in sa;
        std::memcpy(&sa, a->ifa_addr, sizeof sa);
        NLaddress address;
        address.host = ntohl(sa.sin_addr.s_addr);
        address.valid = NL_TRUE;
        list.push_back(address);
    }
    freeifaddrs(all);
    *count = static_cast<NLint>(list.size());
    // An empty list returns null with count 0 and no error set.
    return list.empty() ? nullptr : list.data();
}

char* nlAddrToString(const NLaddress* address, char* string) {
    if (address == nullptr || string == nullptr) {
        Fail(NL_NULL_POINTER);
        return nullptr;
    }
    const uint32_t h = address->host;
    int n = std::snprintf(string, NL_MAX_STRING_LENGTH, "%u.%u.%u.%u", static_cast<unsigned>(h >> 24),
                          static_cast<unsigned>((h >> 16) & 0xFF), static_cast<unsigned>((h >> 8) & 0xFF),
                          static_cast<unsigned>(h & 0xFF));
    if (address->port != 0) {
        std::snprintf(string + n, static_cast<size_t>(NL_MAX_STRING_LENGTH - n), ":%u",
                      static_cast<unsigned>(address->port));
    }
    return string;
}

NLboolean nlGetAddrFromName(const char* name, NLaddress* address) {
    if (name == nullptr || address == nullptr) return FailBool(NL_NULL_POINTER);
    // Marked invalid first, so every failure below leaves the address invalid.
    address->valid = NL_FALSE;
    if (std::strlen(name) >= static_cast<size_t>(NL_MAX_STRING_LENGTH)) return FailBool(NL_BAD_ADDR);
    uint32_t host = 0;
    NLushort port = 0;
    bool hasPort = false;
    // Numeric addresses are parsed without a lookup. Anything else is a host name with an optional
    // port after the last colon.
    if (ParseDottedQuad(name, host, port, hasPort)) {
        address->host = host;
        address->port = hasPort ? port : 0;
        address->valid = NL_TRUE;
        return NL_TRUE;
    }
    std::string hostName = name;
    port = 0;
    const size_t colon = hostName.rfind(':');
    if (colon != std::string::npos) {
        if (!ParsePort(hostName.substr(colon + 1), port)) return FailBool(NL_BAD_ADDR);
        hostName.resize(colon);
    }
    if (hostName.empty()) return FailBool(NL_BAD_ADDR);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 result is used.
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return FailBool(NL_BAD_ADDR);
    sockaddr_in sa;
    std::memcpy(&sa, found->ai_addr, sizeof sa);
    freeaddrinfo(found);
    address->host = ntohl(sa.sin_addr.s_addr);
    // Without a port in the name, the address gets port 0.
    address->port = port;
    address->valid = NL_TRUE;
    return NL_TRUE;
}

NLboolean nlSetAddrPort(NLaddress* address, NLushort port) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    address->port = port;
    return NL_TRUE;
}

NLushort nlGetPortFromAddr(const NLaddress* address) {
    if (address == nullptr) {
        Fail(NL_NULL_POINTER);
        return 0;
    }
    return address->port;
}

// ---- groups ----

NLint nlGroupCreate() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return Fail(NL_NO_NETWORK);
    const NLint id = layer.nextGroup++;
    // operator[] adds an empty member list under the new id, and group ids are not reused.
    layer.groups[id];
    return id;
}

NLboolean nlGroupDestroy(NLint group) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    return layer.groups.erase(group) == 1 ? NL_TRUE : FailBool(NL_INVALID_GROUP);
}

NLboolean nlGroupAddSocket(NLint group, NLsocket socket) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    const auto it = layer.groups.find(group);
    if (it == layer.groups.end()) return FailBool(NL_INVALID_GROUP);
    if (layer.sockets.count(socket) == 0) return FailBool(NL_INVALID_SOCKET);
    // Adding a member twice keeps one entry.
    if (std::find(it->second.begin(), it->second.end(), socket) == it->second.end()) it->second.push_back(socket);
    return NL_TRUE;
}

NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    const auto it = layer.groups.find(group);
    if (it == layer.groups.end()) return FailBool(NL_INVALID_GROUP);
    // Removing a socket that is not a member still succeeds.
    std::erase(it->second, socket);
    return NL_TRUE;
}

// Writes up to number ready member ids into sockets and returns how many. It returns 0 once the
// time-out passes, while a negative timeout waits until some member is ready.
NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout) {
    if (name != NL_READ_STATUS) return Fail(NL_INVALID_ENUM);
    if (sockets == nullptr) return Fail(NL_NULL_POINTER);
    if (number < 1) return Fail(NL_BUFFER_SIZE);
    std::vector<NLsocket> ids;
    // Members are copied as references under the layer lock, so a socket closed during the poll
    // stays alive until return; ids missing from the socket map are skipped.
    std::vector<SocketRef> members;
    {
        Layer& layer = TheLayer();
        std::lock_guard<std::mutex> guard(layer.lock);
        if (layer.initCount == 0) return Fail(NL_NO_NETWORK);
        const auto it = layer.groups.find(group);
        if (it == layer.groups.end()) return Fail(NL_INVALID_GROUP);
        for (const NLsocket id : it->second) {
            const auto found = layer.sockets.find(id);
            if (found == layer.sockets.end()) continue;
            ids.push_back(id);
            members.push_back(found->second);
        }
    }
    // Zero and negative timeouts both give a deadline of now, and a negative one is treated as an
    // endless wait below.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    std::vector<pollfd> fds(members.size());
    std::vector<uint8_t> buffered(members.size());
    for (;;) {
        // Packets already buffered are ready without asking the kernel.
        bool anyBuffered = false;
        for (size_t i = 0; i < members.size(); ++i) {
            Socket& s = *members[i];
            buffered[i] = 0;
            if (s.packets && !s.listening) {
                // try_to_lock: a socket whose reader holds the lock is not waited for and counts
                // as not buffered this round.
                std::unique_lock<std::mutex> read(s.readLock, std::try_to_lock);
                buffered[i] = read.owns_lock() && PacketReady(s);
            }
            anyBuffered = anyBuffered || buffered[i];
            fds[i] = {s.fd, POLLIN, 0};
        }
        // Buffered packets turn the poll into a mere check; otherwise it waits for the rest of the
        // time-out.
        const int wait = anyBuffered ? 0 : (timeout < 0 ? -1 : MsLeft(deadline));
        // Each round starts revents at 0, so an interrupted poll counts only the buffered sockets
        // before looping.
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return FailSystem(errno);
        NLint count = 0;
        for (size_t i = 0; i < members.size() && count < number; ++i) {
            Socket& s = *members[i];
            bool ready = buffered[i] != 0;
            if (!ready && fds[i].revents != 0) {
                // Readable bytes need not make a complete packet, so one recv that does not wait
                // pulls them in. The socket counts only if a packet, an error or the end is then
                // ready.
                if (s.packets && !s.listening) {
                    std::unique_lock<std::mutex> read(s.readLock, std::try_to_lock);
                    bool timedOut = false;
                    ready = read.owns_lock() && (PacketReady(s) || (Fill(s, false, timedOut), PacketReady(s)));
                } else {
                    // Stream sockets and listeners count as ready on any poll event, hang-ups and
                    // errors included.
                    ready = true;
                }
            }
            if (ready) sockets[count++] = ids[i];
        }
        // When nothing is ready and time is left, it polls again, so a partial packet does not end
        // the wait early.
        if (count > 0 || (timeout >= 0 && MsLeft(deadline) == 0)) return count;
    }
}

// ---- errors ----

NLenum nlGetError() { return tError; }
int nlGetSystemError() { return tSystemError; }

// Returns a fixed text for each code, and "unknown error" for any other value.
const char* nlGetErrorStr(NLenum error) {
    switch (error) {
        case NL_NO_ERROR: return "no error";
        case NL_NO_NETWORK: return "network not initialised";
        case NL_OUT_OF_MEMORY: return "out of memory or descriptors";
        case NL_INVALID_ENUM: return "invalid enum or value";
        case NL_INVALID_SOCKET: return "invalid socket";
        case NL_INVALID_PORT: return "port in use or not allowed";
        case NL_INVALID_TYPE: return "call does not fit the connection type";
        case NL_SYSTEM_ERROR: return "system error";
        case NL_SOCK_DISCONNECT: return "connection lost";
        case NL_NOT_LISTEN: return "socket is not listening";
        case NL_CON_REFUSED: return "connection refused";
        case NL_NO_PENDING: return "no pending connection";
        case NL_BAD_ADDR: return "bad address";
        case NL_MESSAGE_END: return "end of stream";
        case NL_NULL_POINTER: return "null pointer";
        case NL_INVALID_GROUP: return "invalid group";
        case NL_BUFFER_SIZE: return "packet larger than the buffer";
        case NL_PACKET_SIZE: return "packet too large";
        case NL_TIMED_OUT: return "timed out";
        case NL_INVALID_THREAD: return "invalid thread";
        default: return "unknown error";
    }
}

// ---- threads and mutexes ----

NLthreadID nlThreadCreate(NLThreadFunc func, void* data, NLboolean joinable) {
    if (func == nullptr) return Fail(NL_NULL_POINTER);
    try {
        auto result = std::make_shared<void*>(nullptr);
        // The thread may start before it is registered; its result goes into the shared slot, so a
        // thread that finishes quickly loses nothing.
        std::thread thread([func, data, result] { *result = func(data); });
        std::lock_guard<std::mutex> guard(gThreadsLock);
        const NLthreadID id = gNextThread++;
        // A detached thread still gets an id, but nlThreadJoin rejects it with NL_INVALID_THREAD.
        if (joinable) {
            gThreads.emplace(id, JoinableThread{std::move(thread), std::move(result)});
        } else {
            thread.detach();
        }
        return id;
    } catch (const std::system_error& e) {
        return FailSystem(e.code().value());
    } catch (const std::bad_alloc&) {
        return Fail(NL_OUT_OF_MEMORY);
    }
}

NLboolean nlThreadJoin(NLthreadID id, void** status) {
    JoinableThread joined;
    {
        std::lock_guard<std::mutex> guard(gThreadsLock);
        const auto it = gThreads.find(id);
        if (it == gThreads.end()) return FailBool(NL_INVALID_THREAD);
        // The record is moved out under the lock and joined outside it, so other threads can
        // create or join threads meanwhile. A second join of one id fails with NL_INVALID_THREAD.
        joined = std::move(it->second);
        gThreads.erase(it);
    }
    joined.thread.join();
    if (status != nullptr) *status = *joined.result;
    return NL_TRUE;
}

NLboolean nlMutexInit(NLmutex* mutex) {
    if (mutex == nullptr) return FailBool(NL_NULL_POINTER);
    *mutex = new NLmutexRecord;
    return NL_TRUE;
}

NLboolean nlMutexLock(NLmutex* mutex) {
    if (mutex == nullptr || *mutex == nullptr) return FailBool(NL_NULL_POINTER);
    (*mutex)->mutex.lock();
    return NL_TRUE;
}

NLboolean nlMutexUnlock(NLmutex* mutex) {
    if (mutex == nullptr || *mutex == nullptr) return FailBool(NL_NULL_POINTER);
    (*mutex)->mutex.unlock();
    return NL_TRUE;
}

NLboolean nlMutexDestroy(NLmutex* mutex) {
    if (mutex == nullptr || *mutex == nullptr) return FailBool(NL_NULL_POINTER);
    // The pointer is reset, so a second destroy fails with NL_NULL_POINTER instead of deleting
    // twice.
    delete *mutex;
    *mutex = nullptr;
    return NL_TRUE;
}
