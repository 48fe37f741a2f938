// The network session object: hosts or joins one multiplayer session. One
// instance, made by engine start-up and torn down by shutdown (deleting it
// ends its session: leave frames for its players, the thread stopped and
// joined, sockets closed).
//
// A host is also a member of its own session: it listens for members and
// connects its session socket to itself, so that its own players reach the
// host's logic by the same road as everyone else's.
//
// Threads: the main thread runs the commands; the session thread
// (net_session_thread.h) runs while a session is hosted or joined. They share
// the players with their queues, the replies, the next player id and the two
// flags under `mutex`, which is never held across a socket write or a sleep.
// The sockets are set by the main thread before the thread starts and changed
// again only after it has been joined; the host's player table is the
// thread's own.
//
// Waiting for the host is polling: a check under the lock, then a sleep that
// starts at 20 microseconds and doubles up to 1 ms, until the session's
// replyWaitMs (kReplyWaitMs unless changed) have passed on the network
// code's real clock (net/net_clock.h), whatever clock the frames run on. An
// answer ends the wait at once; tests that want a short wait set a short
// replyWaitMs.
//
// Answers are told apart by the request number in the last two of a frame's
// three trailing bytes (packet_protocol.h): a member numbers its requests
// (never 0) and our host echoes the number. An answer numbered 0 comes from
// a host that does not number its answers: a player id then goes to the
// first player still waiting for one, and a reply is matched by its type and
// requester id alone. Any other number that is not the one awaited marks a
// late answer to an earlier request, which is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <mutex>

#include "net/hawknl.h"
#include "net/packet_protocol.h"
#include "runtime/dyn_string.h"

constexpr uint16_t kDefaultSessionPort = 26000;
constexpr uint32_t kReplyWaitMs = 2000;
// A player's queue keeps the newest messages: a peer that floods one with
// more than this drops the oldest ones.
constexpr size_t kMaxQueuedMessages = 256;
// Replies waiting for a requester; more are stale anyway.
constexpr size_t kMaxQueuedReplies = 16;

// Ids of players not yet known to the host.
constexpr int32_t kPlayerIdNew = -1;        // its creation request is not yet sent
constexpr int32_t kPlayerIdAbandoned = -2;  // nobody waits for it: the thread drops it
constexpr int32_t kPlayerIdRequested = -3;  // waiting for the host's answer

// One of this member's players, with the messages addressed to it.
struct NetLocalPlayer {
    PlayerRecord record;       // socket -1 here; id as above or assigned
    uint16_t requestTag = 0;   // number of its creation request
    std::deque<FrameBuffer> messages;  // oldest first, at most kMaxQueuedMessages
};

struct NetSession {
    NetSession() = default;
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;
    ~NetSession();

    int32_t state = kFirstPlayerId;  // the next id this host gives a player
    int32_t defaultPlayerId = -1;    // this member's hidden requester; -1: none
    uint8_t hosting = 0;             // 1 after a host, 0 after a join
    int32_t listenSocket = -1;       // -1: none
    int32_t sessionSocket = -1;      // -1: none
    std::list<NetLocalPlayer> players;
    std::deque<FrameBuffer> replies;  // answers from the host, oldest first
    int32_t networkType = 0;
    int32_t socketType = 0;
    // Both read and written only under mutex. threadRunning is set before the
    // thread is created and cleared by the thread as it ends.
    uint8_t stopRequest = 1;
    uint8_t threadRunning = 0;
    std::mutex mutex;

    // Main thread only.
    uint32_t replyWaitMs = kReplyWaitMs;  // how long a command waits for the host
    NLthreadID thread = -1;       // the session thread, to join; -1: none
    bool networkReady = false;    // this session holds an nlInit
    uint16_t lastRequestTag = 0;
};

// Null before start-up.
extern NetSession* gNetSession;

// The port argument of host and join: the text as a number; 0 or below gives
// kDefaultSessionPort, else the whole part cut to 16 bits.
uint16_t SessionPort(const DynString& text);

// Asks the thread to end and joins it. Nothing happens without a thread.
void StopSessionThread(NetSession& session);
// Stops the thread, closes the sockets, drops the players and prepares the
// socket layer for a new session.
void ResetSession(NetSession& session);

// Resets, listens on port, connects the session socket to it and starts the
// thread. True when the session runs.
bool HostSession(NetSession& session, uint16_t port);
// Resets, connects to address ("" is this machine), starts the thread and
// asks to join. True when the host answered; otherwise no thread is left.
bool JoinSession(NetSession& session, const char* address, uint16_t port);

// Sends the request in frame (type, length and payload filled) and waits for
// the host's answer to it, which replaces the frame. The first request of a
// member creates its hidden requester player first. False when no answer
// came (or the request could not be sent).
bool NetSendAndWait(NetSession& session, FrameBuffer& frame);

// Adds a local player and waits for its id from the host; -1 when none came
// (the player is then abandoned).
int32_t CreateLocalPlayer(NetSession& session, const char* name, uint8_t hidden);

// The commands on gNetSession (0.0 when there is none).
double CmdNetHost(const DynString& port);
double CmdNetJoin(const DynString& address, const DynString& port);
