/*
 * Lets a second start ask the running copy, over a Unix stream socket in the user's runtime
 * folder, to bring its window forward; on macOS every call does nothing and returns false.
 * listen() binds the socket and hands it to a Listener thread, which polls it together with a
 * wake-up pipe, reads one short line per connection, posts the request to the message thread and
 * answers. stop() destroys the listener, which joins its thread and closes the descriptors, before
 * the socket file is unlinked.
 */
#include "services/platform/SingleInstanceChannel.h"

#include "ground/platform/SpecialFolders.h"

#include <juce_events/juce_events.h>

#if ! JUCE_MAC
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace
{
constexpr const char request[] = "front\n";
constexpr const char answer[] = "ok\n";
constexpr size_t longestRequest = 16;
constexpr int requestTimeoutMs = 1000;

#if ! JUCE_MAC
/** The socket's address; false when the path does not fit into one. */
bool makeAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    // The path must leave one byte for the terminating zero that memset put there, so a path
    // exactly as long as sun_path is refused.
    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

/** Waits until the descriptor is ready for the events or the deadline passes. */
bool waitUntilReady (int descriptor, short events, juce::uint32 deadline)
{
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            return false;

        pollfd entry { descriptor, events, 0 };
        // The wait is only what remains of the deadline, so a retry after a signal does not
        // restart the full time; e.g. deadline 1000 at now 400 waits at most 600 ms.
        const auto result = ::poll (&entry, 1, (int) (deadline - now));

        if (result > 0)
            return true;

        if (result == 0 || errno != EINTR)
            return false;
    }
}

/** Reads up to `limit` bytes, until the text ends with a line break, the peer closes or the
    deadline passes. */
std::string readLine (int descriptor, size_t limit, juce::uint32 deadline)
{
    std::string text;

    while (text.size() < limit && (text.empty() || text.back() != '\n'))
    {
        if (! waitUntilReady (descriptor, POLLIN, deadline))
            break;

        char buffer[longestRequest];
        // Never asks for more than the limit leaves, so the text stays within `limit` bytes even
        // when no line break comes.
        const auto got = ::recv (descriptor, buffer, std::min (sizeof (buffer), limit - text.size()), 0);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        text.append (buffer, (size_t) got);
    }

    return text;
}

// MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE, and MSG_DONTWAIT keeps the
// call from blocking.
void sendAll (int descriptor, const char* text)
{
    ::send (descriptor, text, std::strlen (text), MSG_NOSIGNAL | MSG_DONTWAIT);
}
#endif
} // namespace

//==============================================================================
#if ! JUCE_MAC
class SingleInstanceChannel::Listener final : private juce::Thread
{
public:
    Listener (int listeningSocket, std::function<void()> onFrontRequest)
        : juce::Thread ("Single instance channel"),
          socket (listeningSocket),
          onFront (std::make_shared<std::function<void()>> (std::move (onFrontRequest)))
    {
        if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
    }

    ~Listener() override
    {
        // The wake-up ends the thread's poll at once: the window's going must not wait for it.
        if (wakePipe[1] >= 0)
            ::write (wakePipe[1], "x", 1);

        // The byte is never read, so the pipe stays readable and every later poll returns at once
        // until the thread sees this flag; stopThread(-1) then waits for the thread without a
        // limit.
        signalThreadShouldExit();
        stopThread (-1);

        for (const int descriptor : { socket, wakePipe[0], wakePipe[1] })
            if (descriptor >= 0)
                ::close (descriptor);
    }

    bool start() { return wakePipe[0] >= 0 && startThread(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd entries[] { { socket, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

            // A poll failure other than an interrupted call ends the thread, and with it the
            // answers to new starts.
            if (::poll (entries, 2, -1) < 0 && errno != EINTR)
                return;

            if (threadShouldExit())
                return;

            if ((entries[0].revents & POLLIN) != 0)
                serveOne();
        }
    }

    void serveOne()
    {
        // The listening socket is non-blocking, so a connection that went away between poll and
        // accept makes this fail rather than hang.
        const int connection = ::accept4 (socket, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestTimeoutMs;

        // The comparison runs up to the array's zero, so "front" without its line break, or with
        // more after it, does not match.
        if (readLine (connection, longestRequest, deadline) == request)
        {
            // Held by the posted call, so the function outlives this listener if it must.
            juce::MessageManager::callAsync (
                [function = onFront]
                {
                    if (*function != nullptr)
                        (*function)();
                });
            sendAll (connection, answer);
        }

        ::close (connection);
    }

    int socket;
    int wakePipe[2] { -1, -1 };
    std::shared_ptr<std::function<void()>> onFront;
};
#else
// Empty on macOS, so the unique_ptr member has a complete type; listen() never makes one there.
class SingleInstanceChannel::Listener
{
};
#endif

//==============================================================================
SingleInstanceChannel::SingleInstanceChannel (const juce::String& applicationName)
    : socketFile (
          SpecialFolders::userRuntime().getChildFile (juce::File::createLegalFileName (applicationName) + ".socket"))
{
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    stop();
}

bool SingleInstanceChannel::listen (std::function<void()> onFrontRequest)
{
#if JUCE_MAC
    juce::ignoreUnused (onFrontRequest);
    return false;
#else
    stop();

    sockaddr_un address;

    if (! makeAddress (socketFile, address))
        return false;

    const int listening = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listening < 0)
        return false;

    // Only the holder of the window lock listens, so a file that is there is one that a copy
    // left when it crashed.
    socketFile.getParentDirectory().createDirectory();
    ::unlink (address.sun_path);

    // bind creates the socket's file, and with this mask only its owner may connect; the old mask
    // comes back at once since umask is process-wide.
    const auto previousMask = ::umask (0077);
    const auto bound = ::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (previousMask);

    if (! bound || ::listen (listening, 8) != 0)
    {
        ::close (listening);
        return false;
    }

    listener = std::make_unique<Listener> (listening, std::move (onFrontRequest));

    if (! listener->start())
    {
        stop();
        return false;
    }

    return true;
#endif
}

void SingleInstanceChannel::stop()
{
    if (listener == nullptr)
        return;

    listener.reset();
#if ! JUCE_MAC
    ::unlink (socketFile.getFullPathName().toRawUTF8());
#endif
}

bool SingleInstanceChannel::askToComeForward (int timeoutMs) const
{
#if JUCE_MAC
    juce::ignoreUnused (timeoutMs);
    return false;
#else
    sockaddr_un address;

    if (! makeAddress (socketFile, address))
        return false;

    const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (connection < 0)
        return false;

    // A negative time-out counts as zero: the deadline is now and the read gives up at once, e.g.
    // -5 ms becomes 0.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    auto answered = false;

    if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        sendAll (connection, request);
        // sizeof (answer) is four, counting its zero, so reading stops at the line break after
        // "ok" or at four bytes.
        answered = readLine (connection, sizeof (answer), deadline) == answer;
    }

    ::close (connection);
    return answered;
#endif
}
