// One resource fetched with a plain HTTP/1.0 GET and stored in a local file,
// and the list of the machine's own addresses.
#pragma once

#include <cstdint>

#include "net/net_session.h"
#include "runtime/dyn_string.h"

// How long a download may take, in real time whatever clock the frames run
// on. A server that sends nothing for idleMs, or has not finished after
// totalMs, ends the download as failed.
struct HttpLimits {
    int32_t idleMs = 30000;
    int32_t totalMs = 10 * 60 * 1000;
};

// Fetches "http://host:port" + path into localFile; 1 on success, else 0.
// Success means the response began with a 2xx status line, its header
// ended, the body was stored whole and the server closed the connection in
// order. The body goes to a fresh file beside localFile (whatever letter
// case it already has) that replaces it only on success: on any failure the
// old file stays as it was (a failure after the connection was made prints
// "can't write to file: NAME"). Nothing is sent when host or path holds a CR or LF,
// or the request does not fit its 4096-byte buffer. The port is taken modulo
// 65536. The download's socket blocks on reads; no other socket, and no
// switch of the socket layer, is changed. The session is not used.
int32_t HttpDownload(NetSession* session, const char* host, const char* path, int32_t port, const char* localFile,
                     const HttpLimits& limits = {});

// The command: the port is cut toward zero to an integer; texts holding a
// NUL are refused. 1.0 or 0.0.
double CmdHttpGet(const DynString& host, const DynString& path, double port, const DynString& localFile);

// Ends the session in progress (ResetSession), then lists the machine's
// IPv4 addresses as "a.b.c.d", joined by "|", in the order the system lists
// its interfaces; "" when there is none.
DynString CmdNetLocalAddresses();
