// The session thread: runs in rounds until asked to stop. Each round it
// announces new local players to the host, reads every frame from the
// session socket and, on the host, accepts at most one connection and reads
// at most one frame from each connection that has one; then it hands text
// messages to local players, answers and relays (host), files the host's
// replies and player ids, drops whatever nobody took, and sleeps 10
// microseconds of real time (net/net_clock.h: the thread never reads or
// moves the frame clock).
//
// A player id from the host goes to the local player whose creation request
// carried its number, or, when the host does not number its answers, to the
// first player still waiting. An id nobody waits for (its player was given
// up) is given back with a leave frame.
//
// Rules the host keeps against members that misbehave:
// - At most kMaxConnections connections (its own included); a further one is
//   accepted and closed at once.
// - A frame from a connection must come from one of the players that
//   connection created (its fromId), except a creation request; others are
//   ignored, so no member speaks, leaves or asks for another's player.
// - A lost connection removes every player it created.
// - At most kMaxHostPlayers players; further creation requests go unanswered.
// - An accept error ends the session only when the listener itself is gone;
//   running out of descriptors and aborted connections are passed over.
// Frames from the session socket are the host's: only they are taken as
// replies and player ids, and the host never answers or relays them.
// When the thread ends, the host's connections are closed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kMaxConnections = 100;
constexpr size_t kMaxHostPlayers = 1000;
// Frames read from the session socket in one round, so that a stream that
// never pauses still lets the round end.
constexpr int32_t kMaxSessionFramesPerRound = 256;
constexpr uint64_t kSessionRoundSleepNs = 10000;

// Entry point for nlThreadCreate; data is the NetSession. Returns null.
void* NetSessionThread(void* data);
