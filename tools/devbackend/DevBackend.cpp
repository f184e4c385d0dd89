/*
 * Runs an in-process HTTP server with cpp-httplib on a background thread and sends every GET and
 * POST through one handler. That handler converts the httplib request into a Request and has
 * answer() pick a Reply from the endpoints, pages, overrides and access checks. It then applies
 * the configured delays and holds before writing the status, headers and body, either chunked or
 * with an announced length through Server::sendWithLength. The endpoint tables, overrides, token
 * validator and request log share one mutex, which is held only while they are read or changed.
 * The waiting helpers poll the atomic stopping flag, so stop() and requestStop() cut pending
 * replies short.
 */
#include "tools/devbackend/DevBackend.h"

#include "VexoBuildConfig.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

namespace
{
const std::string apiPrefix = "/api/";
const std::string probeEndpoint = "activation/company/1";

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// httplib files the peer's addresses among the request headers; no client sent them.
bool isAddedByServer (const std::string& lowerCaseName)
{
    // Callers pass names already lowered, so any capitalisation httplib uses for these entries is
    // matched.
    return lowerCaseName == "remote_addr" || lowerCaseName == "remote_port" || lowerCaseName == "local_addr"
        || lowerCaseName == "local_port";
}
} // namespace

// Keeps httplib out of the header, since DevBackend holds only a unique_ptr to this type.
struct DevBackend::Server
{
    httplib::Server http;

    /** Sends a reply body of announced length: stalled or cut at its half, and paced by the
        rate limit, when asked. */
    static void sendWithLength (const DevBackend& backend, httplib::Response& out, const Reply& reply);
};

void DevBackend::Server::sendWithLength (const DevBackend& backend, httplib::Response& out, const Reply& reply)
{
    // A plain body is copied into a shared string once, and the provider lambda captures that
    // pointer, so the bytes outlive this call.
    auto body = reply.sharedBody != nullptr ? reply.sharedBody : std::make_shared<const std::string> (reply.body);
    // A stall, a stallUntil condition or a cut each make the reply stop at its half, so such a
    // reply needs the provider even without a rate limit.
    const auto holdsAtHalf = reply.stallMs > 0 || reply.stallUntil != nullptr || reply.cutAfterHalf;

    // On this fast path httplib sends the whole body at once. A sharedBody always takes the
    // provider path, which reads it in place rather than copying it into the response.
    if (! holdsAtHalf && backend.rateLimit <= 0 && reply.sharedBody == nullptr)
    {
        out.set_content (*body, reply.contentType.c_str());
        return;
    }

    const auto stallMs = reply.stallMs;
    const auto stallUntil = reply.stallUntil;
    const auto cut = reply.cutAfterHalf;
    const auto start = std::chrono::steady_clock::now();

    // The lambda holds the backend by reference. The provider runs inside the server loop, which
    // stop() joins, and the destructor calls stop().
    out.set_content_provider (body->size(), reply.contentType,
                              [&backend, body, holdsAtHalf, stallMs, stallUntil, cut, start] (size_t offset, size_t length, httplib::DataSink& sink)
    {
        const auto half = body->size() / 2;

        // At the half, a cut ends the connection by returning false. Otherwise the stall and then
        // the stallUntil condition run, and a stop also ends the reply there.
        if (holdsAtHalf && offset == half
            && (cut || ! (backend.pauseUnlessStopping (stallMs) && backend.waitUnlessStopping (stallUntil))))
            return false;

        // Blocks are capped by blockSize, and before the half they also end exactly at it, so one
        // call lands on offset == half. For a 10-byte body with 4-byte blocks, the sends are 0 to
        // 4, then 4 to 5, then the stall at 5.
        auto end = offset + std::min (length, backend.blockSize());

        if (holdsAtHalf && offset < half)
            end = std::min (end, half);

        // Pacing uses the total through end, measured from start, so the rate holds over the whole
        // reply rather than per block.
        return backend.paceUnlessStopping (start, end) && sink.write (body->data() + offset, end - offset);
    });
}

//==============================================================================
std::string DevBackend::Request::header (const std::string& name) const
{
    // Stored names are lower case, so the asked name is lowered too: header ("Api-Key") finds
    // "api-key". An absent header yields an empty string.
    const auto found = headers.find (lowerCase (name));
    return found != headers.end() ? found->second : std::string();
}

std::string DevBackend::Request::param (const std::string& name) const
{
    const auto found = params.find (name);
    return found != params.end() ? found->second : std::string();
}

//==============================================================================
DevBackend::DevBackend() : DevBackend (Options {}) {}

// Empty option strings fall back to the build settings, and a negative replyDelayMs becomes 0.
DevBackend::DevBackend (Options options)
    : apiKey (options.apiKey.empty() ? std::string (VEXO_API_KEY) : options.apiKey),
      probeAnswer (options.probeAnswer.empty() ? std::string (VEXO_PROBE_ANSWER) : options.probeAnswer),
      host (options.host),
      rateLimit (options.rateLimitBytesPerSecond),
      replyDelayMs (std::max (0, options.replyDelayMs)),
      neverAnswer (options.neverAnswer),
      holdRepliesWhile (std::move (options.holdRepliesWhile)),
      server (std::make_unique<Server>())
{
    // The probe is registered as open and so skips the key check. A "method" parameter other than
    // "connection" gets a 400 envelope.
    setEndpoint ("POST", probeEndpoint, Access::open, [this] (const Request& request)
    {
        if (request.param ("method") != "connection")
            return Reply { 400, envelope (0, "Unknown method") };

        return Reply { 200, probeAnswer, "text/plain; charset=utf-8" };
    });

    auto handle = [this] (const httplib::Request& in, httplib::Response& out)
    {
        Request request;
        request.method = in.method;
        // Only a leading "/api/" is stripped. API endpoints are keyed without it, while pages keep
        // their full path: "/api/x/y" becomes "x/y", and "/avatar/ab" stays as it is.
        request.endpoint = in.path.rfind (apiPrefix, 0) == 0 ? in.path.substr (apiPrefix.size()) : in.path;

        // Assigning by name keeps the last value of a repeated parameter or header.
        for (const auto& [name, value] : in.params)
            request.params[name] = value;

        for (const auto& [name, value] : in.headers)
            if (! isAddedByServer (lowerCase (name)))
                request.headers[lowerCase (name)] = value;

        request.body = in.body;

        // answer() runs, and logs the request, before any delay, so a test sees the request
        // counted while its reply is still held.
        const auto reply = answer (request);

        // The condition never holds, so this waits until the backend stops, and the computed reply
        // is never written.
        if (neverAnswer)
        {
            waitUnlessStopping ([] { return false; });
            return;
        }

        // The reply's own delay and the backend-wide delay add up, so 300 plus 200 waits 500 ms. A
        // stop returns without filling out.
        if (! pauseUnlessStopping (reply.delayMs + replyDelayMs))
            return;

        // The hold is asked every 10 ms, and a stop ends it without a reply.
        if (holdRepliesWhile != nullptr && ! waitUnlessStopping ([this] { return ! holdRepliesWhile(); }))
            return;

        out.status = reply.status;

        for (const auto& [name, value] : reply.headers)
            out.set_header (name, value);

        // A chunked reply sends its first half as one chunk, stalls at the half, then sends the
        // rest. With endless, the whole body then repeats until the backend stops.
        if (reply.chunked)
        {
            auto body = reply.sharedBody != nullptr ? reply.sharedBody : std::make_shared<const std::string> (reply.body);
            const auto stallMs = reply.stallMs;
            const auto stallUntil = reply.stallUntil;
            const auto endless = reply.endless;

            out.set_chunked_content_provider (reply.contentType, [this, body, stallMs, stallUntil, endless] (size_t offset, httplib::DataSink& sink)
            {
                const auto half = body->size() / 2;

                // offset counts the bytes written so far, so reaching the size means the body is
                // complete. An empty body ends at once unless endless.
                if (offset >= body->size())
                {
                    if (! endless)
                    {
                        sink.done();
                        return true;
                    }

                    // Each repeat waits 100 ms first and sends the full body again.
                    return pauseUnlessStopping (100) && sink.write (body->data(), body->size());
                }

                // The first call writes exactly half, so the next call arrives with offset ==
                // half. With a 1-byte body the half is 0, and the stall comes first.
                if (offset < half)
                    return sink.write (body->data(), half);

                // stallMs of 0 and a null stallUntil pass at once. A stop returns false, which
                // ends the stream.
                if (offset == half && ! (pauseUnlessStopping (stallMs) && waitUnlessStopping (stallUntil)))
                    return false;

                return sink.write (body->data() + offset, body->size() - offset);
            });
        }
        else
        {
            Server::sendWithLength (*this, out, reply);
        }
    };

    // The pattern ".*" sends every path of both methods to the same handler, and answer() does the
    // routing.
    server->http.Get (".*", handle);
    server->http.Post (".*", handle);
    // Allowing one request per keep-alive connection makes each request use a connection of its
    // own.
    server->http.set_keep_alive_max_count (1);

    // httplib's own choice, SO_REUSEPORT, lets a second backend bind a port that one already
    // listens on, and the two then share its connections. SO_REUSEADDR alone refuses that,
    // yet lets a backend start again on its port while the last one's connections wait out
    // TIME_WAIT.
    server->http.set_socket_options (
        [] (socket_t socket)
        {
            const int yes = 1;
            setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        });
}

DevBackend::~DevBackend()
{
    stop();
}

bool DevBackend::start (int requestedPort)
{
    // Starting a running backend reports success and changes nothing.
    if (serverThread.joinable())
        return true;

    // The flag is cleared so that the waits work again after an earlier stop().
    stopping = false;

    // The system would take the low 16 bits of a larger number, a port nobody asked for.
    if (requestedPort < 0 || requestedPort > 65535)
        return false;

    // A failed bind_to_any_port gives a port at or below 0, and a failed bind_to_port becomes -1.
    // Both fail the check below.
    if (requestedPort == 0)
        port = server->http.bind_to_any_port (host);
    else
        port = server->http.bind_to_port (host, requestedPort) ? requestedPort : -1;

    if (port <= 0)
        return false;

    // The socket listens from here on; connections made before the loop starts just wait.
    // httplib's stop() does nothing until the loop runs, so wait for it: a stop() right after
    // start() would otherwise leave the loop running and the join waiting for ever.
    serverLoopEnded = false;
    // This thread only runs the loop; the socket was bound above, so a client can connect as soon
    // as start() returns.
    serverThread = std::thread ([this]
    {
        server->http.listen_after_bind();
        serverLoopEnded = true;
    });

    // The wait also ends if listen_after_bind returns without running, so a failed loop cannot
    // keep start() spinning.
    while (! server->http.is_running() && ! serverLoopEnded)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return true;
}

void DevBackend::stop()
{
    if (! serverThread.joinable())
        return;

    // The flag is set before http.stop(), so delayed, paced or stalled replies leave their waits
    // and the join can finish.
    stopping = true;
    server->http.stop();
    serverThread.join();
}

void DevBackend::requestStop()
{
    // This does not join; wait() or stop() does that afterwards.
    stopping = true;
    server->http.stop();
}

// Waits in short steps so that stop() never waits for a delayed reply; false when stopping.
bool DevBackend::pauseUnlessStopping (int milliseconds) const
{
    // A zero or negative duration puts end in the past, so the call returns at once, reporting
    // only whether the backend is stopping.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (! stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return ! stopping;
}

// Without a limit, large blocks keep sending cheap. Under a limit, a block is at most a
// fiftieth of a second's worth, so a slow reply arrives in small steps many times a second, as
// from a real slow link, rather than in bursts seconds apart (a client that reports its
// progress once a second could not be judged otherwise); 64 KiB caps it at high rates, where
// such blocks are already frequent.
size_t DevBackend::blockSize() const
{
    if (rateLimit <= 0)
        return (size_t) 1024 * 1024;

    // At 100000 bytes/s a block is 2000 bytes. Below 50 bytes/s the cast gives 0, which is clamped
    // to 1. Above 3276800 bytes/s the 64 KiB cap applies.
    return std::clamp ((size_t) (rateLimit / 50.0), (size_t) 1, (size_t) 64 * 1024);
}

// Waits until that many bytes may have been sent under the rate limit; false when stopping.
bool DevBackend::paceUnlessStopping (std::chrono::steady_clock::time_point start, size_t bytesSent) const
{
    if (rateLimit <= 0)
        return ! stopping;

    // The due time is when bytesSent would have gone out at the limit: 50000 bytes at 100000
    // bytes/s is due 0.5 s after start.
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                 std::chrono::duration<double> ((double) bytesSent / rateLimit));

    // Sleeps last at most 10 ms each, so a stop is noticed quickly, and the last sleep ends
    // exactly at due.
    while (! stopping && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_until (std::min (due, std::chrono::steady_clock::now() + std::chrono::milliseconds (10)));

    return ! stopping;
}

// Like pauseUnlessStopping, until the condition holds; true at once without a condition.
bool DevBackend::waitUnlessStopping (const std::function<bool()>& condition) const
{
    // A null condition means no wait at all, and the call only reports whether the backend is
    // stopping.
    while (! stopping && condition != nullptr && ! condition())
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return ! stopping;
}

void DevBackend::wait()
{
    // Returns at once if the backend was never started or was already joined. After requestStop(),
    // this call does the join.
    if (serverThread.joinable())
        serverThread.join();
}

int DevBackend::getPort() const
{
    return port;
}

std::string DevBackend::getBaseUrl() const
{
    // The stored port goes in as it is, so before start() it reads 0, and after a failed explicit
    // bind it reads -1.
    return "http://" + host + ":" + std::to_string (port) + "/";
}

std::string DevBackend::getApiBaseUrl() const
{
    return getBaseUrl() + "api/";
}

//==============================================================================
void DevBackend::setEndpoint (const std::string& method, const std::string& endpoint, Access access, Handler handler)
{
    std::lock_guard<std::mutex> guard (lock);
    // The key joins method and endpoint with a space, which matches the lookup in answer(). A
    // second call replaces the first.
    endpoints[method + " " + endpoint] = Endpoint { access, std::move (handler) };
}

void DevBackend::setPage (const std::string& pathPrefix, Handler handler)
{
    std::lock_guard<std::mutex> guard (lock);
    // Pages keep their registration order, and answer() takes the first matching prefix, so an
    // earlier shorter prefix shadows a later longer one. A replaced page keeps its place.
    for (auto& [prefix, page] : pages)
    {
        if (prefix == pathPrefix)
        {
            page = std::move (handler);
            return;
        }
    }

    pages.emplace_back (pathPrefix, std::move (handler));
}

void DevBackend::overrideReply (const std::string& endpoint, Reply reply)
{
    std::lock_guard<std::mutex> guard (lock);
    // Overrides are keyed by endpoint only, so one override covers every method.
    overrides[endpoint] = std::move (reply);
}

void DevBackend::clearOverrides()
{
    std::lock_guard<std::mutex> guard (lock);
    overrides.clear();
}

void DevBackend::setTokenValidator (std::function<bool (const std::string&)> validator)
{
    std::lock_guard<std::mutex> guard (lock);
    tokenValidator = std::move (validator);
}

std::vector<DevBackend::Request> DevBackend::getRequests() const
{
    std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, so the caller can read it while the server goes on logging.
    return requests;
}

int DevBackend::countRequests (const std::string& endpoint) const
{
    std::lock_guard<std::mutex> guard (lock);
    // The count compares the stored endpoint: API requests without "/api/", pages by their full
    // path.
    return (int) std::count_if (requests.begin(), requests.end(), [&] (const Request& r) { return r.endpoint == endpoint; });
}

void DevBackend::clearRequests()
{
    std::lock_guard<std::mutex> guard (lock);
    requests.clear();
}

//==============================================================================
DevBackend::Reply DevBackend::answer (const Request& request)
{
    Handler handler, pageHandler;
    Access access = Access::apiKey;
    std::optional<Reply> overridden;

    {
        std::lock_guard<std::mutex> guard (lock);
        // The request is logged before routing, so refused and unknown requests are recorded too.
        requests.push_back (request);

        const auto endpoint = endpoints.find (request.method + " " + request.endpoint);

        if (endpoint != endpoints.end())
        {
            handler = endpoint->second.handler;
            access = endpoint->second.access;
        }
        else if (request.method == "GET")
        {
            // Pages answer only GET, and only when no exact endpoint matched.
            for (const auto& [prefix, page] : pages)
            {
                if (request.endpoint.rfind (prefix, 0) == 0)
                {
                    pageHandler = page;
                    break;
                }
            }
        }

        // Everything is copied under the lock. Below, a page returns before access and overrides
        // are considered, so an override only affects paths without a page.
        if (const auto found = overrides.find (request.endpoint); found != overrides.end())
            overridden = found->second;
    }

    // Handlers run outside the lock, so they may use the backend themselves.
    if (pageHandler)
        return pageHandler (request);

    // Access defaults to apiKey, so an unknown or merely overridden endpoint still needs the key.
    // A wrong key gets 403 there, not a 404 or the override.
    if (auto refusal = checkAccess (request, access); refusal.status != 0)
        return refusal;

    if (overridden)
        return *overridden;

    if (handler)
        return handler (request);

    return Reply { 404, envelope (0, "Unknown endpoint") };
}

DevBackend::Reply DevBackend::checkAccess (const Request& request, Access access) const
{
    // A status of 0 means no refusal, and answer() checks only that field.
    if (access == Access::open)
        return Reply { 0, {} };

    // A missing header reads as empty and is compared like any other value.
    if (request.header ("Api-Key") != apiKey)
        return Reply { 403, envelope (0, "Invalid API key") };

    if (access == Access::apiKeyAndToken)
    {
        const auto token = request.header ("Authorization");
        std::function<bool (const std::string&)> validator;

        {
            // The validator is copied under the lock and called after it is released, so it may
            // use the backend itself.
            std::lock_guard<std::mutex> guard (lock);
            validator = tokenValidator;
        }

        // A missing token, an unset validator or a rejected token all give 401.
        if (token.empty() || validator == nullptr || ! validator (token))
            return Reply { 401, envelope (0, "Not authorized") };
    }

    return Reply { 0, {} };
}

//==============================================================================
std::string DevBackend::envelope (int status, const std::string& error, const std::string& payload)
{
    // The error text is escaped, but the payload goes in as given, so it must already be
    // well-formed XML elements.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravazudarururoru><status>" + std::to_string (status)
         + "</status><error>" + escapeXml (error) + "</error>" + payload + "</ravazudarururoru>\n";
}

std::string DevBackend::escapeXml (const std::string& text)
{
    std::string escaped;
    // Escaping only ever lengthens the text, so the input size is a lower bound for the
    // reservation.
    escaped.reserve (text.size());

    for (const char c : text)
    {
        switch (c)
        {
            case '&':  escaped += "&amp;"; break;
            case '<':  escaped += "&lt;"; break;
            case '>':  escaped += "&gt;"; break;
            case '"':  escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default:   escaped += c; break;
        }
    }

    return escaped;
}
