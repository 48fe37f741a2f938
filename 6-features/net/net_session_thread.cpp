/*
 * Runs the session thread. Each round it announces new local players to the host and reads frames
 * from the session socket; on a host it also accepts at most one connection and reads the member
 * connections that are ready. The round's frames then go, in order, to local players' message
 * queues, to the host logic that relays texts and answers requests, and last to the replies queue
 * or to players waiting for an id. The host's table, connections and scratch frame are this
 * thread's alone, while players, replies and flags are shared under the session mutex. Rounds
 * sleep kSessionRoundSleepNs and end once stopRequest is set.
 */
#include "net/net_session_thread.h"

#include <algorithm>
#include <array>
#include <vector>

#include "net/net_clock.h"
#include "net/net_session.h"

namespace {

void Enqueue(std::deque<FrameBuffer>& queue, const FrameBuffer& frame, size_t limit) {
    // A full queue loses its oldest frame: with a limit of 256, the 257th message pushes out the
    // first.
    if (queue.size() >= limit) queue.pop_front();
    queue.push_back(frame);
}

// Header fields of a frame whose payload is already in place.
void Address(FrameBuffer& frame, uint8_t type, int32_t toId, int32_t fromId) {
    PacketHeader header = ReadPacketHeader(frame);
    header.type = type;
    header.toId = toId;
    header.fromId = fromId;
    WritePacketHeader(frame, header);
}

class SessionThread {
public:
    explicit SessionThread(NetSession& session) : session_(session) {}
    void Run();

private:
    // One frame of this round with the connection it came on; taken marks it as handled so that
    // later stages skip it.
    struct Received {
        FrameBuffer frame;
        NLsocket connection;  // kSessionSocket: from the host
        bool taken = false;
    };
    // Frames from the host carry NL_INVALID as their connection, a value no accepted connection
    // has.
    static constexpr NLsocket kSessionSocket = NL_INVALID;

    bool StopRequested();
    void AnnounceNewPlayers();
    void ReadSessionSocket();
    bool AcceptConnection();
    void ReadConnections();
    void DropConnection(NLsocket connection);
    bool Speaks(NLsocket connection, int32_t id) const;
    void DeliverToLocalPlayers();
    void ServeMembers();
    void Relay(FrameBuffer& frame);
    void Answer(const Received& request);
    void TakeHostFrames();
    void EndSession();
    void End();

    NetSession& session_;
    NLint group_ = NL_INVALID;
    std::vector<NLsocket> connections_;
    std::array<NLsocket, kMaxConnections> ready_{};
    std::vector<PlayerRecord> table_;  // the host's players, in order of creation
    std::vector<Received> incoming_;   // this round's frames, in order
    // Scratch frame reused for announcements, answers and leave frames; only this thread touches
    // it.
    FrameBuffer frame_{};
    // Numbers this thread's creation requests, separately from the main thread's lastRequestTag.
    uint16_t lastCreationTag_ = 0;
};

void SessionThread::Run() {
    group_ = nlGroupCreate();
    while (!StopRequested()) {
        AnnounceNewPlayers();
        incoming_.clear();
        ReadSessionSocket();
        // Hosting is known from the listen socket, which the main thread sets before starting the
        // thread and leaves alone while it runs.
        const bool host = session_.listenSocket != -1;
        if (host) {
            if (!AcceptConnection()) {
                // EndSession closes the sockets, and break skips the rest of the round before End.
                EndSession();
                break;
            }
            ReadConnections();
        }
        // Local delivery runs before ServeMembers, so a text addressed to one of this member's own
        // players is queued here and marked taken instead of being relayed again.
        DeliverToLocalPlayers();
        if (host) ServeMembers();
        TakeHostFrames();
        netclock::SleepNs(kSessionRoundSleepNs);
    }
    End();
}

bool SessionThread::StopRequested() {
    std::lock_guard<std::mutex> lock(session_.mutex);
    return session_.stopRequest != 0;
}

void SessionThread::AnnounceNewPlayers() {
    std::unique_lock<std::mutex> lock(session_.mutex);
    auto& players = session_.players;
    for (auto it = players.begin(); it != players.end();) {
        NetLocalPlayer& player = *it;
        if (player.record.id == kPlayerIdAbandoned) {
            it = players.erase(it);
            continue;
        }
        if (player.record.id == kPlayerIdNew) {
            // The tag is stored on the player before sending, so the host's answer can be matched
            // back to it.
            player.requestTag = NextRequestTag(lastCreationTag_);
            SetPlayerPayload(frame_, player.record);
            Address(frame_, kPacketCreatePlayer, kHostPlayerId, 0);
            SetRequestTag(frame_, player.requestTag);
            // The main thread only appends players or abandons them; only
            // this thread unlinks one, so the node outlives the unlock.
            lock.unlock();
            SendFrame(session_.sessionSocket, frame_);
            lock.lock();
            // The id is checked again after relocking because the main thread may have abandoned
            // the player while the frame was being sent.
            if (player.record.id == kPlayerIdNew) player.record.id = kPlayerIdRequested;
        }
        ++it;
    }
}

void SessionThread::ReadSessionSocket() {
    // At most kMaxSessionFramesPerRound frames are read per round, so a busy socket cannot keep
    // the thread from its other work.
    for (int32_t n = 0; n < kMaxSessionFramesPerRound; ++n) {
        if (ReceiveFrame(session_.sessionSocket, frame_) != FrameReceipt::kAccepted) return;
        incoming_.push_back({frame_, kSessionSocket});
    }
}

// False when the listener is gone and the session must end.
bool SessionThread::AcceptConnection() {
    const NLsocket connection = nlAcceptConnection(session_.listenSocket);
    if (connection == NL_INVALID) {
        const NLenum error = nlGetError();
        // Only these three errors mean the listener is gone; any other failure, such as no
        // connection waiting, returns true.
        return error != NL_NOT_LISTEN && error != NL_INVALID_SOCKET && error != NL_NO_NETWORK;
    }
    // A connection beyond kMaxConnections, or one the group will not take, is closed at once.
    if (connections_.size() >= static_cast<size_t>(kMaxConnections) || !nlGroupAddSocket(group_, connection)) {
        nlClose(connection);
        return true;
    }
    connections_.push_back(connection);
    return true;
}

void SessionThread::ReadConnections() {
    if (connections_.empty()) return;
    // A zero timeout makes the poll return at once with the connections that have data.
    const NLint count = nlPollGroup(group_, NL_READ_STATUS, ready_.data(), kMaxConnections, 0);
    for (NLint i = 0; i < count; ++i) {
        const NLsocket connection = ready_[static_cast<size_t>(i)];
        Received received{{}, connection};
        switch (ReceiveFrame(connection, received.frame)) {
            case FrameReceipt::kLost:
                DropConnection(connection);
                break;
            case FrameReceipt::kAccepted: {
                const PacketHeader header = ReadPacketHeader(received.frame);
                // Apart from creation requests, a frame is kept only when its fromId is a player
                // created over the same connection, so one member cannot speak for another
                // member's players.
                if (header.type == kPacketCreatePlayer || Speaks(connection, header.fromId)) {
                    incoming_.push_back(received);
                }
                break;
            }
            case FrameReceipt::kNone:
            case FrameReceipt::kDropped:
                break;
        }
    }
}

void SessionThread::DropConnection(NLsocket connection) {
    nlGroupDeleteSocket(group_, connection);
    nlClose(connection);
    std::erase(connections_, connection);
    // Players created over the lost connection leave the host table with it.
    std::erase_if(table_, [&](const PlayerRecord& entry) { return entry.socket == connection; });
}

bool SessionThread::Speaks(NLsocket connection, int32_t id) const {
    return std::any_of(table_.begin(), table_.end(),
                       [&](const PlayerRecord& entry) { return entry.id == id && entry.socket == connection; });
}

void SessionThread::DeliverToLocalPlayers() {
    std::lock_guard<std::mutex> lock(session_.mutex);
    for (Received& received : incoming_) {
        const PacketHeader header = ReadPacketHeader(received.frame);
        if (header.type != kPacketText) continue;
        if (header.toId == kEveryPlayerId) {
            // Players not yet announced would miss the host's copies: they
            // get theirs here, and the message still goes round.
            for (NetLocalPlayer& player : session_.players) {
                if (player.record.id == kPlayerIdNew) Enqueue(player.messages, received.frame, kMaxQueuedMessages);
            }
            continue;
        }
        if (header.toId < 0) continue;  // no player waiting for an id is an addressee
        for (NetLocalPlayer& player : session_.players) {
            if (player.record.id != header.toId) continue;
            Enqueue(player.messages, received.frame, kMaxQueuedMessages);
            // taken keeps a frame delivered here from being relayed or queued as a reply later.
            received.taken = true;
            break;
        }
    }
}

void SessionThread::ServeMembers() {
    for (Received& received : incoming_) {
        // Frames from the session socket are answers from the host and are left for
        // TakeHostFrames; member requests arrive on accepted connections, the host's own included.
        if (received.taken || received.connection == kSessionSocket) continue;
        const PacketHeader header = ReadPacketHeader(received.frame);
        if (header.type == kPacketText) {
            Relay(received.frame);
        } else if (header.toId == kHostPlayerId) {
            Answer(received);
        }
        received.taken = true;
    }
}

void SessionThread::Relay(FrameBuffer& frame) {
    PacketHeader header = ReadPacketHeader(frame);
    // A direct text goes to the first table entry with the addressee's id; an unknown id drops it.
    if (header.toId != kEveryPlayerId) {
        for (const PlayerRecord& entry : table_) {
            if (entry.id != header.toId) continue;
            SendFrame(entry.socket, frame);
            return;
        }
        return;
    }
    const int32_t sender = header.fromId;
    for (const PlayerRecord& entry : table_) {
        // A broadcast skips hidden players, entries with a nonzero reserved field and the sender,
        // and each copy carries its receiver's own id as toId.
        if (entry.hidden != 0 || entry.reserved != 0 || entry.id == sender) continue;
        header.toId = entry.id;
        WritePacketHeader(frame, header);
        SendFrame(entry.socket, frame);
    }
}

void SessionThread::Answer(const Received& request) {
    const PacketHeader header = ReadPacketHeader(request.frame);
    const uint16_t tag = FrameRequestTag(request.frame);
    FrameBuffer& reply = frame_;
    // The reply starts from a zeroed header; the payload setters below fill in its length.
    WritePacketHeader(reply, {});
    switch (header.type) {
        case kPacketCreatePlayer: {
            // A creation request of the wrong size, or one beyond kMaxHostPlayers, gets no answer,
            // so the member's wait runs out.
            if (header.length != static_cast<uint32_t>(kPlayerRecordSize) || table_.size() >= kMaxHostPlayers) return;
            const PlayerRecord sent = DecodePlayerRecord(FramePayload(request.frame));
            PlayerRecord& entry = table_.emplace_back();
            entry.socket = request.connection;
            entry.hidden = sent.hidden;
            SetPlayerName(entry, sent.name);
            {
                std::lock_guard<std::mutex> lock(session_.mutex);
                // state is shared with the main thread, so it is read and advanced under the
                // mutex; successive creations get consecutive ids.
                entry.id = session_.state++;
            }
            // The new id travels as the toId of a PlayerId frame, and the request's tag is echoed
            // with it.
            Address(reply, kPacketPlayerId, entry.id, kHostPlayerId);
            SetRequestTag(reply, tag);
            SendFrame(request.connection, reply);
            return;
        }
        case kPacketLeave:
            // A leave removes every table entry that has the sender's id, whatever connection it
            // came from.
            std::erase_if(table_, [&](const PlayerRecord& entry) { return entry.id == header.fromId; });
            return;
        case kPacketPlayerCount: {
            const auto visible = std::count_if(table_.begin(), table_.end(),
                                               [](const PlayerRecord& entry) { return entry.hidden == 0; });
            SetInt32Payload(reply, static_cast<int32_t>(visible));
            break;
        }
        case kPacketPlayerIdAt: {
            const int32_t index = FrameInt32(request.frame);
            int32_t id = 0;
            int32_t position = 0;
            for (const PlayerRecord& entry : table_) {
                if (entry.hidden != 0) continue;
                // index counts visible players from 0. Over the entries hidden, B, C, index 1
                // skips the hidden one and returns C; a negative index returns the first visible
                // player, and one past the end leaves id 0.
                if (position++ >= index) {
                    id = entry.id;
                    break;
                }
            }
            SetInt32Payload(reply, id);
            break;
        }
        case kPacketPlayerName: {
            const int32_t id = FrameInt32(request.frame);
            const auto named =
                std::find_if(table_.begin(), table_.end(), [&](const PlayerRecord& entry) { return entry.id == id; });
            if (named == table_.end() || named->name[0] == 0) return;  // no answer: the wait runs out
            SetTextPayload(reply, named->name);
            break;
        }
        case kPacketJoin:
            SetInt32Payload(reply, 1);
            break;
        default:
            return;
    }
    // The asker is a player of the connection the request came on.
    Address(reply, header.type, header.fromId, kHostPlayerId);
    // Echoing the tag lets the member's NetSendAndWait tell this answer apart from late ones.
    SetRequestTag(reply, tag);
    SendFrame(request.connection, reply);
}

void SessionThread::TakeHostFrames() {
    std::vector<int32_t> unclaimed;
    {
        std::lock_guard<std::mutex> lock(session_.mutex);
        for (const Received& received : incoming_) {
            if (received.taken || received.connection != kSessionSocket) continue;
            const PacketHeader header = ReadPacketHeader(received.frame);
            if (header.fromId != kHostPlayerId) continue;
            // Types from kPacketPlayerCount upward are query answers and go to the replies queue,
            // which keeps at most kMaxQueuedReplies.
            if (header.type >= kPacketPlayerCount) {
                Enqueue(session_.replies, received.frame, kMaxQueuedReplies);
            } else if (header.type == kPacketPlayerId) {
                // Unnumbered: the first player still waiting takes it.
                const uint16_t tag = FrameRequestTag(received.frame);
                auto& players = session_.players;
                const auto waiting = std::find_if(players.begin(), players.end(), [&](const NetLocalPlayer& player) {
                    return player.record.id == kPlayerIdRequested && AnswersRequest(tag, player.requestTag);
                });
                if (waiting != players.end()) {
                    waiting->record.id = header.toId;
                } else if (header.toId >= 0) {
                    unclaimed.push_back(header.toId);
                }
            }
        }
    }
    // An id that came after its player was given up: the host forgets it.
    for (const int32_t id : unclaimed) {
        WritePacketHeader(frame_, {kPacketLeave, 0, kHostPlayerId, id});
        SendFrame(session_.sessionSocket, frame_);
    }
}

// The listener is gone: the session cannot go on.
void SessionThread::EndSession() {
    {
        std::lock_guard<std::mutex> lock(session_.mutex);
        session_.stopRequest = 1;
    }
    // The main thread resets the socket fields once it has joined us.
    nlClose(session_.listenSocket);
    nlClose(session_.sessionSocket);
}

void SessionThread::End() {
    // Member connections are closed and the group destroyed before threadRunning is cleared, so a
    // stopped thread holds no connections of its own.
    for (const NLsocket connection : connections_) nlClose(connection);
    connections_.clear();
    if (group_ != NL_INVALID) nlGroupDestroy(group_);
    std::lock_guard<std::mutex> lock(session_.mutex);
    session_.stopRequest = 1;
    session_.threadRunning = 0;
}

}  // namespace

void* NetSessionThread(void* data) {
    // The argument is the NetSession given by StartSessionThread; the SessionThread lives on this
    // thread's stack until Run returns.
    SessionThread(*static_cast<NetSession*>(data)).Run();
    return nullptr;
}
