// A host and a member of a network session written with plain POSIX sockets
// from the description of the protocol alone, sharing no code with net/: they
// speak exactly what it lays down and nothing more. Frames go out as length +
// 20 bytes with the three trailing bytes zero (so they carry no request
// numbers), and answers are found by type and player id.
//
// On the stream each frame is one packet of the socket layer: 'N', 'L', the
// packet size as 16-bit big-endian, then the frame. A frame is "TNDR", type
// (1 byte), payload length, addressee id and sender id (32-bit
// little-endian), the payload and three more bytes.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raw_peer.h"

namespace literal {

struct Frame {
    uint8_t type = 0;
    int32_t toId = 0;
    int32_t fromId = 0;
    std::vector<uint8_t> payload;
    size_t wireSize = 0;  // bytes the frame took on the stream (received frames)
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline std::vector<uint8_t> Int32(int32_t v) {
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(v));
    return out;
}
inline std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string Text(const Frame& f) { return {f.payload.begin(), f.payload.end()}; }
inline int32_t Int32Of(const Frame& f) { return f.payload.size() >= 4 ? static_cast<int32_t>(Get32(f.payload.data())) : 0; }

// A player record: socket -1, id -1, hidden flag, reserved 0, the name in
// 128 bytes, then 14 bytes of nothing: 152 bytes.
inline std::vector<uint8_t> PlayerRecord(uint8_t hidden, const std::string& name) {
    std::vector<uint8_t> out;
    Put32(out, 0xFFFFFFFFu);
    Put32(out, 0xFFFFFFFFu);
    out.push_back(hidden);
    out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
    out.resize(152, 0);
    return out;
}

inline std::vector<uint8_t> Encode(const Frame& f) {
    std::vector<uint8_t> frame = {'T', 'N', 'D', 'R', f.type};
    Put32(frame, static_cast<uint32_t>(f.payload.size()));
    Put32(frame, static_cast<uint32_t>(f.toId));
    Put32(frame, static_cast<uint32_t>(f.fromId));
    frame.insert(frame.end(), f.payload.begin(), f.payload.end());
    frame.resize(frame.size() + 3, 0);
    return nettest::NlPacket(frame);
}

// One TCP connection carrying frames.
class Connection {
public:
    explicit Connection(nettest::RawPeer peer) : peer_(std::move(peer)) {}
    int Fd() const { return peer_.Fd(); }
    void Close() { peer_.Close(); }

    bool Send(const Frame& f) { return peer_.Send(Encode(f)); }

    // Takes what the socket holds without waiting; false when the peer has
    // gone.
    bool Receive() {
        uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = recv(Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                in_.insert(in_.end(), chunk, chunk + n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    // The next whole packet that is a frame (20 bytes or more, tag "TNDR");
    // shorter packets and wrong tags are dropped.
    std::optional<Frame> Next() {
        while (in_.size() >= 4) {
            const size_t size = static_cast<size_t>(in_[2]) << 8 | in_[3];
            if (in_.size() < 4 + size) return std::nullopt;
            std::vector<uint8_t> bytes(in_.begin() + 4, in_.begin() + 4 + static_cast<long>(size));
            in_.erase(in_.begin(), in_.begin() + 4 + static_cast<long>(size));
            if (size < 20 || std::memcmp(bytes.data(), "TNDR", 4) != 0) continue;
            Frame f;
            f.type = bytes[4];
            const size_t length = std::min<size_t>(Get32(&bytes[5]), size - 17);
            f.toId = static_cast<int32_t>(Get32(&bytes[9]));
            f.fromId = static_cast<int32_t>(Get32(&bytes[13]));
            f.payload.assign(bytes.begin() + 17, bytes.begin() + 17 + static_cast<long>(length));
            f.wireSize = size;
            return f;
        }
        return std::nullopt;
    }

private:
    nettest::RawPeer peer_;
    std::deque<uint8_t> in_;
};

// The host: listens on a port the system picks and answers on a thread of
// its own until destroyed.
class Host {
public:
    Host() {
        listener_ = nettest::ListenOnLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~Host() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    uint16_t Port() const { return port_; }

private:
    struct Entry {
        int fd;
        int32_t id;
        uint8_t hidden;
        std::string name;
    };

    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
            for (const Connection& c : connections_) fds.push_back({c.Fd(), POLLIN, 0});
            if (poll(fds.data(), fds.size(), 5) <= 0) continue;
            if (fds[0].revents != 0) {
                connections_.emplace_back(nettest::RawPeer(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)));
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                Connection& c = connections_[i - 1];
                const bool open = c.Receive();
                while (std::optional<Frame> f = c.Next()) Handle(c, *f);
                if (!open) Lose(c.Fd());
            }
            std::erase_if(connections_, [](const Connection& c) { return c.Fd() < 0; });
        }
    }

    // The connection has ended: it goes, and the first player it created
    // with it.
    void Lose(int fd) {
        const auto first = std::find_if(table_.begin(), table_.end(), [&](const Entry& e) { return e.fd == fd; });
        if (first != table_.end()) table_.erase(first);
        for (Connection& c : connections_) {
            if (c.Fd() == fd) c.Close();
        }
    }

    Entry* Find(int32_t id) {
        const auto it = std::find_if(table_.begin(), table_.end(), [&](const Entry& e) { return e.id == id; });
        return it == table_.end() ? nullptr : &*it;
    }

    void Handle(Connection& from, Frame f) {
        if (f.type == 3) {
            if (f.toId == -1) {
                for (const Entry& e : table_) {
                    if (e.hidden != 0 || e.id == f.fromId) continue;
                    f.toId = e.id;
                    SendTo(e.fd, f);
                }
            } else if (const Entry* e = Find(f.toId)) {
                SendTo(e->fd, f);
            }
            return;
        }
        if (f.toId != 0) return;
        Frame reply{f.type, f.fromId, 0, {}};
        switch (f.type) {
            case 1: {
                if (f.payload.size() < 152) return;
                const char* name = reinterpret_cast<const char*>(&f.payload[10]);
                table_.push_back({from.Fd(), nextId_++, f.payload[8], std::string(name, strnlen(name, 127))});
                from.Send({2, table_.back().id, 0, {}});
                return;
            }
            case 4:
                std::erase_if(table_, [&](const Entry& e) { return e.id == f.fromId; });
                return;
            case 101:
                reply.payload = Int32(static_cast<int32_t>(
                    std::count_if(table_.begin(), table_.end(), [](const Entry& e) { return e.hidden == 0; })));
                break;
            case 102: {
                const int32_t index = Int32Of(f);
                int32_t seen = 0;
                int32_t id = 0;
                for (const Entry& e : table_) {
                    if (e.hidden != 0) continue;
                    if (seen++ >= index) {
                        id = e.id;
                        break;
                    }
                }
                reply.payload = Int32(id);
                break;
            }
            case 103: {
                const Entry* named = Find(Int32Of(f));
                if (named == nullptr || named->name.empty()) return;
                reply.payload = TextBytes(named->name);
                break;
            }
            case 104:
                reply.payload = Int32(1);
                break;
            default:
                return;
        }
        if (const Entry* asker = Find(f.fromId)) SendTo(asker->fd, reply);
    }

    void SendTo(int fd, const Frame& f) {
        for (Connection& c : connections_) {
            if (c.Fd() == fd) c.Send(f);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Connection> connections_;
    std::vector<Entry> table_;  // in the order of creation
    int32_t nextId_ = 101;
};

// A member, driven step by step by the test: every call waits for what it
// needs (two seconds at most) and keeps text messages that arrive meanwhile.
class Member {
public:
    explicit Member(uint16_t port) : connection_(nettest::RawPeer::Connect(port)) {}

    // The join request; the first request makes the hidden requester player.
    bool Join() { return Ask(104, {}).has_value(); }
    int32_t CreatePlayer(const std::string& name) { return Create(0, name); }
    std::optional<int32_t> Count() { return Value(Ask(101, {})); }
    std::optional<int32_t> IdAt(int32_t index) { return Value(Ask(102, Int32(index))); }
    std::optional<std::string> Name(int32_t id, int waitMs = 2000) {
        const std::optional<Frame> reply = Ask(103, Int32(id), waitMs);
        return reply ? std::optional<std::string>(Text(*reply)) : std::nullopt;
    }
    bool SendText(int32_t from, int32_t to, const std::string& text) {
        return connection_.Send({3, to, from, TextBytes(text)});
    }
    bool Leave(int32_t id) { return connection_.Send({4, 0, id, {}}); }

    // The next text message addressed to id.
    std::optional<Frame> ReadText(int32_t id) {
        std::optional<Frame> found;
        Await(2000, [&] {
            const auto it = std::find_if(texts_.begin(), texts_.end(), [&](const Frame& f) { return f.toId == id; });
            if (it == texts_.end()) return false;
            found = *it;
            texts_.erase(it);
            return true;
        });
        return found;
    }
    int32_t Requester() const { return requester_; }
    // Frames whose size on the stream was not their payload length + 20.
    int MisSized() const { return misSized_; }

private:
    static std::optional<int32_t> Value(const std::optional<Frame>& reply) {
        return reply ? std::optional<int32_t>(Int32Of(*reply)) : std::nullopt;
    }

    // Polls the connection until done() or waitMs have passed.
    template <class Done>
    bool Await(int waitMs, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            while (std::optional<Frame> f = connection_.Next()) {
                if (f->wireSize != f->payload.size() + 20) ++misSized_;
                if (f->type == 3) {
                    texts_.push_back(*f);
                } else if (f->fromId == 0) {
                    fromHost_.push_back(*f);
                }
            }
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{connection_.Fd(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) > 0 && !connection_.Receive()) return done();
        }
    }

    // The first frame from the host that passes match, taken out.
    template <class Match>
    std::optional<Frame> TakeFromHost(int waitMs, Match match) {
        std::optional<Frame> found;
        Await(waitMs, [&] {
            const auto it = std::find_if(fromHost_.begin(), fromHost_.end(), match);
            if (it == fromHost_.end()) return false;
            found = *it;
            fromHost_.erase(it);
            return true;
        });
        return found;
    }

    int32_t Create(uint8_t hidden, const std::string& name) {
        if (!connection_.Send({1, 0, 0, PlayerRecord(hidden, name)})) return -1;
        const std::optional<Frame> id = TakeFromHost(2000, [](const Frame& f) { return f.type == 2; });
        return id ? id->toId : -1;
    }

    // A request and the first reply of the host (type 100 or above).
    std::optional<Frame> Ask(uint8_t type, std::vector<uint8_t> payload, int waitMs = 2000) {
        if (requester_ < 0) requester_ = Create(1, "");
        if (requester_ < 0) return std::nullopt;
        fromHost_.clear();
        if (!connection_.Send({type, 0, requester_, std::move(payload)})) return std::nullopt;
        return TakeFromHost(waitMs, [](const Frame& f) { return f.type >= 100; });
    }

    Connection connection_;
    int32_t requester_ = -1;
    std::deque<Frame> texts_;
    std::deque<Frame> fromHost_;
    int misSized_ = 0;
};

}  // namespace literal
