/*
 * Duplicates, shuts down and closes Winsock sockets. A duplicate is a second descriptor of the
 * same connection: each needs its own closeSocket, while shutdownSocket on one ends the traffic of
 * both.
 */
#include "platform/sockets.h"

#include <winsock2.h>

namespace platform {

SocketId duplicateSocket(SocketId socket)
{
    // This only describes the socket for a process, here the current one; WSASocketW makes the
    // descriptor from it.
    WSAPROTOCOL_INFOW info {};
    if (::WSADuplicateSocketW(static_cast<SOCKET>(socket), ::GetCurrentProcessId(), &info) != 0)
        return kNoSocket;
    const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                     WSA_FLAG_NO_HANDLE_INHERIT);
    return copy == INVALID_SOCKET ? kNoSocket : static_cast<SocketId>(copy);
}

void shutdownSocket(SocketId socket)
{
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void closeSocket(SocketId socket)
{
    ::closesocket(static_cast<SOCKET>(socket));
}

} // namespace platform
