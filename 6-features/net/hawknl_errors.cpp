// The socket layer's errors: one code per thread, set by the call that failed.
#include <cerrno>

#include "net/hawknl_internal.h"

namespace nlimpl {
namespace {
// Thread-local, so no lock is needed. A call that succeeds never clears it.
thread_local NLenum tError = NL_NO_ERROR;
thread_local int tSystemError = 0;
}  // namespace

// Returns NL_INVALID so an NLint call can end with "return Fail(code)".
NLint Fail(NLenum error) {
    tError = error;
    return NL_INVALID;
}

// The NLboolean counterpart of Fail: it records the code and gives NL_FALSE.
NLboolean FailBool(NLenum error) {
    tError = error;
    return NL_FALSE;
}

// Keeps the errno for nlGetSystemError, then fails with NL_SYSTEM_ERROR.
NLint FailSystem(int error) {
    tSystemError = error;
    return Fail(NL_SYSTEM_ERROR);
}

// Maps the errno of a failed transfer to a code without setting the thread's code, which is left
// to the caller. Errors that mean the connection is gone become NL_SOCK_DISCONNECT; any other
// errno is kept and becomes NL_SYSTEM_ERROR.
NLenum TransferError(int error) {
    switch (error) {
        case ECONNRESET: case EPIPE: case ENOTCONN: case ETIMEDOUT: case ECONNABORTED:
        case EHOSTUNREACH: case ENETUNREACH: case ENETDOWN: case ENETRESET: case ESHUTDOWN:
            return NL_SOCK_DISCONNECT;
        default:
            tSystemError = error;
            return NL_SYSTEM_ERROR;
    }
}

}  // namespace nlimpl

NLenum nlGetError() { return nlimpl::tError; }
int nlGetSystemError() { return nlimpl::tSystemError; }

// Unknown codes fall to "unknown error", so any value gives a usable string.
const char* nlGetErrorStr(NLenum error) {
    switch (error) {
        case NL_NO_ERROR: return "no error";
        case NL_NO_NETWORK: return "network not initialised";
        case NL_OUT_OF_MEMORY: return "out of memory or descriptors";
        case NL_INVALID_ENUM: return "invalid enum or value";
        case NL_INVALID_SOCKET: return "invalid socket";
        case NL_INVALID_PORT: return "port in use or not allowed";
        case NL_INVALID_TYPE: return "call does not fit the connection type";
        case NL_SYSTEM_ERROR: return "system error";
        case NL_SOCK_DISCONNECT: return "connection lost";
        case NL_NOT_LISTEN: return "socket is not listening";
        case NL_CON_REFUSED: return "connection refused";
        case NL_NO_PENDING: return "no pending connection";
        case NL_BAD_ADDR: return "bad address";
        case NL_MESSAGE_END: return "end of stream";
        case NL_NULL_POINTER: return "null pointer";
        case NL_INVALID_GROUP: return "invalid group";
        case NL_BUFFER_SIZE: return "packet larger than the buffer";
        case NL_PACKET_SIZE: return "packet too large";
        case NL_TIMED_OUT: return "timed out";
        case NL_INVALID_THREAD: return "invalid thread";
        default: return "unknown error";
    }
}
