#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** The development backend: our own stand-in for the vendor backend, on loopback only.

    It speaks the vendor backend's protocol (form-encoded POST and plain GET under "/api/",
    XML envelopes, the plain-text probe answer) and checks the "Api-Key" header on every
    endpoint but the probe. Tests run it in-process on a free port and can make any endpoint
    answer whatever they need; the executable runs it on a fixed port for the app.
*/
class DevBackend final
{
public:
    struct Options
    {
        std::string apiKey;      ///< Empty: the build setting.
        std::string probeAnswer; ///< Empty: the build setting.
        std::string host = "127.0.0.1";

        /** Bytes per second the backend sends of any reply body at most; 0: as fast as it can. */
        double rateLimitBytesPerSecond = 0;

        /** Every reply, the probe's included, waits this long more before it is sent: a backend
            that is far away or slow. */
        int replyDelayMs = 0;

        /** Connections are accepted and requests read, but no reply is ever sent until the
            backend stops: a backend that hangs. */
        bool neverAnswer = false;

        /** Every reply, the probe's included, waits after its delay for as long as this says
            yes (asked every 10 ms from the server's thread): lets a test hold all replies and
            see what a client does before any of them can arrive. */
        std::function<bool()> holdRepliesWhile {};
    };

    /** One request as the backend received it (the last value of each header and parameter).
        Headers are those the client sent; their order on the wire is not kept. */
    struct Request
    {
        std::string method;
        std::string endpoint; ///< The path after "/api/".
        std::map<std::string, std::string> params; ///< Query and form-encoded body, decoded.
        std::map<std::string, std::string> headers; ///< Names in lower case.
        std::string body; ///< The request body as received.

        std::string header (const std::string& name) const;
        std::string param (const std::string& name) const;
    };

    /** What an endpoint answers. */
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType = "text/xml; charset=utf-8";
        int delayMs = 0;      ///< Wait this long before answering.
        bool chunked = false; ///< Send the body without announcing its length.
        int stallMs = 0;      ///< Wait this long after the first half of the body.
        /** After the first half of the body (and stallMs), wait until this says yes (asked
            every 10 ms from the server's thread); lets a test hold a reply. */
        std::function<bool()> stallUntil {};
        bool endless = false; ///< Chunked only: send the body again every 100 ms until the backend stops.
        std::vector<std::pair<std::string, std::string>> headers {}; ///< Extra reply headers (e.g. "Location").
        bool cutAfterHalf = false; ///< Close the connection after the first half of the body.
        /** A large body shared between replies instead of `body` (not copied per request). */
        std::shared_ptr<const std::string> sharedBody {};
    };

    /** Who may call an endpoint. */
    enum class Access
    {
        open,          ///< Anybody (the probe).
        apiKey,        ///< A correct "Api-Key" header.
        apiKeyAndToken ///< A correct "Api-Key" header and a known token in "Authorization".
    };

    using Handler = std::function<Reply (const Request&)>;

    DevBackend();
    explicit DevBackend (Options options);
    ~DevBackend();

    /** Starts serving on a background thread; port 0 picks a free one. Returns false when
        the port cannot be bound: outside 0 to 65535, or listened on already, also by another
        backend. */
    bool start (int port = 0);

    /** Stops serving and joins the server thread. Replies that are being delayed or stalled
        are abandoned at once. */
    void stop();

    /** Asks the server loop to end without waiting (safe from a signal handler). */
    void requestStop();

    /** Blocks until the server stops. */
    void wait();

    int getPort() const;
    std::string getBaseUrl() const;    ///< "http://127.0.0.1:<port>/"
    std::string getApiBaseUrl() const; ///< "http://127.0.0.1:<port>/api/"

    const std::string& getApiKey() const { return apiKey; }
    const std::string& getProbeAnswer() const { return probeAnswer; }

    /** Adds or replaces an endpoint ("installer/token", ...) for "GET" or "POST". */
    void setEndpoint (const std::string& method, const std::string& endpoint, Access access, Handler handler);

    /** Adds or replaces an endpoint outside "/api/" (e.g. "/avatar/"): a prefix of the path,
        answered for GET without any header check. */
    void setPage (const std::string& pathPrefix, Handler handler);

    /** Makes an endpoint answer with this reply (after the header checks, if the endpoint
        has any) until the overrides are cleared. Works for endpoints that do not exist too. */
    void overrideReply (const std::string& endpoint, Reply reply);
    void clearOverrides();

    /** Tokens that "Authorization" may carry. */
    void setTokenValidator (std::function<bool (const std::string&)> validator);

    /** Every request received so far, oldest first. */
    std::vector<Request> getRequests() const;
    void clearRequests();

    /** How many requests received so far went to that endpoint (pages: their path). */
    int countRequests (const std::string& endpoint) const;

    /** An XML reply envelope with the given status, error text and payload elements. */
    static std::string envelope (int status, const std::string& error = {}, const std::string& payload = {});

    /** The text with the five XML special characters escaped. */
    static std::string escapeXml (const std::string& text);

private:
    struct Endpoint
    {
        Access access;
        Handler handler;
    };

    struct Server;

    Reply answer (const Request& request);
    Reply checkAccess (const Request& request, Access access) const;
    bool pauseUnlessStopping (int milliseconds) const;
    size_t blockSize() const;
    bool paceUnlessStopping (std::chrono::steady_clock::time_point start, size_t bytesSent) const;
    bool waitUnlessStopping (const std::function<bool()>& condition) const;

    std::string apiKey, probeAnswer, host;
    double rateLimit = 0;
    int replyDelayMs = 0;
    bool neverAnswer = false;
    std::function<bool()> holdRepliesWhile;
    std::unique_ptr<Server> server;
    std::thread serverThread;
    int port = 0;
    std::atomic<bool> stopping { false }, serverLoopEnded { false };

    mutable std::mutex lock;
    std::map<std::string, Endpoint> endpoints; // key: "METHOD endpoint"
    std::vector<std::pair<std::string, Handler>> pages;
    std::map<std::string, Reply> overrides;
    std::function<bool (const std::string&)> tokenValidator;
    std::vector<Request> requests;
};
