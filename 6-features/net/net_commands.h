// The commands through which a program takes part in a running session:
// players, queries, messages. They run on the main thread. Failures show only
// in the results: "-1" from CreatePlayer, 0 or "0" from the queries,
// "NO_DATA" from PlayerName, "" from ReadMessage, 0.0 from SendMessage.
//
// Ids arrive as numbers in strings (cut toward zero) and leave as text.
// Names are cut to 127 characters, texts to 1024.
#pragma once

#include <cstdint>

#include "net/net_session.h"
#include "runtime/dyn_string.h"

// The sender of the message ReadMessage returned last; 0 at start.
extern int32_t gLastSender;

// On one session (the commands below use gNetSession).
DynString NetCreatePlayer(NetSession& session, const DynString& name);
double NetPlayerCount(NetSession& session);
DynString NetPlayerIdAt(NetSession& session, double index);
DynString NetPlayerName(NetSession& session, const DynString& id);
// Nothing is sent for an id below 0; always 1.0.
double NetSendLeave(NetSession& session, const DynString& id);
// Addressee 0 means every player. 1.0 when written.
double NetSendMessage(NetSession& session, const DynString& fromId, const DynString& toId, const DynString& text);
// The oldest message queued for the player, "" when there is none.
DynString NetReadMessage(NetSession& session, const DynString& id);

DynString CmdNetCreatePlayer(const DynString& name);
double CmdNetPlayerCount();
DynString CmdNetPlayerIdAt(double index);
DynString CmdNetPlayerName(const DynString& id);
double CmdNetSendLeave(const DynString& id);
double CmdNetSendMessage(const DynString& fromId, const DynString& toId, const DynString& text);
DynString CmdNetReadMessage(const DynString& id);
DynString CmdNetLastSender();
