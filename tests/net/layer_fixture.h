// Socket-layer set-up for the network tests: the layer initialised and bound
// to 127.0.0.1, listeners on ports the system picks, and connected pairs.
#pragma once

#include <gtest/gtest.h>

#include "net/hawknl.h"
#include "raw_peer.h"
#include "support/engine_state.h"

namespace nettest {

class LayerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(nlInit());
        ASSERT_TRUE(nlSelectNetwork(NL_IP));
        NLaddress loopback;
        ASSERT_TRUE(nlGetAddrFromName("127.0.0.1", &loopback));
        ASSERT_TRUE(nlSetLocalAddr(&loopback));
    }
    void TearDown() override {
        nlDisable(NL_BLOCKING_IO);
        nlShutdown();
        EngineTest::TearDown();
    }

    // A listening socket and its port.
    NLsocket Listen(NLenum type, NLushort& port) {
        const NLsocket listener = nlOpen(0, type);
        EXPECT_NE(listener, NL_INVALID);
        EXPECT_TRUE(nlListen(listener));
        NLaddress address;
        EXPECT_TRUE(nlGetLocalAddr(listener, &address));
        port = address.port;
        return listener;
    }

    // The next connection on listener, waited for briefly.
    NLsocket Accept(NLsocket listener) {
        NLsocket accepted = NL_INVALID;
        WaitFor([&] { return (accepted = nlAcceptConnection(listener)) != NL_INVALID; });
        EXPECT_NE(accepted, NL_INVALID);
        return accepted;
    }

    NLsocket ConnectTo(NLushort port, NLenum type) {
        const NLsocket socket = nlOpen(0, type);
        NLaddress address;
        EXPECT_TRUE(nlGetAddrFromName("127.0.0.1", &address));
        nlSetAddrPort(&address, port);
        EXPECT_TRUE(nlConnect(socket, &address));
        return socket;
    }

    // A connected pair of the layer's sockets.
    void Pair(NLenum type, NLsocket& client, NLsocket& server) {
        NLushort port = 0;
        const NLsocket listener = Listen(type, port);
        client = ConnectTo(port, type);
        server = Accept(listener);
        nlClose(listener);
    }

    // A connected pair of packet sockets that block, the switch off again.
    void BlockingPair(NLsocket& client, NLsocket& server) {
        EXPECT_TRUE(nlEnable(NL_BLOCKING_IO));
        Pair(NL_RELIABLE_PACKETS, client, server);
        EXPECT_TRUE(nlDisable(NL_BLOCKING_IO));
    }

    // The layer's socket accepted from a raw peer.
    NLsocket AcceptRaw(NLenum type, RawPeer& peer) {
        NLushort port = 0;
        const NLsocket listener = Listen(type, port);
        peer = RawPeer::Connect(port);
        EXPECT_TRUE(peer.Ok());
        const NLsocket accepted = Accept(listener);
        nlClose(listener);
        return accepted;
    }

    // Reads one packet from a socket that does not block, waiting briefly.
    // The result is nlRead's; an empty packet cannot be told from none here.
    NLint ReadSoon(NLsocket socket, void* buffer, NLint size) {
        NLint n = 0;
        WaitFor([&] { return (n = nlRead(socket, buffer, size)) != 0; });
        return n;
    }
};

}  // namespace nettest
