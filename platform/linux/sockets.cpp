/*
 * Duplicates, shuts down and closes sockets through their file descriptors; a duplicate is
 * close-on-exec and needs a closeSocket of its own.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

SocketId duplicateSocket(SocketId socket)
{
    return ::fcntl(static_cast<int>(socket), F_DUPFD_CLOEXEC, 0);
}

void shutdownSocket(SocketId socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void closeSocket(SocketId socket)
{
    ::close(static_cast<int>(socket));
}

} // namespace platform
