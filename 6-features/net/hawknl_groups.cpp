// Groups of sockets and polling them for reading.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "net/hawknl_internal.h"
#include "net/net_clock.h"

using namespace nlimpl;

// Ids come from a counter that only grows. Indexing the map creates the group with an empty member
// list.
NLint nlGroupCreate() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return Fail(NL_NO_NETWORK);
    const NLint id = layer.nextGroup++;
    layer.groups[id];
    return id;
}

NLboolean nlGroupDestroy(NLint group) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    // Erase gives 1 only when the group existed.
    return layer.groups.erase(group) == 1 ? NL_TRUE : FailBool(NL_INVALID_GROUP);
}

NLboolean nlGroupAddSocket(NLint group, NLsocket socket) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    const auto it = layer.groups.find(group);
    if (it == layer.groups.end()) return FailBool(NL_INVALID_GROUP);
    // The socket must be open now. Adding a socket that is already a member changes nothing and
    // still succeeds.
    if (layer.sockets.count(socket) == 0) return FailBool(NL_INVALID_SOCKET);
    if (std::find(it->second.begin(), it->second.end(), socket) == it->second.end()) it->second.push_back(socket);
    return NL_TRUE;
}

NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.initCount == 0) return FailBool(NL_NO_NETWORK);
    const auto it = layer.groups.find(group);
    if (it == layer.groups.end()) return FailBool(NL_INVALID_GROUP);
    // Removing a socket that is not a member still succeeds.
    std::erase(it->second, socket);
    return NL_TRUE;
}

NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout) {
    if (name != NL_READ_STATUS) return Fail(NL_INVALID_ENUM);
    if (sockets == nullptr) return Fail(NL_NULL_POINTER);
    // A buffer with no room for even one socket fails before the layer is touched.
    if (number < 1) return Fail(NL_BUFFER_SIZE);
    std::vector<NLsocket> ids;
    std::vector<SocketRef> members;
    {
        Layer& layer = TheLayer();
        std::lock_guard<std::mutex> guard(layer.lock);
        if (layer.initCount == 0) return Fail(NL_NO_NETWORK);
        const auto it = layer.groups.find(group);
        if (it == layer.groups.end()) return Fail(NL_INVALID_GROUP);
        for (const NLsocket id : it->second) {
            const auto found = layer.sockets.find(id);
            if (found == layer.sockets.end()) continue;
            ids.push_back(id);
            members.push_back(found->second);
        }
    }
    // Nothing could ever get ready: even "wait until one is" ends here.
    if (members.empty() && timeout < 0) return 0;
    // The deadline is worked out from the timeout before the first pass.
    const netclock::Deadline deadline(timeout);
    std::vector<pollfd> fds(members.size());
    std::vector<uint8_t> buffered(members.size());
    for (;;) {
        // Packets already buffered are ready without asking the kernel.
        bool anyBuffered = false;
        for (size_t i = 0; i < members.size(); ++i) {
            Socket& s = *members[i];
            buffered[i] = 0;
            if (s.packets && !s.listening) {
                // try_to_lock means a socket whose reader holds the lock is not waited on. It
                // counts as not buffered in this pass.
                std::unique_lock<SocketLock> read(s.readLock, std::try_to_lock);
                buffered[i] = read.owns_lock() && PacketReady(s);
            }
            anyBuffered = anyBuffered || buffered[i];
            fds[i] = {s.fd, POLLIN, 0};
        }
        // When some packet is already buffered, poll only gathers the other ready sockets and does
        // not wait.
        const int wait = anyBuffered ? 0 : deadline.MsLeft();
        // EINTR is not an error: the pass carries on and the loop tries again.
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return FailSystem(errno);
        NLint count = 0;
        // Stops once number sockets are found; later ready members wait for the next call.
        for (size_t i = 0; i < members.size() && count < number; ++i) {
            Socket& s = *members[i];
            bool ready = buffered[i] != 0;
            // Any revents, including hang-up or error, makes a plain socket or a listener ready.
            if (!ready && fds[i].revents != 0) {
                if (s.packets && !s.listening) {
                    std::unique_lock<SocketLock> read(s.readLock, std::try_to_lock);
                    bool timedOut = false;
                    // Kernel bytes may be only part of a packet, so Fill is called and the buffer
                    // is checked again. A partial packet does not count as ready.
                    ready = read.owns_lock() && (PacketReady(s) || (Fill(s, false, timedOut), PacketReady(s)));
                } else {
                    ready = true;
                }
            }
            if (ready) sockets[count++] = ids[i];
        }
        // A pass that finds nothing before the deadline goes round again, for example when the
        // bytes that arrived made up no whole packet.
        if (count > 0 || deadline.Passed()) return count;
    }
}

