// The socket layer the network code is written against: the HawkNL calls the
// sessions and the HTTP download use, over POSIX TCP sockets, std::thread and
// std::mutex. Everything in net/ reaches the network through this header only.
//
// The layer is written in parts by concern, sharing hawknl_internal.h:
// hawknl_sockets.cpp (the socket table, start-up, switches, open, listen,
// accept, connect, close), hawknl_transfer.cpp (read and write, the packet
// framing), hawknl_address.cpp, hawknl_groups.cpp (groups and polling),
// hawknl_threads.cpp (threads and mutexes) and hawknl_errors.cpp.
//
// Sockets (NLsocket) are small ids of this layer, never file descriptors; a
// closed id is not reused while the process runs.
//
// Connection types:
// - NL_RELIABLE: a plain TCP byte stream with recv semantics.
// - NL_RELIABLE_PACKETS: TCP carrying packets, each the bytes 'N', 'L', the
//   payload length as unsigned 16-bit big-endian, then the payload (at most
//   NL_MAX_PACKET_LENGTH bytes). TCP_NODELAY is set: packets are small and
//   latency matters.
//
// Behaviour (where HawkNL leaves a choice, these are this layer's):
// - Every call may be made from any thread. nlClose may close a socket that
//   another thread is using: that thread's call ends as on a lost connection.
// - nlInit/nlShutdown are counted. A shutdown without a matching init does
//   nothing; when the count returns to 0 every socket and group is closed.
//   Every socket and group call fails with NL_NO_NETWORK while it is 0.
// - Blocking is a property of each socket, fixed when nlOpen creates it from
//   the NL_BLOCKING_IO switch of that moment (default off); accepted sockets
//   take their listener's. Turning the switch later changes no open socket.
// - nlConnect waits for the outcome (at most kNlConnectTimeoutMs) on any
//   socket, so that a refused or unreachable host fails there and not at the
//   first write. Sockets are bound to the address set with nlSetLocalAddr
//   (default: any local address).
// - nlWrite on a packet socket sends the whole packet or nothing, header and
//   payload in one call; the writes of several threads on one socket never
//   interleave. A plain socket that does not block sends what fits (0 when
//   nothing does). Writes never raise SIGPIPE. A peer that takes none of a
//   pending write for the socket's write timeout (kNlWriteStallMs unless
//   nlSetWriteTimeout says otherwise) is cut off: the write gives -1 with
//   NL_SOCK_DISCONNECT and the connection reads as lost from then on.
// - nlRead on a packet socket returns one whole packet; a socket that does
//   not block returns 0 while no complete packet has arrived. A packet larger
//   than the caller's buffer is consumed and dropped: -1 with NL_BUFFER_SIZE,
//   and the next packet reads normally. An empty packet reads as 0, like "no
//   packet yet" on a socket that does not block. A wrong magic or a length
//   over NL_MAX_PACKET_LENGTH cannot be resynchronised: the connection reads
//   as lost (NL_SOCK_DISCONNECT) from then on. Each socket holds at most one
//   largest packet and a few KiB more; the rest stays with the kernel, so a
//   flood costs no memory here.
// - End of stream: -1 with NL_MESSAGE_END (after every complete packet that
//   arrived before it); a reset or other connection failure: -1 with
//   NL_SOCK_DISCONNECT. A blocking read that waited longer than the socket's
//   read timeout (nlSetReadTimeout, default none): -1 with NL_TIMED_OUT.
// - nlPollGroup with NL_READ_STATUS reports a packet socket only when a
//   complete packet is buffered or the connection has ended or failed; a
//   plain socket when it has bytes, has ended or failed; a listener when a
//   connection waits. The timeout is in milliseconds; 0 does not wait, a
//   negative one waits until some socket is ready (an empty group returns 0
//   at once).
// - nlGetError is per thread and is not cleared by calls that succeed: read
//   it only right after a call that failed.
// - nlGetLocalAddr of a socket bound to any address gives 127.0.0.1, the
//   address by which the machine reaches itself. nlGetAllLocalAddr lists the
//   IPv4 addresses of the machine's interfaces that are up, loopback
//   included, with port 0.
#pragma once

#include <cstdint>

using NLboolean = uint8_t;
using NLint = int32_t;
using NLushort = uint16_t;
using NLenum = uint32_t;
using NLsocket = int32_t;
using NLthreadID = int32_t;
using NLThreadFunc = void* (*)(void* data);

constexpr NLboolean NL_FALSE = 0;
constexpr NLboolean NL_TRUE = 1;
constexpr NLint NL_INVALID = -1;
constexpr NLint NL_MAX_PACKET_LENGTH = 16384;
// Room a caller gives nlAddrToString.
constexpr NLint NL_MAX_STRING_LENGTH = 256;

// Limits of this layer (see above).
constexpr NLint kNlConnectTimeoutMs = 10000;
constexpr NLint kNlWriteStallMs = 5000;

// Networks (nlSelectNetwork): only NL_IP is offered.
constexpr NLenum NL_IP = 0x0003;

// Connection types (nlOpen).
constexpr NLenum NL_RELIABLE = 0x0010;
constexpr NLenum NL_RELIABLE_PACKETS = 0x0011;

// Switches (nlEnable, nlDisable, nlGetBoolean). NL_SOCKET_STATS is accepted
// and kept, but this layer counts nothing.
constexpr NLenum NL_BLOCKING_IO = 0x0020;
constexpr NLenum NL_SOCKET_STATS = 0x0021;

// Poll status (nlPollGroup).
constexpr NLenum NL_READ_STATUS = 0x0030;

// Error codes (nlGetError).
constexpr NLenum NL_NO_ERROR = 0;
constexpr NLenum NL_NO_NETWORK = 0x0101;       // not initialised
constexpr NLenum NL_OUT_OF_MEMORY = 0x0102;    // also: no descriptors left
constexpr NLenum NL_INVALID_ENUM = 0x0103;
constexpr NLenum NL_INVALID_SOCKET = 0x0104;
constexpr NLenum NL_INVALID_PORT = 0x0105;
constexpr NLenum NL_INVALID_TYPE = 0x0106;     // call does not fit the connection type
constexpr NLenum NL_SYSTEM_ERROR = 0x0107;     // see nlGetSystemError
constexpr NLenum NL_SOCK_DISCONNECT = 0x0108;  // reset, failure, framing error, stalled peer
constexpr NLenum NL_NOT_LISTEN = 0x0109;
constexpr NLenum NL_CON_REFUSED = 0x010A;
constexpr NLenum NL_NO_PENDING = 0x010B;       // no connection waits to be accepted
constexpr NLenum NL_BAD_ADDR = 0x010C;
constexpr NLenum NL_MESSAGE_END = 0x010D;      // the peer closed in order
constexpr NLenum NL_NULL_POINTER = 0x010E;
constexpr NLenum NL_INVALID_GROUP = 0x010F;
constexpr NLenum NL_BUFFER_SIZE = 0x0110;      // packet larger than the read buffer
constexpr NLenum NL_PACKET_SIZE = 0x0111;      // packet larger than NL_MAX_PACKET_LENGTH
constexpr NLenum NL_TIMED_OUT = 0x0112;
constexpr NLenum NL_INVALID_THREAD = 0x0113;

// An IPv4 address and port.
struct NLaddress {
    uint32_t host = 0;  // a.b.c.d as (a << 24) | (b << 16) | (c << 8) | d
    NLushort port = 0;
    NLboolean valid = NL_FALSE;
};

// Initialisation and switches.
NLboolean nlInit();
void nlShutdown();
NLboolean nlSelectNetwork(NLenum network);
NLboolean nlEnable(NLenum name);
NLboolean nlDisable(NLenum name);
NLboolean nlGetBoolean(NLenum name);

// Sockets.
NLsocket nlOpen(NLushort port, NLenum type);
NLboolean nlListen(NLsocket socket);
// NL_INVALID with NL_NO_PENDING when nothing waits, NL_NOT_LISTEN for a
// socket that does not listen.
NLsocket nlAcceptConnection(NLsocket socket);
NLboolean nlConnect(NLsocket socket, const NLaddress* address);
NLint nlRead(NLsocket socket, void* buffer, NLint nbytes);
NLint nlWrite(NLsocket socket, const void* buffer, NLint nbytes);
NLboolean nlClose(NLsocket socket);
// Blocking reads of this socket give up after ms milliseconds (0: never).
// This layer's own call.
NLboolean nlSetReadTimeout(NLsocket socket, NLint ms);
// A write that waits ms milliseconds (at least 1) without the peer taking a
// byte cuts the connection off. This layer's own call.
NLboolean nlSetWriteTimeout(NLsocket socket, NLint ms);

// Addresses.
NLboolean nlGetLocalAddr(NLsocket socket, NLaddress* address);
// Sockets opened from now on bind to this address (host 0: any).
NLboolean nlSetLocalAddr(const NLaddress* address);
// The list stays valid until the calling thread calls this again; null with
// a count of 0 when there is none.
const NLaddress* nlGetAllLocalAddr(NLint* count);
// Writes "a.b.c.d", with ":port" only when the port is not 0, into string
// (NL_MAX_STRING_LENGTH bytes) and returns it.
char* nlAddrToString(const NLaddress* address, char* string);
// A dotted quad with an optional ":port"; else "host:port" or a host name,
// which resolves to its first IPv4 address.
NLboolean nlGetAddrFromName(const char* name, NLaddress* address);
NLboolean nlSetAddrPort(NLaddress* address, NLushort port);
NLushort nlGetPortFromAddr(const NLaddress* address);

// Groups of sockets.
NLint nlGroupCreate();
NLboolean nlGroupDestroy(NLint group);
NLboolean nlGroupAddSocket(NLint group, NLsocket socket);
NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket);
// Fills sockets with at most number ready sockets and returns their count;
// NL_INVALID on error.
NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout);

// Errors of the calling thread.
NLenum nlGetError();
int nlGetSystemError();  // errno behind the last NL_SYSTEM_ERROR
const char* nlGetErrorStr(NLenum error);

// Threads and mutexes; usable without nlInit.
// A joinable thread must be joined with nlThreadJoin; the others run detached.
// A creation that fails (NL_OUT_OF_MEMORY, NL_SYSTEM_ERROR) has started no
// thread.
NLthreadID nlThreadCreate(NLThreadFunc func, void* data, NLboolean joinable);
NLboolean nlThreadJoin(NLthreadID thread, void** status);

// A plain mutex, not recursive.
struct NLmutexRecord;
using NLmutex = NLmutexRecord*;
NLboolean nlMutexInit(NLmutex* mutex);
NLboolean nlMutexLock(NLmutex* mutex);
NLboolean nlMutexUnlock(NLmutex* mutex);
NLboolean nlMutexDestroy(NLmutex* mutex);
