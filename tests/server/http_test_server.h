#pragma once
// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests of the server requests.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class HttpTestServer {
public:
    struct Reply {
        Reply(int status = 200, std::string body = {}, std::string location = {})
            : status(status), body(std::move(body)), location(std::move(location))
        {
        }
        int status;
        std::string body;
        std::string location;  // sent as Location when not empty
        std::vector<std::pair<std::string, std::string>> headers;  // further headers
        // When set, the body is not `body` but the pieces this gives, one per call, sent as they
        // come (chunked, or with `declaredLength` as Content-Length when that is not 0) until it
        // returns false or the client goes away. It may sleep between pieces.
        std::function<bool(std::string& piece)> stream;
        size_t declaredLength = 0;
    };
    // Answers a request by its raw target (path and query as sent).
    using Handler = std::function<Reply(const std::string& target)>;

    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();

    int port() const { return _port; }
    // The raw request targets received so far, in order.
    std::vector<std::string> targets() const;

private:
    std::unique_ptr<httplib::Server> _server;
    Handler _handler;
    int _port = -1;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<std::string> _targets;
};

// A TCP port on 127.0.0.1 that takes connections but never answers, so a request to it
// hangs until the client gives up.
class SilentTcpServer {
public:
    SilentTcpServer();
    ~SilentTcpServer();
    int port() const { return _port; }
    // Blocks until a client has connected; the connection is kept open, unanswered.
    void acceptOne();

private:
    int _fd = -1;
    int _port = -1;
    std::vector<int> _connections;
};
