// The socket layer's table of sockets, its start-up and switches, and the
// calls that open, connect, accept and close sockets.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/hawknl_internal.h"
#include "net/net_clock.h"

namespace nlimpl {

Socket::~Socket() {
    if (fd >= 0) close(fd);
}

Layer& TheLayer() {
    static Layer* const layer = new Layer;
    return *layer;
}

void Disconnect(Socket& socket) { shutdown(socket.fd, SHUT_RDWR); }

thread_local constinit LastLookup tLastLookup;

namespace {

// Set when the thread's reference to its remembered socket is destroyed: a
// thread that has begun to end may still call the layer (the main thread's
// exit handlers run the engine's shutdown after its thread-local objects are
// gone).
thread_local bool tLookupGone = false;

// What keeps the thread's remembered socket alive.
struct LookupReference {
    SocketRef socket;
    ~LookupReference() {
        tLookupGone = true;
        tLastLookup = {};
    }
};
thread_local LookupReference tLookupReference;

// Forgets the thread's remembered socket; callers hold the layer's lock, as
// dropping the reference may close the socket.
void ForgetLookup() {
    tLastLookup = {};
    if (!tLookupGone) tLookupReference.socket.reset();
}

// Keeps a socket alive for a thread that can no longer remember it; such a
// thread is ending, and the process usually with it. Callers hold the
// layer's lock.
Socket* KeepForEndingThread(const SocketRef& socket) {
    static std::vector<SocketRef>* const kept = new std::vector<SocketRef>;
    kept->push_back(socket);
    return socket.get();
}

}  // namespace

// Kept out of line so that the remembered case stays a few instructions
// with no frame to set up.
Socket* FindInTable(NLsocket id) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    ForgetLookup();
    if (layer.initCount == 0) {
        Fail(NL_NO_NETWORK);
        return nullptr;
    }
    const auto it = layer.sockets.find(id);
    if (it == layer.sockets.end()) {
        Fail(NL_INVALID_SOCKET);
        return nullptr;
    }
    if (tLookupGone) return KeepForEndingThread(it->second);
    tLookupReference.socket = it->second;
    tLastLookup = {id, it->second.get()};
    return tLastLookup.socket;
}

namespace {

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
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// For a socket leaving the table: threads that remember it look it up again
// (and find it gone), and its transfers stop.
void TakeOutOfUse(Socket& socket) {
    socket.closed.store(true, std::memory_order_relaxed);
    Disconnect(socket);
}

void CloseLocked(Layer& layer, NLsocket id) {
    const auto it = layer.sockets.find(id);
    if (it == layer.sockets.end()) return;
    TakeOutOfUse(*it->second);
    layer.sockets.erase(it);
    for (auto& [group, members] : layer.groups) {
        std::erase(members, id);
    }
}

}  // namespace
}  // namespace nlimpl

using namespace nlimpl;

// ---- initialisation and switches ----

NLboolean nlInit() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    ++layer.initCount;
    return NL_TRUE;
}

void nlShutdown() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return;
    if (--layer.initCount > 0) return;
    for (auto& [id, socket] : layer.sockets) TakeOutOfUse(*socket);
    layer.sockets.clear();
    ForgetLookup();
    layer.groups.clear();
}

NLboolean nlSelectNetwork(NLenum network) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    return network == NL_IP ? NL_TRUE : FailBool(NL_INVALID_ENUM);
}

namespace {
NLboolean SetSwitch(NLenum name, bool on) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    switch (name) {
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
    if (type != NL_RELIABLE && type != NL_RELIABLE_PACKETS) return Fail(NL_INVALID_TYPE);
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
        return (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ? Fail(NL_OUT_OF_MEMORY)
                                                                                           : FailSystem(errno);
    }
    const int on = 1;
    setsockopt(socket->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (socket->packets) SetNoDelay(socket->fd);
    NLaddress local;
    local.host = bindHost;
    local.port = port;
    const sockaddr_in sa = ToSockaddr(local);
    if (bind(socket->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return errno == EADDRINUSE || errno == EACCES ? Fail(NL_INVALID_PORT) : FailSystem(errno);
    }
    return Register(std::move(socket));
}

NLboolean nlListen(NLsocket id) {
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    if (listen(s->fd, SOMAXCONN) != 0) {
        FailSystem(errno);
        return NL_FALSE;
    }
    s->listening = true;
    return NL_TRUE;
}

NLsocket nlAcceptConnection(NLsocket id) {
    Socket* const s = Find(id);
    if (!s) return NL_INVALID;
    if (!s->listening) return Fail(NL_NOT_LISTEN);
    for (;;) {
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
    if (s->blocking) fcntl(s->fd, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in sa = ToSockaddr(*address);
    int error = 0;
    if (connect(s->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            const netclock::Deadline deadline(kNlConnectTimeoutMs);
            pollfd p{s->fd, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&p, 1, deadline.MsLeft());
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                error = ETIMEDOUT;
            } else {
                socklen_t size = sizeof error;
                if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            }
        }
    }
    if (s->blocking) fcntl(s->fd, F_SETFL, flags);
    if (error == 0) return NL_TRUE;
    if (error == ECONNREFUSED) return FailBool(NL_CON_REFUSED);
    if (error == ETIMEDOUT) return FailBool(NL_TIMED_OUT);
    FailSystem(error);
    return NL_FALSE;
}

NLboolean nlClose(NLsocket id) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    if (layer.sockets.count(id) == 0) return FailBool(NL_INVALID_SOCKET);
    CloseLocked(layer, id);
    // The descriptor goes now, unless another thread is inside a call on it.
    if (tLastLookup.id == id) ForgetLookup();
    return NL_TRUE;
}

NLboolean nlSetReadTimeout(NLsocket id, NLint ms) {
    if (ms < 0) return FailBool(NL_INVALID_ENUM);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (setsockopt(s->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        FailSystem(errno);
        return NL_FALSE;
    }
    return NL_TRUE;
}

NLboolean nlSetWriteTimeout(NLsocket id, NLint ms) {
    if (ms < 1) return FailBool(NL_INVALID_ENUM);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    s->writeStallMs = ms;
    return NL_TRUE;
}

