/*
 * Defines the single global session pointer, null until a session exists.
 */
#include "net/net_session.h"

NetSession* gNetSession = nullptr;
