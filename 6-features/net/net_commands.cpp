/*
 * Implements the player and message commands on one session. Queries go through NetSendAndWait,
 * which replaces the frame with the host's answer; leave and text frames are written straight to
 * the session socket with no wait. Messages are taken from the queues the session thread fills,
 * under the session mutex, and the sender of the last one read is kept in gLastSender. Each Cmd
 * wrapper returns its failure value when gNetSession is null.
 */
#include "net/net_commands.h"

#include <cstring>
#include <string>

#include "net/module_state.h"
#include "runtime/int_math.h"

int32_t gLastSender = 0;

void ResetNetCommandsState() { gLastSender = 0; }

namespace {

// The longest name taken from an answer frame: strnlen stops here even when no terminating NUL
// comes first.
constexpr size_t kNameResultRoom = 256;

int32_t IdArgument(const DynString& text) { return intmath::ToInt32(text.ToNumber()); }

DynString IdText(int32_t id) { return DynString(static_cast<double>(id)); }

// A request of type with an optional 32-bit argument, answered in frame.
bool Ask(NetSession& session, FrameBuffer& frame, uint8_t type, const int32_t* argument) {
    // The toId and fromId written here are overwritten by NetSendAndWait, which addresses every
    // request to the host from the hidden requester.
    WritePacketHeader(frame, {type, 0, kHostPlayerId, 0});
    if (argument != nullptr) SetInt32Payload(frame, *argument);
    return NetSendAndWait(session, frame);
}

}  // namespace

DynString NetCreatePlayer(NetSession& session, const DynString& name) {
    return IdText(CreateLocalPlayer(session, name.CStr(), 0));
}

double NetPlayerCount(NetSession& session) {
    FrameBuffer frame{};
    if (!Ask(session, frame, kPacketPlayerCount, nullptr)) return 0.0;
    return static_cast<double>(static_cast<uint32_t>(FrameInt32(frame)));
}

DynString NetPlayerIdAt(NetSession& session, double index) {
    FrameBuffer frame{};
    const int32_t position = intmath::ToInt32(index);
    // The host answers a position past the last visible player with id 0, so that case gives the
    // same "0" as no answer.
    if (!Ask(session, frame, kPacketPlayerIdAt, &position)) return DynString("0");
    return IdText(FrameInt32(frame));
}

DynString NetPlayerName(NetSession& session, const DynString& id) {
    FrameBuffer frame{};
    const int32_t player = IdArgument(id);
    // The host sends nothing for an unknown id or an empty name, so those cases also end as
    // NO_DATA once the wait runs out.
    if (!Ask(session, frame, kPacketPlayerName, &player)) return DynString("NO_DATA");
    const char* text = FrameText(frame);
    return DynString(std::string(text, strnlen(text, kNameResultRoom)).c_str());
}

double NetSendLeave(NetSession& session, const DynString& id) {
    const int32_t player = IdArgument(id);
    if (player < 0) return 1.0;
    FrameBuffer frame{};
    // Sent without waiting: the host gives no answer to a leave and only drops the player from its
    // table.
    WritePacketHeader(frame, {kPacketLeave, 0, kHostPlayerId, player});
    SendFrame(session.sessionSocket, frame);
    return 1.0;
}

double NetSendMessage(NetSession& session, const DynString& fromId, const DynString& toId, const DynString& text) {
    int32_t addressee = IdArgument(toId);
    if (addressee == 0) addressee = kEveryPlayerId;
    FrameBuffer frame{};
    // SetTextPayload records the text's length in the header; it is read back so that the whole
    // header can be rewritten with that length, the addressee and the sender.
    SetTextPayload(frame, text.CStr());
    const uint32_t length = ReadPacketHeader(frame).length;
    WritePacketHeader(frame, {kPacketText, length, addressee, IdArgument(fromId)});
    return SendFrame(session.sessionSocket, frame) ? 1.0 : 0.0;
}

DynString NetReadMessage(NetSession& session, const DynString& id) {
    const int32_t player = IdArgument(id);
    FrameBuffer message;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        // The copy is made under the lock because the session thread appends to these queues; the
        // frame is decoded only after the lock is released.
        for (NetLocalPlayer& local : session.players) {
            if (local.record.id != player) continue;
            if (!local.messages.empty()) {
                message = local.messages.front();
                local.messages.pop_front();
                found = true;
            }
            break;
        }
    }
    if (!found) return DynString("");
    // Set only when a message was found, so an empty read keeps the previous sender.
    gLastSender = ReadPacketHeader(message).fromId;
    return DynString(FrameText(message));
}

DynString CmdNetCreatePlayer(const DynString& name) {
    return gNetSession != nullptr ? NetCreatePlayer(*gNetSession, name) : IdText(-1);
}

double CmdNetPlayerCount() { return gNetSession != nullptr ? NetPlayerCount(*gNetSession) : 0.0; }

DynString CmdNetPlayerIdAt(double index) {
    return gNetSession != nullptr ? NetPlayerIdAt(*gNetSession, index) : DynString("0");
}

DynString CmdNetPlayerName(const DynString& id) {
    return gNetSession != nullptr ? NetPlayerName(*gNetSession, id) : DynString("NO_DATA");
}

double CmdNetSendLeave(const DynString& id) { return gNetSession != nullptr ? NetSendLeave(*gNetSession, id) : 1.0; }

double CmdNetSendMessage(const DynString& fromId, const DynString& toId, const DynString& text) {
    return gNetSession != nullptr ? NetSendMessage(*gNetSession, fromId, toId, text) : 0.0;
}

DynString CmdNetReadMessage(const DynString& id) {
    return gNetSession != nullptr ? NetReadMessage(*gNetSession, id) : DynString("");
}

DynString CmdNetLastSender() { return DynString(gLastSender); }
