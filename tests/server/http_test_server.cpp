/*
 * Runs an HTTP server on a free loopback port and answers GET requests with whatever the test's
 * handler returns. The constructor binds first and then starts a thread for the accept loop. Each
 * request passes through one lambda, which records the raw target, calls the handler and sends
 * either a fixed or a streamed body. The recorded targets are shared between the server's threads
 * and the test, so a mutex covers them. A second class works at the TCP level and holds accepted
 * connections open without writing a byte.
 */
#include "tests/server/http_test_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

HttpTestServer::HttpTestServer(Handler handler)
    : _server(std::make_unique<httplib::Server>()), _handler(std::move(handler))
{
    _server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        {
            // The lock is released before the handler runs, so a slow handler does not block
            // targets().
            std::lock_guard<std::mutex> lock(_mutex);
            _targets.push_back(request.target);
        }
        const Reply reply = _handler(request.target);
        response.status = reply.status;
        if (!reply.location.empty())
            response.set_header("Location", reply.location);
        for (const auto& header : reply.headers)
            response.set_header(header.first.c_str(), header.second);
        if (!reply.stream) {
            response.set_content(reply.body, "application/json");
            return;
        }
        // Copied out of `reply`, which dies when this lambda returns, while the library calls the
        // content provider afterwards.
        auto stream = reply.stream;
        auto send = [stream](httplib::DataSink& sink) {
            std::string piece;
            while (sink.is_writable() && stream(piece)) {
                if (!sink.write(piece.data(), piece.size()))
                    return false;
                piece.clear();
            }
            // Calling an empty std::function throws, hence the test first.
            if (sink.done)
                sink.done();
            return true;
        };
        if (reply.declaredLength > 0)
            response.set_content_provider(reply.declaredLength, "application/json",
                                          [send](size_t, size_t, httplib::DataSink& sink) {
                                              return send(sink);
                                          });
        else
            response.set_chunked_content_provider("application/json",
                                                  [send](size_t, httplib::DataSink& sink) {
                                                      return send(sink);
                                                  });
    });
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("cannot bind the test HTTP server");
    // The socket listens from here on; connections wait in the backlog until the loop runs.
    _thread = std::thread([this] { _server->listen_after_bind(); });
}

HttpTestServer::~HttpTestServer()
{
    // stop() only takes effect once the accept loop runs.
    while (!_server->is_running())
        std::this_thread::yield();
    _server->stop();
    // The loop's thread uses _server, and destroying a joinable std::thread ends the program.
    _thread.join();
}

std::vector<std::string> HttpTestServer::targets() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _targets;
}

SilentTcpServer::SilentTcpServer()
{
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() then overwrites `address` with the real port.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(_fd, 16) != 0
        || ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot set up the silent TCP server");
    _port = ntohs(address.sin_port);
}

void SilentTcpServer::acceptOne()
{
    const int connection = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        throw std::runtime_error("accept failed");
    // Kept so that the destructor can close it; until then the client sees neither data nor an
    // end.
    _connections.push_back(connection);
}

SilentTcpServer::~SilentTcpServer()
{
    for (const int connection : _connections)
        ::close(connection);
    if (_fd >= 0)
        ::close(_fd);
}
