/*
 * Runs one HTTP GET under a single deadline, with limits on header and body size, and lets another
 * thread stop it. httpGet looks the host up on a detached thread, then tries its addresses in
 * turn, each with a fresh client. The canceller keeps a duplicate of the current socket and a weak
 * reference to the pending lookup; abort() and the Watchdog both act on these to wake the step
 * that is blocking. begin() and end() bracket an exchange, while an abort outlasts it until
 * resume() is called.
 */
#include "server/httpexchange.h"

#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

// Shared by the waiting exchange and its helper thread, so it lives until the last of them lets
// go. mutex guards the result and both flags.
struct RequestCanceller::Lookup {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    std::vector<std::string> addresses;
};

RequestCanceller::~RequestCanceller()
{
    if (_socket != platform::kNoSocket)
        platform::closeSocket(_socket);
}

void RequestCanceller::abort()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _aborted = true;
    shutDownLocked();
}

void RequestCanceller::resume()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _aborted = false;
}

bool RequestCanceller::aborted() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _aborted;
}

// Clears only the deadline's mark; an earlier abort() still holds and makes this return false.
bool RequestCanceller::begin()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _expired = false;
    return !_aborted;
}

void RequestCanceller::end()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_socket != platform::kNoSocket)
        platform::closeSocket(_socket);
    _socket = platform::kNoSocket;
    _lookup.reset();
    _expired = false;
}

void RequestCanceller::trackSocket(platform::SocketId socket)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Covers a stop that came between two sockets, when shutDownLocked could not reach the new
    // one.
    if (_aborted || _expired) {
        // A shut-down socket fails its connect at once instead of waiting for the time-out.
        platform::shutdownSocket(socket);
        return;
    }
    if (_socket != platform::kNoSocket)
        platform::closeSocket(_socket);  // the exchange moved on to the host's next address
    // Our own descriptor of the same socket: its number cannot be reused behind our back.
    _socket = platform::duplicateSocket(socket);
}

void RequestCanceller::attachLookup(const std::shared_ptr<Lookup>& lookup)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _lookup = lookup;
    // The stop may have come before there was a lookup to mark. Marking it now makes the wait in
    // addresses() return at once.
    if (_aborted || _expired)
        shutDownLocked();
}

void RequestCanceller::expire()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _expired = true;
    shutDownLocked();
}

// Called with _mutex held. The lookup's mutex is taken inside it, so no code may take the two in
// the opposite order. The socket is shut down rather than closed because that also wakes a call
// blocked on the library's descriptor: both name the same socket.
void RequestCanceller::shutDownLocked()
{
    if (_socket != platform::kNoSocket)
        platform::shutdownSocket(_socket);
    if (const std::shared_ptr<Lookup> lookup = _lookup.lock()) {
        std::lock_guard<std::mutex> lookupLock(lookup->mutex);
        lookup->abandoned = true;
        lookup->changed.notify_all();
    }
}

// Blocks for as long as the system's resolver takes, which is why HttpExchange::addresses runs a
// lookup on a separate thread. The system's order is kept, duplicates are dropped, and a failure
// gives an empty list.
std::vector<std::string> systemHostLookup(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (raw && ::inet_ntop(a->ai_family, raw, text, sizeof text)) {
            const std::string address(text);
            bool seen = false;
            for (const std::string& s : addresses)
                seen = seen || s == address;
            if (!seen)
                addresses.push_back(address);
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

namespace {

using Clock = std::chrono::steady_clock;

bool isNumericAddress(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1
           || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    // Sizes are compared first, so strncasecmp sees whole texts and a mere prefix does not match.
    return a.size() == std::strlen(b) && ::strncasecmp(a.c_str(), b, a.size()) == 0;
}

// Ends the exchange through the canceller when the deadline passes first.
class Watchdog {
public:
    Watchdog(RequestCanceller& canceller, Clock::time_point deadline)
        : _thread([this, &canceller, deadline] {
              // The predicate is tested under the lock before waiting, so a _done set before this
              // thread gets here is not missed. expire() runs with the lock held, so the
              // destructor waits for it and the canceller is not used afterwards.
              std::unique_lock<std::mutex> lock(_mutex);
              if (!_finished.wait_until(lock, deadline, [this] { return _done; }))
                  expire(canceller);
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _finished.notify_all();
        _thread.join();
    }

private:
    static void expire(RequestCanceller& canceller);

    std::mutex _mutex;
    std::condition_variable _finished;
    bool _done = false;
    // Declared last: the thread starts in the constructor and uses the three members above, which
    // must exist by then.
    std::thread _thread;
};

// The library's stream of one exchange, counting what the status line and the headers take:
// past the limit a read fails, so the library stops before it keeps any more of them. The body
// is bounded by its receiver instead.
class HeaderBoundStream : public httplib::Stream {
public:
    HeaderBoundStream(httplib::Stream& inner, size_t limit, const bool& headersRead, bool& exceeded)
        : _inner(inner), _limit(limit), _headersRead(headersRead), _exceeded(exceeded)
    {
    }
    bool is_readable() const override { return _inner.is_readable(); }
    bool is_writable() const override { return _inner.is_writable(); }
    ssize_t read(char* ptr, size_t size) override
    {
        if (_headersRead)
            return _inner.read(ptr, size);
        if (_taken >= _limit) {
            _exceeded = true;
            return -1;
        }
        // With a limit of 100 and 90 bytes taken, a read of 50 is cut to 10; if the headers are
        // still not complete, the next read fails.
        const ssize_t n = _inner.read(ptr, std::min(size, _limit - _taken));
        if (n > 0)
            _taken += static_cast<size_t>(n);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override { return _inner.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        _inner.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        _inner.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return _inner.socket(); }

private:
    httplib::Stream& _inner;
    const size_t _limit;
    // Both flags are references to the client's fields, because this stream is gone once the
    // callback returns while httpGet still asks for the result.
    const bool& _headersRead;
    bool& _exceeded;
    size_t _taken = 0;
};

// The library's client, reading its answers through a HeaderBoundStream. The library itself
// keeps every header line it is sent, however many.
class HeaderBoundClient : public httplib::ClientImpl {
public:
    HeaderBoundClient(const std::string& host, int port, size_t maxHeaderBytes)
        : httplib::ClientImpl(host, port), _maxHeaderBytes(maxHeaderBytes)
    {
    }
    // Called from the response handler: what follows is the body.
    void headersRead() { _headersRead = true; }
    bool headersTooLong() const { return _exceeded; }

private:
    bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override
    {
        return httplib::detail::process_client_socket(
            socket.sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_,
            [&](httplib::Stream& inner) {
                HeaderBoundStream bounded(inner, _maxHeaderBytes, _headersRead, _exceeded);
                return callback(bounded);
            });
    }

    const size_t _maxHeaderBytes;
    bool _headersRead = false;
    bool _exceeded = false;
};

}  // namespace

// The one friend of the canceller: the exchange's own steps.
class HttpExchange {
public:
    static bool begin(RequestCanceller& c) { return c.begin(); }
    static void end(RequestCanceller& c) { c.end(); }
    static void expire(RequestCanceller& c) { c.expire(); }
    static void trackSocket(RequestCanceller& c, socket_t socket)
    {
        c.trackSocket(static_cast<platform::SocketId>(socket));
    }

    // The host's addresses; empty when unknown, or when the deadline or an abort came first.
    // The lookup runs on a helper thread of its own, left behind when we stop waiting for it.
    static std::vector<std::string> addresses(const std::string& host, Clock::time_point deadline,
                                              RequestCanceller& canceller,
                                              const HostLookup& lookup)
    {
        if (isNumericAddress(host))
            return {host};
        auto state = std::make_shared<RequestCanceller::Lookup>();
        // Done before the thread starts and before state->mutex is locked here, which keeps the
        // lock order of shutDownLocked: canceller first, lookup second.
        canceller.attachLookup(state);
        // Captures by value only, so a thread that outlives the exchange touches nothing but its
        // own copies and the shared state.
        std::thread([state, host, lookup] {
            std::vector<std::string> found = lookup(host);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->addresses = std::move(found);
            state->done = true;
            state->changed.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait_until(lock, deadline, [&] { return state->done || state->abandoned; });
        if (!state->done || state->abandoned) {
            state->abandoned = true;
            return {};
        }
        return state->addresses;
    }
};

void Watchdog::expire(RequestCanceller& canceller)
{
    HttpExchange::expire(canceller);
}

// Answered means a complete response of any status, 404 included. Refused means that a size limit
// or the encoding ended the exchange, with the reason in refusal. With no address, no connection,
// a broken transfer, an abort or a passed deadline, the answer is returned as it was constructed.
HttpAnswer httpGet(const std::string& host, int port, const std::string& encodedPath,
                   const HttpLimits& limits, RequestCanceller& canceller,
                   const HostLookup& lookup)
{
    HttpAnswer answer;
    // One deadline covers everything: with 10 s, a lookup of 4 s leaves 6 s for all the addresses
    // together.
    const Clock::time_point deadline = Clock::now() + limits.deadline;
    if (!HttpExchange::begin(canceller))
        return answer;
    struct EndGuard {
        RequestCanceller& canceller;
        ~EndGuard() { HttpExchange::end(canceller); }
    } endGuard{canceller};
    // Joined before end() runs, so a late expire() cannot set _expired again after the clean-up.
    const Watchdog watchdog(canceller, deadline);  // ends before endGuard

    const std::vector<std::string> addresses =
        HttpExchange::addresses(host, deadline, canceller, lookup);
    for (size_t i = 0; i < addresses.size(); ++i) {
        HeaderBoundClient client(host, port, limits.maxHeaderBytes);
        // Connect to the address we looked up; the Host header still names the host.
        client.set_hostname_addr_map({{host, addresses[i]}});
        client.set_url_encode(false);  // the path is already encoded
        client.set_decompress(false);  // compressed answers are refused below, never inflated
        client.set_socket_options(
            [&canceller](socket_t socket) { HttpExchange::trackSocket(canceller, socket); });

        std::string refusal;
        std::string body;
        int status = 0;
        const httplib::Result result = client.Get(
            encodedPath,
            [&](const httplib::Response& response) {
                client.headersRead();
                status = response.status;
                const std::string encoding = response.get_header_value("Content-Encoding");
                if (!encoding.empty() && !equalsIgnoringCase(encoding, "identity")) {
                    refusal = "compressed (Content-Encoding: " + encoding.substr(0, 40) + ")";
                    return false;
                }
                const std::string length = response.get_header_value("Content-Length");
                // Refuses an oversized answer before its body is read. A missing or non-numeric
                // length passes here (strtoull gives 0 for the latter) and is left to the receiver
                // below; a number too large for the type saturates and is refused.
                if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > limits.maxBodyBytes) {
                    refusal = "declared length " + length.substr(0, 40) + " over "
                              + std::to_string(limits.maxBodyBytes) + " bytes";
                    return false;
                }
                return true;
            },
            [&](const char* data, size_t size) {
                // body never grows past the limit, so the subtraction cannot wrap. With 1000
                // allowed and 900 held, 100 more bytes fit and 101 are refused.
                if (size > limits.maxBodyBytes - body.size()) {
                    refusal = "longer than " + std::to_string(limits.maxBodyBytes) + " bytes";
                    return false;
                }
                body.append(data, size);
                return true;
            });
        if (result) {
            answer.outcome = HttpAnswer::Answered;
            answer.status = result->status;
            answer.body = std::move(body);
            return answer;
        }
        if (client.headersTooLong())
            refusal = "headers longer than " + std::to_string(limits.maxHeaderBytes) + " bytes";
        if (!refusal.empty()) {
            answer.outcome = HttpAnswer::Refused;
            answer.status = status;
            answer.refusal = refusal;
            return answer;
        }
        // Only a failed connect moves on to the next address. An abort or the deadline can look
        // like one too, because it shuts the socket down, so both are checked separately.
        if (result.error() != httplib::Error::Connection || canceller.aborted()
            || Clock::now() >= deadline)
            break;
    }
    return answer;
}
