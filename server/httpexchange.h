#pragma once
// One bounded GET against the vendor server. Whatever the server (or anyone on the path) sends,
// the exchange ends within its deadline, keeps at most a fixed number of header and body bytes, takes no
// compressed answer, and can be ended at once from another thread.
#include "platform/sockets.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The host's addresses, numeric, in the order to try them; empty when the name is unknown.
// It may block (a name lookup); it runs on a helper thread that the exchange can leave behind.
using HostLookup = std::function<std::vector<std::string>(const std::string& host)>;
// The system's resolver (getaddrinfo).
std::vector<std::string> systemHostLookup(const std::string& host);

struct HttpLimits {
    size_t maxHeaderBytes = 0;              // status line and headers; more ends the exchange, refused
    size_t maxBodyBytes = 0;                // a longer body ends the exchange, refused
    std::chrono::milliseconds deadline{0};  // for the whole exchange, name lookup included
};

struct HttpAnswer {
    enum Outcome {
        NoResponse,  // no connection, time-out, deadline, unreadable answer, or ended by abort()
        Refused,     // an answer came but was not taken: compressed, headers or body too long (see `refusal`)
        Answered,    // a whole answer within the limits
    };
    Outcome outcome = NoResponse;
    int status = 0;
    std::string body;
    std::string refusal;  // why an answer was refused, for the log
};

// Ends the exchange under way and refuses later ones until resume(). Shared by the thread that
// makes the requests and any thread that wants them over (the GUI thread at program end).
class RequestCanceller {
public:
    RequestCanceller() = default;
    RequestCanceller(const RequestCanceller&) = delete;
    RequestCanceller& operator=(const RequestCanceller&) = delete;
    ~RequestCanceller();

    // Safe to call from any thread; the exchange under way returns promptly with NoResponse.
    void abort();
    void resume();
    bool aborted() const;

private:
    friend class HttpExchange;
    struct Lookup;

    // The exchange's own bookkeeping, under _mutex.
    bool begin();                                // false when aborted
    void end();
    void trackSocket(platform::SocketId socket);             // a socket of the exchange under way
    void attachLookup(const std::shared_ptr<Lookup>& lookup);
    void expire();                              // the deadline passed: end this exchange only
    void shutDownLocked();

    mutable std::mutex _mutex;
    bool _aborted = false;
    bool _expired = false;
    platform::SocketId _socket = platform::kNoSocket;  // our duplicate of the socket under way
    std::weak_ptr<Lookup> _lookup;
};

// GET of `encodedPath` (already percent-encoded) on host:port within `limits`.
HttpAnswer httpGet(const std::string& host, int port, const std::string& encodedPath,
                   const HttpLimits& limits, RequestCanceller& canceller,
                   const HostLookup& lookup = systemHostLookup);
