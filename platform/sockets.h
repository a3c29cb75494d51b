#pragma once
// The few socket calls the request code needs beside its HTTP library, on every system: a socket
// is a descriptor on Linux and a SOCKET handle on Windows.
#include <cstdint>

namespace platform {

using SocketId = intptr_t;
constexpr SocketId kNoSocket = -1;

// Our own handle of the same socket (close-on-exec / not inherited), so that its number cannot be
// reused behind our back; kNoSocket on failure.
SocketId duplicateSocket(SocketId socket);
// Ends both directions of the connection: a connect or read under way fails at once.
void shutdownSocket(SocketId socket);
void closeSocket(SocketId socket);

} // namespace platform
