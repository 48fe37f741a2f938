// Sessions over loopback for the tests: hosts on ports the system picks,
// members joined to them, raw peers that speak frames by hand, and waits on
// the real clock for what arrives in the background.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layer_fixture.h"
#include "net/net_commands.h"
#include "net/net_session.h"
#include "raw_peer.h"

namespace nettest {

inline DynString Text(const char* text) { return DynString(text); }
inline DynString Text(int32_t number) { return DynString(number); }
inline std::string Str(const DynString& text) { return std::string(text.CStr()); }

// A frame as the socket layer carries it: 'N', 'L', length, then the frame's
// length + 20 bytes.
inline std::vector<uint8_t> WireFrame(uint8_t type, int32_t toId, int32_t fromId, const std::vector<uint8_t>& payload,
                                      uint16_t tag = 0) {
    FrameBuffer frame{};
    std::copy(payload.begin(), payload.end(), FramePayload(frame));
    WritePacketHeader(frame, {type, static_cast<uint32_t>(payload.size()), toId, fromId});
    SetRequestTag(frame, tag);
    const char tagText[] = "TNDR";
    std::copy(tagText, tagText + 4, frame.begin());
    return NlPacket(std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<long>(payload.size()) + kFrameMinSize));
}

inline std::vector<uint8_t> TextPayload(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    return bytes;
}

inline std::vector<uint8_t> Int32Payload(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

inline std::vector<uint8_t> PlayerPayload(const char* name) {
    PlayerRecord record;
    SetPlayerName(record, name);
    std::vector<uint8_t> bytes(kPlayerRecordSize);
    EncodePlayerRecord(record, bytes.data());
    return bytes;
}

// The next frame from a raw peer, or false after two seconds.
inline bool ReadWireFrame(RawPeer& peer, FrameBuffer& frame) {
    const std::vector<uint8_t> head = peer.Receive(4);
    if (head.size() != 4 || head[0] != 'N' || head[1] != 'L') return false;
    const size_t size = (static_cast<size_t>(head[2]) << 8) | head[3];
    if (size > frame.size()) return false;
    const std::vector<uint8_t> body = peer.Receive(size);
    if (body.size() != size) return false;
    std::copy(body.begin(), body.end(), frame.begin());
    return AcceptFrame(frame, static_cast<int32_t>(size));
}

// A raw member creates a player and returns its id (-1 when no answer).
inline int32_t RawCreatePlayer(RawPeer& peer, const char* name) {
    if (!peer.Send(WireFrame(kPacketCreatePlayer, 0, 0, PlayerPayload(name)))) return -1;
    FrameBuffer reply{};
    if (!ReadWireFrame(peer, reply)) return -1;
    const PacketHeader header = ReadPacketHeader(reply);
    return header.type == kPacketPlayerId ? header.toId : -1;
}

// True when the peer sees its connection end within two seconds.
inline bool ConnectionEnds(RawPeer& peer) {
    pollfd p{peer.Fd(), POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    uint8_t byte = 0;
    return recv(peer.Fd(), &byte, 1, 0) <= 0;
}

class SessionTest : public LayerTest {
protected:
    void TearDown() override {
        EndSessions();
        LayerTest::TearDown();
    }

    void EndSessions() {
        while (!sessions_.empty()) sessions_.pop_back();  // members before the host
    }

    NetSession& NewSession() { return *sessions_.emplace_back(std::make_unique<NetSession>()); }

    // A host on a port the system picked.
    NetSession& Host() {
        NetSession& host = NewSession();
        EXPECT_TRUE(HostSession(host, 0));
        NLaddress address;
        EXPECT_TRUE(nlGetLocalAddr(host.listenSocket, &address));
        port_ = address.port;
        return host;
    }

    NetSession& Member() {
        NetSession& member = NewSession();
        EXPECT_TRUE(JoinSession(member, "127.0.0.1", port_));
        return member;
    }

    // The next message for the player, waited for briefly; "" when none.
    static std::string NextMessage(NetSession& session, int32_t id) {
        std::string text;
        WaitFor([&] { return !(text = Str(NetReadMessage(session, Text(id)))).empty(); });
        return text;
    }

    // For requests that are to go unanswered: the session gives up soon.
    static void ShortWaits(NetSession& session) { session.replyWaitMs = 50; }

    std::vector<std::unique_ptr<NetSession>> sessions_;
    NLushort port_ = 0;
};

}  // namespace nettest
