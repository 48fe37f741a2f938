/*
 * Tests the frame layer against a peer built from plain POSIX sockets, so every byte on the wire
 * is checked independently of the code under test. Outgoing frames are checked to carry the "NL"
 * prefix, a big-endian size equal to the payload length plus 20, the "TNDR" tag and the header.
 * Incoming frames from a hostile peer must each be reported as accepted or dropped, and a broken
 * stream must be reported as lost. Further tests check that a stalled or flooding peer does not
 * block reading, and that names and texts are cut to fit their fields.
 */
#include "net/packet_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "layer_fixture.h"
#include "raw_peer.h"

namespace {

using FrameTest = nettest::LayerTest;
using nettest::NlPacket;
using nettest::RawPeer;
using nettest::WaitFor;

// Appends the value least significant byte first, so 105 becomes 105, 0, 0, 0.
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A frame's bytes as a peer would build them: tag, header, payload and the
// given total size (zero bytes behind the payload).
std::vector<uint8_t> RawFrame(const char* tag, uint8_t type, uint32_t length, int32_t toId, int32_t fromId,
                              const std::string& payload, size_t size) {
    // Layout: tag at 0-3, type at 4, length at 5-8, toId at 9-12, fromId at 13-16, payload from
    // 17.
    std::vector<uint8_t> bytes(tag, tag + 4);
    bytes.push_back(type);
    Put32(bytes, length);
    Put32(bytes, static_cast<uint32_t>(toId));
    Put32(bytes, static_cast<uint32_t>(fromId));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Pads with zeros up to size, or cuts the frame short when size is smaller; the 19-byte case
    // below loses part of its header this way.
    bytes.resize(size, 0);
    return bytes;
}

// Waits briefly for something other than "nothing yet".
FrameReceipt ReceiveSoon(NLsocket socket, FrameBuffer& frame) {
    FrameReceipt receipt = FrameReceipt::kNone;
    // The assignment inside the test keeps the last receipt, so a timeout returns kNone.
    WaitFor([&] { return (receipt = ReceiveFrame(socket, frame)) != FrameReceipt::kNone; });
    return receipt;
}

// Each case's wire size is its payload length plus 20: 0 + 20, 5 + 20, and a 152-byte player
// record plus 20 = 172.
TEST_F(FrameTest, FramesGoOutAsLengthPlusTwentyBytes) {
    struct Case {
        const char* what;
        std::function<void(FrameBuffer&)> fill;
        size_t wireSize;
    };
    const Case cases[] = {
        {"no payload", [](FrameBuffer& f) { WritePacketHeader(f, {kPacketLeave, 0, 0, 105}); }, 20},
        {"five characters",
         [](FrameBuffer& f) {
             WritePacketHeader(f, {kPacketText, 0, 105, 102});
             SetTextPayload(f, "hello");
         },
         25},
        {"player record",
         [](FrameBuffer& f) {
             WritePacketHeader(f, {kPacketCreatePlayer, 0, 0, 0});
             PlayerRecord record;
             SetPlayerName(record, "Ann");
             SetPlayerPayload(f, record);
         },
         172},
    };
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameBuffer frame{};
        c.fill(frame);
        ASSERT_TRUE(SendFrame(socket, frame));
        const std::vector<uint8_t> header = peer.Receive(4);
        // The size follows in big-endian order: 172 gives bytes 0 and 172.
        ASSERT_EQ(header, (std::vector<uint8_t>{'N', 'L', static_cast<uint8_t>(c.wireSize >> 8),
                                                static_cast<uint8_t>(c.wireSize & 0xFF)}));
        const std::vector<uint8_t> body = peer.Receive(c.wireSize);
        ASSERT_EQ(body.size(), c.wireSize);
        EXPECT_EQ(std::string(body.begin(), body.begin() + 4), "TNDR");
    }
}

TEST_F(FrameTest, TextFrameBytesOnTheWire) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    FrameBuffer frame{};
    WritePacketHeader(frame, {kPacketText, 0, 105, 102});
    SetTextPayload(frame, "hello");
    ASSERT_TRUE(SendFrame(socket, frame));
    const std::vector<uint8_t> got = peer.Receive(4 + 25);
    // The tag is followed by type 3, length 5, toId 105 and fromId 102, each little-endian, then
    // "hello" and a NUL; only the first 27 of the 29 bytes are compared.
    const std::vector<uint8_t> expected = {'N', 'L', 0, 25,  'T', 'N', 'D', 'R', 3,   5,   0,   0,   0,   105, 0,
                                           0,   0,   102, 0, 0, 0,   'h', 'e', 'l', 'l', 'o', 0};
    ASSERT_EQ(got.size(), 29u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 27), expected);
}

TEST_F(FrameTest, AFrameTooLongForItsBufferIsNeverSent) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    FrameBuffer frame{};
    // A length one past the largest payload makes SendFrame refuse the frame.
    WritePacketHeader(frame, {kPacketText, kFrameMaxPayload + 1, -1, 101});
    EXPECT_FALSE(SendFrame(socket, frame));
    WritePacketHeader(frame, {kPacketLeave, 0, 0, 101});
    ASSERT_TRUE(SendFrame(socket, frame));
    // If any byte of the refused frame had reached the peer, this header would not read as the
    // 20-byte leave frame.
    EXPECT_EQ(peer.Receive(4), (std::vector<uint8_t>{'N', 'L', 0, 20})) << "the leave frame comes first";
}

TEST_F(FrameTest, HostilePeerFramesAreDroppedAndGoodOnesStillServed) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    const std::string text1024(1024, 'q');
    struct Sent {
        std::vector<uint8_t> frame;
        bool good;
    };
    // A frame is accepted only with the right tag and a size of exactly its length plus 20, for
    // example 3 + 20 = 23; the accepted cases carry fromIds 1, 4, 10 and 0.
    const std::vector<Sent> sent = {
        {RawFrame("TNDR", 4, 0, 0, 1, "", 20), true},
        {RawFrame("TNDR", 4, 0, 0, 2, "", 19), false},                  // short
        {RawFrame("TNDX", 4, 0, 0, 3, "", 20), false},                  // wrong tag
        {RawFrame("TNDR", 3, 3, -1, 4, "abc", 23), true},               // NUL goes behind "abc"
        {RawFrame("TNDR", 3, 1025, -1, 5, "", 1044), false},            // longer than any sender makes
        {RawFrame("TNDR", 3, 1026, -1, 6, "", 1044), false},
        {RawFrame("TNDR", 3, 1025, -1, 7, "", 1045), false},            // larger than the buffer
        {RawFrame("TNDR", 3, 5, -1, 8, "hello", 30), false},            // length disagrees with the size
        {RawFrame("TNDR", 3, 0xFFFFFFFFu, -1, 9, "", 20), false},
        {RawFrame("TNDR", 3, 1024, -1, 10, text1024, 1044), true},
        {RawFrame("TNDR", 3, 0, -1, 11, "", 16384), false},            // largest packet
        {RawFrame("TNDR", 2, 0, 103, 0, "", 20), true},
    };
    std::vector<int32_t> accepted;
    for (const Sent& s : sent) ASSERT_TRUE(peer.Send(NlPacket(s.frame)));
    for (size_t i = 0; i < sent.size(); ++i) {
        FrameBuffer frame;
        // Filling with 0xEE means the NUL check below can only pass if the receiver wrote that NUL
        // itself.
        frame.fill(0xEE);
        const FrameReceipt receipt = ReceiveSoon(socket, frame);
        SCOPED_TRACE(i);
        ASSERT_EQ(receipt, sent[i].good ? FrameReceipt::kAccepted : FrameReceipt::kDropped);
        if (receipt != FrameReceipt::kAccepted) continue;
        const PacketHeader header = ReadPacketHeader(frame);
        EXPECT_EQ(FramePayload(frame)[header.length], 0) << "NUL behind the payload";
        // The payload starts at offset 17 of the raw frame.
        EXPECT_EQ(std::string(FrameText(frame)), std::string(reinterpret_cast<const char*>(sent[i].frame.data()) + 17,
                                                             header.length));
        accepted.push_back(header.fromId);
    }
    EXPECT_EQ(accepted, (std::vector<int32_t>{1, 4, 10, 0}));
    FrameBuffer frame;
    // Every dropped frame must have been consumed whole, leaving nothing behind.
    EXPECT_EQ(ReceiveFrame(socket, frame), FrameReceipt::kNone);
}

TEST_F(FrameTest, UnframeableStreamsEndTheConnection) {
    const std::vector<uint8_t> good = NlPacket(RawFrame("TNDR", 4, 0, 0, 101, "", 20));
    std::vector<uint8_t> badMagic = good;
    badMagic[1] = 'X';
    // 0x40, 0x01 gives 16385, one more than the largest packet size of 16384.
    const std::vector<uint8_t> overLong = {'N', 'L', 0x40, 0x01};  // 16385
    for (const auto& bad : {badMagic, overLong}) {
        RawPeer peer;
        const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
        std::vector<uint8_t> stream = good;
        stream.insert(stream.end(), bad.begin(), bad.end());
        // A good frame follows the bad bytes, but the stream cannot be resynchronised, so it is
        // never delivered.
        stream.insert(stream.end(), good.begin(), good.end());
        ASSERT_TRUE(peer.Send(stream));
        FrameBuffer frame;
        EXPECT_EQ(ReceiveSoon(socket, frame), FrameReceipt::kAccepted);
        EXPECT_EQ(ReceiveSoon(socket, frame), FrameReceipt::kLost);
        EXPECT_EQ(ReceiveFrame(socket, frame), FrameReceipt::kLost) << "and stays lost";
        nlClose(socket);
    }
}

TEST_F(FrameTest, AStalledPartialFrameDoesNotWedgeTheReader) {
    RawPeer staller;
    RawPeer talker;
    const NLsocket stalled = AcceptRaw(NL_RELIABLE_PACKETS, staller);
    const NLsocket talking = AcceptRaw(NL_RELIABLE_PACKETS, talker);
    const std::vector<uint8_t> packet = NlPacket(RawFrame("TNDR", 3, 2, -1, 102, "hi", 22));
    // 15 bytes are the 4-byte prefix and 11 of the 22-byte body, so the packet is incomplete.
    ASSERT_TRUE(staller.Send({packet.begin(), packet.begin() + 15}));
    ASSERT_TRUE(talker.Send(packet));
    const NLint group = nlGroupCreate();
    nlGroupAddSocket(group, stalled);
    nlGroupAddSocket(group, talking);
    NLsocket ready[2];
    // Only the socket holding a whole packet may count as readable, even though the stalled one
    // has bytes waiting.
    ASSERT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 2, 2000), 1);
    EXPECT_EQ(ready[0], talking);
    FrameBuffer frame;
    // kNone here shows that the partial packet neither blocks the call nor is taken as a frame.
    EXPECT_EQ(ReceiveFrame(stalled, frame), FrameReceipt::kNone);
    EXPECT_EQ(ReceiveFrame(talking, frame), FrameReceipt::kAccepted);
    EXPECT_STREQ(FrameText(frame), "hi");
    staller.Close();
    // Once the peer closes, the unfinished packet turns into kLost.
    EXPECT_EQ(ReceiveSoon(stalled, frame), FrameReceipt::kLost);
}

TEST_F(FrameTest, AFloodIsReadInOrderWhileThePeerWaits) {
    RawPeer peer;
    const NLsocket socket = AcceptRaw(NL_RELIABLE_PACKETS, peer);
    // Each frame is 4 + 30 bytes, 680000 bytes in all, so the sending thread blocks until the
    // reader drains the socket.
    constexpr int32_t kFrames = 20000;  // far more than the kernel buffers hold
    std::thread flood([&] {
        std::vector<uint8_t> all;
        for (int32_t i = 0; i < kFrames; ++i) {
            const auto p = NlPacket(RawFrame("TNDR", 3, 10, -1, i, "0123456789", 30));
            all.insert(all.end(), p.begin(), p.end());
        }
        peer.Send(all);
    });
    int32_t next = 0;
    bool inOrder = true;
    WaitFor([&] {
        FrameBuffer frame;
        // Drains everything available on each poll; fromId must match the arrival count for the
        // flood to be in order.
        while (ReceiveFrame(socket, frame) == FrameReceipt::kAccepted) {
            inOrder = inOrder && ReadPacketHeader(frame).fromId == next;
            ++next;
        }
        return next == kFrames;
    });
    flood.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, kFrames);
}

TEST(PlayerRecord, NamesAreBoundedToTheirField) {
    // A record whose name field holds no NUL at all.
    uint8_t bytes[kPlayerRecordSize];
    std::memset(bytes, 'n', sizeof bytes);
    // The first eight bytes of 0xFF decode as socket -1 and id -1, byte 8 as hidden, and every
    // later byte is 'n' with no terminator.
    for (int i = 0; i < 8; ++i) bytes[i] = 0xFF;
    bytes[8] = 1;
    bytes[9] = 0;
    const PlayerRecord record = DecodePlayerRecord(bytes);
    EXPECT_EQ(record.socket, -1);
    EXPECT_EQ(record.id, -1);
    EXPECT_EQ(record.hidden, 1);
    // Decoding stops after 127 characters even though the field holds no NUL.
    EXPECT_EQ(std::string(record.name), std::string(127, 'n'));

    PlayerRecord sent;
    SetPlayerName(sent, std::string(300, 'x').c_str());
    EXPECT_EQ(std::strlen(sent.name), 127u);
    uint8_t wire[kPlayerRecordSize];
    EncodePlayerRecord(sent, wire);
    // After 127 name characters the encoder puts the NUL at offset 137.
    EXPECT_EQ(wire[137], 0);
    EXPECT_EQ(std::string(DecodePlayerRecord(wire).name), std::string(127, 'x'));
}

TEST(FramePayload, TextsAreCutToTheLargestPayload) {
    FrameBuffer frame{};
    SetTextPayload(frame, std::string(2000, 't').c_str());
    // A 2000-character text is cut to 1024 bytes, with a NUL written at index 1024.
    EXPECT_EQ(ReadPacketHeader(frame).length, 1024u);
    EXPECT_EQ(FramePayload(frame)[1024], 0);
    SetInt32Payload(frame, -5);
    EXPECT_EQ(ReadPacketHeader(frame).length, 4u);
    EXPECT_EQ(FrameInt32(frame), -5);
    // The int32 payload is little-endian, so -5 starts with 0xFB.
    EXPECT_EQ(FramePayload(frame)[0], 0xFB);
}

}  // namespace
