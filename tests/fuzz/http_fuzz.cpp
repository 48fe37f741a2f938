// The input is a web server's whole response: a server on 127.0.0.1 (one
// thread for the run, plain socket calls) reads each request and answers it
// with the input, then closes. The download must leave the local file
// holding exactly the body when the status line says 2xx and the header
// ends, and the old bytes otherwise.
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../net/raw_peer.h"
#include "fuzz_support.h"
#include "net/http_download.h"

namespace {

std::mutex gResponseLock;
std::vector<uint8_t> gResponse;

// Reads a request up to its blank line, answers it with the response of the
// moment and closes in order.
void Serve(int listener) {
    for (;;) {
        nettest::RawPeer peer(accept(listener, nullptr, nullptr));
        if (!peer.Ok()) continue;
        std::string request;
        char chunk[512];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(peer.Fd(), chunk, sizeof chunk, 0);
            if (n <= 0) break;
            request.append(chunk, static_cast<size_t>(n));
        }
        std::vector<uint8_t> response;
        {
            const std::lock_guard<std::mutex> hold(gResponseLock);
            response = gResponse;
        }
        peer.Send(response);
    }
}

// What the file must hold: the bytes behind the first line end that follows
// another with nothing but carriage returns between them, when the first
// line (its first 64 bytes) reads "HTTP/", anything, a blank, '2' and two
// digits. Nothing when the response is not one to keep.
bool ExpectedBody(const std::vector<uint8_t>& response, std::vector<uint8_t>& body) {
    size_t end = 0;
    bool found = false;
    for (size_t i = 0, lastLineEnd = std::string::npos; i < response.size() && !found; ++i) {
        if (response[i] != '\n') continue;
        bool onlyReturns = lastLineEnd != std::string::npos;
        for (size_t j = lastLineEnd + 1; onlyReturns && j < i; ++j) onlyReturns = response[j] == '\r';
        if (onlyReturns) {
            end = i + 1;
            found = true;
        }
        lastLineEnd = i;
    }
    if (!found) return false;
    std::string status;
    for (size_t i = 0; i < response.size() && response[i] != '\n' && status.size() < 64; ++i) {
        status.push_back(static_cast<char>(response[i]));
    }
    const size_t blank = status.find(' ');
    const auto digit = [&status](size_t at) { return std::isdigit(static_cast<unsigned char>(status[at])) != 0; };
    if (status.rfind("HTTP/", 0) != 0 || blank == std::string::npos || blank + 3 >= status.size() ||
        status[blank + 1] != '2' || !digit(blank + 2) || !digit(blank + 3)) {
        return false;
    }
    body.assign(response.begin() + static_cast<std::ptrdiff_t>(end), response.end());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietStdout();
    static const std::string local = fuzz::ScratchPath("download.bin");
    static const uint16_t port = [] {
        uint16_t chosen = 0;
        const int listener = nettest::ListenOnLoopback(chosen, 16);
        if (listener < 0) abort();
        std::thread(Serve, listener).detach();
        return chosen;
    }();
    // The old file is written once, and again only after a download that
    // replaced it.
    static const std::vector<uint8_t> old = {'o', 'l', 'd', '\n'};
    static bool replaced = true;
    if (replaced) fuzz::WriteFile(local, old.data(), old.size());
    {
        const std::lock_guard<std::mutex> hold(gResponseLock);
        gResponse.assign(data, data + size);
    }
    HttpLimits limits;
    limits.idleMs = 5000;
    limits.totalMs = 10000;
    const int32_t result = HttpDownload(nullptr, "127.0.0.1", "/file", port, local.c_str(), limits);

    std::vector<uint8_t> body;
    const bool kept = ExpectedBody(std::vector<uint8_t>(data, data + size), body);
    if (result != (kept ? 1 : 0) || fuzz::ReadFile(local) != (kept ? body : old)) abort();
    replaced = kept;
    return 0;
}
