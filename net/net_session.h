// The network session object: hosts or joins one multiplayer session. One
// instance, made by engine start-up and torn down by shutdown.
#pragma once

#include <cstdint>
#include <mutex>

struct NetLocalPlayer;

// A list of nodes, as the session keeps its players and queued messages.
struct NetNodeList {
    void* head = nullptr;
    void* tail = nullptr;
    int32_t count = 0;
};

struct NetSession {
    int32_t state = 101;
    int32_t defaultPlayerId = -1;  // -1: none
    int32_t reserved = 0;
    int32_t listenSocket = -1;     // -1: none
    int32_t sessionSocket = -1;    // -1: none
    NetNodeList players;           // NetLocalPlayer nodes
    NetNodeList secondList;
    int32_t networkType = 0;
    int32_t socketType = 0;
    // Both read and written only under mutex.
    uint8_t stopRequest = 1;
    uint8_t threadRunning = 0;
    std::mutex mutex;
    NetNodeList thirdList;
    NetNodeList fourthList;
};

// Null before start-up.
extern NetSession* gNetSession;
