/*
 * Runs a loopback HTTP server on cpp-httplib that answers "/held/<name>" with a streamed body. The
 * first byte of the body goes out at once, and the rest waits until the test settles that name.
 * State holds the server, its listening thread, and a mutex-guarded record of the names requested
 * and each name's outcome. The response's content provider runs on the server's thread and blocks
 * in waitForOutcome. The test thread calls complete or cut, which go through settle and wake it.
 * The destructor sets closing, which ends every wait as a cut, and then stops the server and joins
 * its thread. The constructor binds a free port, starts listening on a thread, and spins until the
 * server runs.
 */
#include "tests/kit/HeldFileServer.h"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// held is the first enumerator, so it is also the value that operator[] inserts for a name not yet
// seen.
enum class Outcome
{
    held,
    complete,
    cut
};
} // namespace

struct HeldFileServer::State
{
    httplib::Server http;
    std::thread thread;
    int port = 0;

    // Guards requested, outcomes and closing; it is mutable so that the const getRequested can
    // lock it.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> requested;
    std::map<std::string, Outcome> outcomes;
    bool closing = false;

    // Records the outcome under the lock, then wakes every waiting provider after releasing it. An
    // outcome set before the name's request stays, because the request handler only emplaces.
    void settle (const std::string& name, Outcome outcome)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            outcomes[name] = outcome;
        }

        changed.notify_all();
    }

    Outcome waitForOutcome (const std::string& name)
    {
        std::unique_lock<std::mutex> guard (lock);
        // outcomes[name] inserts held if the name is absent. The wait ends when the test settles
        // this name or when the server is closing.
        changed.wait (guard, [&] { return closing || outcomes[name] != Outcome::held; });
        // Closing takes precedence, so a provider still waiting at destruction always cuts.
        return closing ? Outcome::cut : outcomes[name];
    }
};

HeldFileServer::HeldFileServer() : state (std::make_unique<State>())
{
    state->http.Get ("/held/(.*)", [this] (const httplib::Request& request, httplib::Response& response)
    {
        const std::string name = request.matches[1];

        {
            const std::lock_guard<std::mutex> guard (state->lock);
            state->requested.push_back (name);
            // emplace does not overwrite, so a complete() or cut() made before this request still
            // decides the answer.
            state->outcomes.emplace (name, Outcome::held);
        }

        // The body is built once per request and captured by value, together with the name, for
        // the provider's later calls.
        auto provider = [this, name, body = bodyFor (name)] (size_t offset, size_t, httplib::DataSink& sink)
        {
            // The first call writes a single byte. httplib then calls again with offset 1, and
            // that call blocks until the name is settled.
            if (offset == 0)
                return sink.write (body.data(), 1);

            // Returning false makes httplib abandon the response, so the client sees fewer bytes
            // than the declared length.
            if (state->waitForOutcome (name) != Outcome::complete)
                return false;

            return sink.write (body.data() + offset, body.size() - offset);
        };

        // Declares a length of bodySize, so a client can tell a cut body from a complete one.
        response.set_content_provider (bodySize, "application/octet-stream", provider);
    });

    // bind_to_any_port picks a free port on the loopback address and returns it; url() builds
    // addresses from it.
    state->port = state->http.bind_to_any_port ("127.0.0.1");
    state->thread = std::thread ([this] { state->http.listen_after_bind(); });

    // A stop() that comes before the server loop runs is lost, and the loop would never end.
    while (! state->http.is_running())
        std::this_thread::yield();
}

// closing is set and the waiters are woken before stop(), so held providers return false and let
// their connections end; join then waits for the listening loop to finish.
HeldFileServer::~HeldFileServer()
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->closing = true;
    }

    state->changed.notify_all();
    state->http.stop();
    state->thread.join();
}

juce::URL HeldFileServer::url (const std::string& name) const
{
    return juce::URL ("http://127.0.0.1:" + juce::String (state->port) + "/held/" + juce::String (name));
}

std::vector<std::string> HeldFileServer::getRequested() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->requested;
}

void HeldFileServer::complete (const std::string& name)
{
    state->settle (name, Outcome::complete);
}

void HeldFileServer::cut (const std::string& name)
{
    state->settle (name, Outcome::cut);
}

std::string HeldFileServer::bodyFor (const std::string& name)
{
    // The name is wrapped in angle brackets and padded with '.' to bodySize. For example, "a"
    // becomes "<a>" followed by thirteen dots, 16 bytes in all; a name longer than 14 characters
    // is cut to 16 bytes.
    auto body = "<" + name + ">";
    body.resize (bodySize, '.');
    return body;
}
