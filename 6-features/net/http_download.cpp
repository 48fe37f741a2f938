#include "net/http_download.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/replace_file.h"
#include "net/hawknl.h"
#include "net/net_clock.h"
#include "runtime/int_math.h"

namespace {

constexpr size_t kTransferBufferSize = 4096;
constexpr int32_t kMaxChunk = 4095;
constexpr size_t kAddressTextSize = 4096;

// Restores the socket layer's switches as the download found them.
class SwitchGuard {
public:
    explicit SwitchGuard(NLenum name) : name_(name), was_(nlGetBoolean(name) != NL_FALSE) {}
    ~SwitchGuard() { was_ ? nlEnable(name_) : nlDisable(name_); }

private:
    NLenum name_;
    bool was_;
};

bool HoldsLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Tells where the response header ends, across chunks: "\n" counts a line
// end, "\r" leaves the count, any other byte resets it; the second line end
// in a row ends the header. Also keeps the status line to judge it.
class HeaderScan {
public:
    // Bytes of the chunk before the body (all of them while the header goes on).
    size_t Feed(const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size && lineEnds_ < 2; ++i) {
            const uint8_t b = bytes[i];
            if (!statusDone_) {
                if (b == '\n') {
                    statusDone_ = true;
                } else if (status_.size() < 64) {
                    status_.push_back(static_cast<char>(b));
                }
            }
            if (b == '\n') {
                ++lineEnds_;
            } else if (b != '\r') {
                lineEnds_ = 0;
            }
            if (lineEnds_ == 2) return i + 1;
        }
        return lineEnds_ == 2 ? 0 : size;
    }
    bool Done() const { return lineEnds_ == 2; }
    // "HTTP/x.y 2nn ...".
    bool Success() const {
        if (!statusDone_ || status_.compare(0, 5, "HTTP/") != 0) return false;
        const size_t blank = status_.find(' ');
        return blank != std::string::npos && status_.size() >= blank + 4 && status_[blank + 1] == '2' &&
               std::isdigit(static_cast<unsigned char>(status_[blank + 2])) &&
               std::isdigit(static_cast<unsigned char>(status_[blank + 3]));
    }

private:
    int32_t lineEnds_ = 0;
    bool statusDone_ = false;
    std::string status_;
};

// Sends the request and stores the body in file; true when the whole
// response arrived and it is one to keep.
bool Transfer(NLsocket socket, const char* request, std::FILE* file, const HttpLimits& limits) {
    const NLint requestLength = static_cast<NLint>(std::strlen(request));
    if (nlWrite(socket, request, requestLength) != requestLength) return false;
    const netclock::Deadline deadline(limits.totalMs);
    uint8_t buffer[kTransferBufferSize];
    HeaderScan header;
    for (;;) {
        const NLint got = nlRead(socket, buffer, kMaxChunk);
        if (got < 0) break;
        if (deadline.Passed()) return false;
        const size_t headerBytes = header.Done() ? 0 : header.Feed(buffer, static_cast<size_t>(got));
        if (header.Done() && !header.Success()) return false;  // an error page is not stored
        const size_t body = static_cast<size_t>(got) - headerBytes;
        if (body > 0 && std::fwrite(buffer + headerBytes, 1, body, file) != body) return false;
    }
    return nlGetError() == NL_MESSAGE_END && header.Done() && header.Success();
}

}  // namespace

int32_t HttpDownload(NetSession* /*session*/, const char* host, const char* path, int32_t port, const char* localFile,
                     const HttpLimits& limits) {
    if (host == nullptr || path == nullptr || localFile == nullptr) return 0;
    // Refused before anything is sent: a line break would let the caller's
    // text forge further request lines.
    if (HoldsLineBreak(host) || HoldsLineBreak(path)) return 0;
    char request[kTransferBufferSize];
    const int length = std::snprintf(request, sizeof request,
                                     "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Tandrel game\r\n\r\n",
                                     path, host);
    if (length < 0 || static_cast<size_t>(length) >= sizeof request) return 0;

    if (!nlInit()) return 0;
    int32_t result = 0;
    {
        const SwitchGuard stats(NL_SOCKET_STATS);
        nlSelectNetwork(NL_IP);
        nlEnable(NL_SOCKET_STATS);
        NLaddress address;
        NLsocket socket = NL_INVALID;
        if (nlGetAddrFromName(host, &address) && nlSetAddrPort(&address, static_cast<NLushort>(port))) {
            // Blocking is fixed when the socket opens: only this one blocks.
            const SwitchGuard blocking(NL_BLOCKING_IO);
            nlEnable(NL_BLOCKING_IO);
            socket = nlOpen(0, NL_RELIABLE);
        }
        if (socket != NL_INVALID && nlSetReadTimeout(socket, limits.idleMs) && nlConnect(socket, &address)) {
            result = ReplaceFileContents(localFile, [&](std::FILE* file) {
                         return Transfer(socket, request, file, limits);
                     }) ? 1 : 0;
        }
        if (socket != NL_INVALID) nlClose(socket);
    }
    nlShutdown();
    return result;
}

double CmdHttpGet(const DynString& host, const DynString& path, double port, const DynString& localFile) {
    for (const DynString* text : {&host, &path, &localFile}) {
        if (std::strlen(text->CStr()) != static_cast<size_t>(text->Length())) return 0.0;
    }
    return HttpDownload(gNetSession, host.CStr(), path.CStr(), intmath::ToInt32(port), localFile.CStr());
}

DynString CmdNetLocalAddresses() {
    if (gNetSession != nullptr) ResetSession(*gNetSession);
    std::string text;
    nlInit();
    NLint count = 0;
    const NLaddress* addresses = nlGetAllLocalAddr(&count);
    for (NLint i = 0; i < count; ++i) {
        char one[NL_MAX_STRING_LENGTH];
        if (i > 0) text += '|';
        text += nlAddrToString(&addresses[i], one);
        if (text.size() + 32 > kAddressTextSize) break;
    }
    nlShutdown();
    return DynString(text.c_str());
}
