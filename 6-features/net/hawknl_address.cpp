// Addresses: the socket's own, the machine's, text in both directions and
// name lookup.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/hawknl_internal.h"

namespace nlimpl {

sockaddr_in ToSockaddr(const NLaddress& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address.host);
    sa.sin_port = htons(address.port);
    return sa;
}

namespace {

bool ParseDottedQuad(const char* text, uint32_t& host, NLushort& port, bool& hasPort) {
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.') return false;
        if (*text < '0' || *text > '9') return false;
        uint32_t byte = 0;
        int digits = 0;
        while (*text >= '0' && *text <= '9') {
            byte = byte * 10 + static_cast<uint32_t>(*text++ - '0');
            // "0255" fails on its fourth digit even though its value fits; "256" fails on its
            // value.
            if (++digits > 3 || byte > 255) return false;
        }
        // Each part shifts the earlier ones up a byte, so after four parts the first is the top
        // byte.
        value = (value << 8) | byte;
    }
    hasPort = false;
    if (*text == ':') {
        ++text;
        uint32_t p = 0;
        int digits = 0;
        while (*text >= '0' && *text <= '9') {
            p = p * 10 + static_cast<uint32_t>(*text++ - '0');
            if (++digits > 5 || p > 65535) return false;
        }
        if (digits == 0) return false;
        port = static_cast<NLushort>(p);
        hasPort = true;
    }
    if (*text != '\0') return false;
    host = value;
    return true;
}

// At most five digits keeps p within 99999, so the range check after the loop cannot be missed by
// overflow.
bool ParsePort(const std::string& text, NLushort& port) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t p = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        p = p * 10 + static_cast<uint32_t>(c - '0');
    }
    if (p > 65535) return false;
    port = static_cast<NLushort>(p);
    return true;
}

}  // namespace
}  // namespace nlimpl

using namespace nlimpl;

NLboolean nlGetLocalAddr(NLsocket id, NLaddress* address) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    Socket* const s = Find(id);
    if (!s) return NL_FALSE;
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0) {
        FailSystem(errno);
        return NL_FALSE;
    }
    address->host = ntohl(sa.sin_addr.s_addr);
    // A socket bound to any address reports loopback; the port is the one the kernel actually
    // assigned.
    if (address->host == INADDR_ANY) address->host = INADDR_LOOPBACK;
    address->port = ntohs(sa.sin_port);
    address->valid = NL_TRUE;
    return NL_TRUE;
}

// Only the host is kept; the port and the valid flag of the given address are ignored.
NLboolean nlSetLocalAddr(const NLaddress* address) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    layer.bindHost = address->host;
    return NL_TRUE;
}

const NLaddress* nlGetAllLocalAddr(NLint* count) {
    if (count == nullptr) {
        Fail(NL_NULL_POINTER);
        return nullptr;
    }
    // Per thread, so the returned pointer stays valid until this same thread calls again, whatever
    // other threads do.
    thread_local std::vector<NLaddress> list;
    list.clear();
    *count = 0;
    ifaddrs* all = nullptr;
    // On failure the count is already 0 and the list is empty.
    if (getifaddrs(&all) != 0) {
        FailSystem(errno);
        return nullptr;
    }
    for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        // Skips entries with no address, non-IPv4 families and interfaces that are down; the port
        // stays at its default of 0.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0) continue;
        sockaddr_in sa;
        std::memcpy(&sa, a->ifa_addr, sizeof sa);
        NLaddress address;
        address.host = ntohl(sa.sin_addr.s_addr);
        address.valid = NL_TRUE;
        list.push_back(address);
    }
    freeifaddrs(all);
    *count = static_cast<NLint>(list.size());
    return list.empty() ? nullptr : list.data();
}

char* nlAddrToString(const NLaddress* address, char* string) {
    if (address == nullptr || string == nullptr) {
        Fail(NL_NULL_POINTER);
        return nullptr;
    }
    const uint32_t h = address->host;
    int n = std::snprintf(string, NL_MAX_STRING_LENGTH, "%u.%u.%u.%u", static_cast<unsigned>(h >> 24),
                          static_cast<unsigned>((h >> 16) & 0xFF), static_cast<unsigned>((h >> 8) & 0xFF),
                          static_cast<unsigned>(h & 0xFF));
    if (address->port != 0) {
        std::snprintf(string + n, static_cast<size_t>(NL_MAX_STRING_LENGTH - n), ":%u",
                      static_cast<unsigned>(address->port));
    }
    return string;
}

NLboolean nlGetAddrFromName(const char* name, NLaddress* address) {
    if (name == nullptr || address == nullptr) return FailBool(NL_NULL_POINTER);
    // Cleared first so that every failing path below leaves the address marked invalid.
    address->valid = NL_FALSE;
    if (std::strlen(name) >= static_cast<size_t>(NL_MAX_STRING_LENGTH)) return FailBool(NL_BAD_ADDR);
    uint32_t host = 0;
    NLushort port = 0;
    bool hasPort = false;
    // A dotted quad needs no lookup; without ":port" its port is 0.
    if (ParseDottedQuad(name, host, port, hasPort)) {
        address->host = host;
        address->port = hasPort ? port : 0;
        address->valid = NL_TRUE;
        return NL_TRUE;
    }
    std::string hostName = name;
    port = 0;
    // The last colon splits off the port: "server:8080" looks up "server" with port 8080. A name
    // without a colon keeps port 0.
    const size_t colon = hostName.rfind(':');
    if (colon != std::string::npos) {
        if (!ParsePort(hostName.substr(colon + 1), port)) return FailBool(NL_BAD_ADDR);
        hostName.resize(colon);
    }
    // Rejects ":80", which leaves no host to look up.
    if (hostName.empty()) return FailBool(NL_BAD_ADDR);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only IPv4 results are asked for, and the first one is used.
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return FailBool(NL_BAD_ADDR);
    sockaddr_in sa;
    std::memcpy(&sa, found->ai_addr, sizeof sa);
    freeaddrinfo(found);
    address->host = ntohl(sa.sin_addr.s_addr);
    address->port = port;
    address->valid = NL_TRUE;
    return NL_TRUE;
}

// Changes only the port; the valid flag is left as it was.
NLboolean nlSetAddrPort(NLaddress* address, NLushort port) {
    if (address == nullptr) return FailBool(NL_NULL_POINTER);
    address->port = port;
    return NL_TRUE;
}

NLushort nlGetPortFromAddr(const NLaddress* address) {
    if (address == nullptr) {
        Fail(NL_NULL_POINTER);
        return 0;
    }
    return address->port;
}

