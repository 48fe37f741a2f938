// A peer made of plain POSIX socket calls, independent of the socket layer
// under test: it writes and reads exact bytes on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// Polls until done() or about two seconds have passed; the result is done().
inline bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return sa;
}

// A TCP socket listening on 127.0.0.1 at a port the system picks (set in
// port); -1 when that fails.
inline int ListenOnLoopback(uint16_t& port, int backlog = 16) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = Loopback(0);
    socklen_t size = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

class RawPeer {
public:
    RawPeer() = default;
    explicit RawPeer(int fd) : fd_(fd) {}
    RawPeer(RawPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawPeer& operator=(RawPeer&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~RawPeer() { Close(); }

    // Connects to 127.0.0.1:port; Ok() tells whether it worked.
    static RawPeer Connect(uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = Loopback(port);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd);
            return RawPeer();
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return RawPeer(fd);
    }

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool Send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Exactly count bytes, or fewer when the stream ends or two seconds pass.
    std::vector<uint8_t> Receive(size_t count) {
        std::vector<uint8_t> bytes(count);
        size_t done = 0;
        while (done < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = recv(fd_, bytes.data() + done, count - done, 0);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
        return bytes;
    }

    // True when nothing arrives within ms.
    bool Quiet(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }

    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end.
    void Reset() {
        const linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

private:
    int fd_ = -1;
};

// 'N', 'L', big-endian length, payload: a packet built by hand.
inline std::vector<uint8_t> NlPacket(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(4 + payload.size());
    bytes[0] = 'N';
    bytes[1] = 'L';
    bytes[2] = static_cast<uint8_t>(payload.size() >> 8);
    bytes[3] = static_cast<uint8_t>(payload.size() & 0xFF);
    for (size_t i = 0; i < payload.size(); ++i) bytes[4 + i] = payload[i];
    return bytes;
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

}  // namespace nettest
