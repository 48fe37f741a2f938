/*
 * Runs a session's life on the main thread. ResetSession stops any thread, closes the sockets,
 * drops the players and takes a fresh nlInit; HostSession or JoinSession then opens nonblocking
 * sockets, connects the session socket and starts the session thread. Requests go out through
 * NetSendAndWait, which tags them and polls the replies queue the thread fills, and
 * CreateLocalPlayer polls until the thread writes an id into its player node. In this file the
 * players, the replies and both thread flags are touched only under the session mutex.
 */
#include "net/net_session.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "net/net_clock.h"
#include "net/module_state.h"
#include "net/net_session_thread.h"
#include "runtime/int_math.h"

NetSession* gNetSession = nullptr;

void ResetNetSessionState() { gNetSession = nullptr; }

namespace {

// The poll sleep starts at 20 microseconds and doubles each round, capped at 1 ms: 20, 40, 80,
// 160, 320, 640, then 1000.
constexpr uint64_t kFirstPollSleepNs = 20000;
constexpr uint64_t kLastPollSleepNs = 1000000;

// Session sockets never block: the thread polls them.
NLsocket OpenSessionSocket(NLushort port, NLenum type) {
    // The blocking switch is global to the socket layer, so it is turned off only around nlOpen
    // and then restored; other sockets keep their mode.
    const bool blocking = nlGetBoolean(NL_BLOCKING_IO) != NL_FALSE;
    if (blocking) nlDisable(NL_BLOCKING_IO);
    const NLsocket socket = nlOpen(port, type);
    if (blocking) nlEnable(NL_BLOCKING_IO);
    return socket;
}

void CloseSocket(int32_t& socket) {
    if (socket != -1) nlClose(socket);
    socket = -1;
}

void CloseSessionSockets(NetSession& session) {
    CloseSocket(session.listenSocket);
    CloseSocket(session.sessionSocket);
}

bool StartSessionThread(NetSession& session) {
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        // threadRunning is set before the thread exists, so a check made before the thread first
        // runs already finds it alive.
        session.stopRequest = 0;
        session.threadRunning = 1;
    }
    session.thread = nlThreadCreate(NetSessionThread, &session, NL_TRUE);
    if (session.thread != NL_INVALID) return true;
    // On failure the flags go back to their idle state, and StopSessionThread finds no thread to
    // join.
    session.thread = -1;
    std::lock_guard<std::mutex> lock(session.mutex);
    session.stopRequest = 1;
    session.threadRunning = 0;
    return false;
}

// Calls done() under the session lock until it gives true (true) or the
// session's reply wait has passed (false).
template <class Done>
bool WaitForHost(NetSession& session, Done&& done) {
    const netclock::Deadline deadline(session.replyWaitMs);
    uint64_t sleepNs = kFirstPollSleepNs;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(session.mutex);
            if (done()) return true;
        }
        if (deadline.Passed()) return false;
        netclock::SleepNs(sleepNs);
        sleepNs = std::min(sleepNs * 2, kLastPollSleepNs);
    }
}

}  // namespace

NetSession::~NetSession() {
    // The ids are copied under the lock and the leave frames are sent after it is released,
    // because the mutex is never held across a socket write. Players still waiting for an id have
    // negative ids and are skipped.
    std::vector<int32_t> leaving;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const NetLocalPlayer& player : players) {
            if (player.record.id >= 0) leaving.push_back(player.record.id);
        }
    }
    if (sessionSocket != -1) {
        for (const int32_t id : leaving) {
            FrameBuffer frame{};
            WritePacketHeader(frame, {kPacketLeave, 0, kHostPlayerId, id});
            SendFrame(sessionSocket, frame);
        }
    }
    // The thread is stopped before the sockets close because it reads them until it is joined.
    StopSessionThread(*this);
    CloseSessionSockets(*this);
    if (networkReady) nlShutdown();
}

uint16_t SessionPort(const DynString& text) {
    const double value = text.ToNumber();
    // NaN, zero and negatives give the default. Otherwise the whole part is kept to 16 bits: 70000
    // gives 70000 - 65536 = 4464, and 65536 gives 0, which CmdNetHost refuses.
    if (std::isnan(value) || value <= 0.0) return kDefaultSessionPort;
    return static_cast<uint16_t>(static_cast<uint64_t>(intmath::ToInt64(value)) & 0xFFFFu);
}

void StopSessionThread(NetSession& session) {
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        session.stopRequest = 1;
    }
    if (session.thread == -1) return;
    nlThreadJoin(session.thread, nullptr);
    session.thread = -1;
}

void ResetSession(NetSession& session) {
    StopSessionThread(session);
    CloseSessionSockets(session);
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        session.players.clear();
        session.state = kFirstPlayerId;
    }
    session.networkType = static_cast<int32_t>(NL_IP);
    session.socketType = static_cast<int32_t>(NL_RELIABLE_PACKETS);
    session.defaultPlayerId = -1;
    // The socket layer's start-up is counted: give back only this session's.
    if (session.networkReady) nlShutdown();
    session.networkReady = nlInit() != NL_FALSE;
    if (session.networkReady) nlSelectNetwork(static_cast<NLenum>(session.networkType));
}

bool HostSession(NetSession& session, uint16_t port) {
    ResetSession(session);
    const NLenum type = static_cast<NLenum>(session.socketType);
    session.listenSocket = OpenSessionSocket(port, type);
    if (session.listenSocket == NL_INVALID) return false;
    if (!nlListen(session.listenSocket)) {
        CloseSocket(session.listenSocket);
        return false;
    }
    NLaddress listening;
    if (!nlGetLocalAddr(session.listenSocket, &listening)) return false;
    session.sessionSocket = OpenSessionSocket(0, type);
    if (session.sessionSocket == NL_INVALID) return false;
    // Port 0 listens where the system chose: connect there.
    NLaddress self;
    if (!nlGetLocalAddr(session.sessionSocket, &self) || !nlSetAddrPort(&self, listening.port) ||
        !nlConnect(session.sessionSocket, &self)) {
        CloseSocket(session.sessionSocket);
        return false;
    }
    // hosting is set here for the main thread's use; the thread itself tells host from member by
    // listenSocket.
    session.hosting = 1;
    if (StartSessionThread(session)) return true;
    CloseSessionSockets(session);
    return false;
}

bool JoinSession(NetSession& session, const char* address, uint16_t port) {
    ResetSession(session);
    session.sessionSocket = OpenSessionSocket(0, static_cast<NLenum>(session.socketType));
    if (session.sessionSocket == NL_INVALID) return false;
    NLaddress host;
    // A null or empty address resolves to this machine's own address, taken from the new socket.
    const bool found = address == nullptr || address[0] == 0 ? nlGetLocalAddr(session.sessionSocket, &host)
                                                              : nlGetAddrFromName(address, &host);
    if (!found || !nlSetAddrPort(&host, port) || !nlConnect(session.sessionSocket, &host)) {
        CloseSocket(session.sessionSocket);
        return false;
    }
    session.hosting = 0;
    if (!StartSessionThread(session)) {
        CloseSessionSockets(session);
        return false;
    }
    FrameBuffer frame{};
    WritePacketHeader(frame, {kPacketJoin, 0, kHostPlayerId, 0});
    // The join request waits like any other query, so the hidden requester is created first and
    // its id must come back too.
    if (NetSendAndWait(session, frame)) return true;
    StopSessionThread(session);
    CloseSessionSockets(session);
    return false;
}

int32_t CreateLocalPlayer(NetSession& session, const char* name, uint8_t hidden) {
    NetLocalPlayer* player = nullptr;
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        player = &session.players.emplace_back();
        player->record.socket = -1;
        player->record.id = kPlayerIdNew;
        player->record.hidden = hidden;
        SetPlayerName(player->record, name);
    }
    // Only an abandoned player is ever dropped by the thread, and only this
    // call abandons it: the node stays valid while we wait.
    int32_t id = -1;
    const auto assigned = [&] {
        if (player->record.id < 0) return false;
        id = player->record.id;
        return true;
    };
    // After a timed-out wait the id is checked once more under the lock. An id that arrived
    // between the last check and now is then kept, rather than abandoning a player that has
    // already been assigned.
    if (WaitForHost(session, assigned)) return id;
    std::lock_guard<std::mutex> lock(session.mutex);
    if (assigned()) return id;
    // Once it is marked abandoned the thread erases the node, and a PlayerId answer that comes
    // later is sent back to the host as a leave.
    player->record.id = kPlayerIdAbandoned;
    return -1;
}

bool NetSendAndWait(NetSession& session, FrameBuffer& frame) {
    // The hidden requester is made once per session (ResetSession sets the id back to -1), and the
    // host leaves hidden players out of its counts.
    if (session.defaultPlayerId < 0) {
        session.defaultPlayerId = CreateLocalPlayer(session, "", 1);
        if (session.defaultPlayerId < 0) return false;
    }
    PacketHeader request = ReadPacketHeader(frame);
    request.toId = kHostPlayerId;
    request.fromId = session.defaultPlayerId;
    WritePacketHeader(frame, request);
    const uint16_t tag = NextRequestTag(session.lastRequestTag);
    SetRequestTag(frame, tag);
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        // Replies left over from earlier requests are cleared before sending, so only answers that
        // arrive afterwards can match.
        session.replies.clear();
    }
    if (!SendFrame(session.sessionSocket, frame)) return false;
    return WaitForHost(session, [&] {
        while (!session.replies.empty()) {
            const FrameBuffer& reply = session.replies.front();
            const PacketHeader header = ReadPacketHeader(reply);
            // A reply is ours when its type and addressee match the request and AnswersRequest
            // accepts its tag against ours.
            const bool ours = header.type == request.type && header.toId == request.fromId &&
                              AnswersRequest(FrameRequestTag(reply), tag);
            if (ours) frame = reply;
            session.replies.pop_front();  // otherwise a late answer to an earlier request
            if (ours) return true;
        }
        return false;
    });
}

double CmdNetHost(const DynString& port) {
    if (gNetSession == nullptr) return 0.0;
    const uint16_t number = SessionPort(port);
    if (number == 0) {  // a multiple of 65536: no port to listen on
        // The session is still reset, so a refused port leaves no earlier session running.
        ResetSession(*gNetSession);
        return 0.0;
    }
    return HostSession(*gNetSession, number) ? 1.0 : 0.0;
}

double CmdNetJoin(const DynString& address, const DynString& port) {
    if (gNetSession == nullptr) return 0.0;
    return JoinSession(*gNetSession, address.CStr(), SessionPort(port)) ? 1.0 : 0.0;
}
