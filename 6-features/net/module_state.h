// The network side's state: its reset, and the resets beside each file's
// globals that it calls. The socket layer lives from nlInit to nlShutdown,
// which its users call.
#pragma once

// No session (whoever made it frees it), no last sender.
void ResetNetState();

void ResetNetCommandsState();  // net_commands.cpp
void ResetNetSessionState();   // net_session.cpp
