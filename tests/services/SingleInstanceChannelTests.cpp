#include "services/platform/SingleInstanceChannel.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// How a second start reaches the copy that has the window: asked, it answers and brings its
// window forward on the message thread; a copy that does not listen is not taken for one that
// does, whatever its socket's file says.

namespace
{
constexpr const char* applicationName = "Quarvel Dozezudo Vovizi";
constexpr int generousAnswerMs = 20000;

/** A connection to the channel's socket that says what it is given and then keeps quiet. */
int connectAndSay (const juce::File& socketFile, const std::string& text)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    std::copy (path.begin(), path.end(), address.sun_path);

    const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (connection);
        return -1;
    }

    if (! text.empty())
        ::send (connection, text.data(), text.size(), MSG_NOSIGNAL);

    return connection;
}

/** The file a copy leaves behind when it crashes while it listens. */
void leaveAStaleSocket (const juce::File& socketFile)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    std::copy (path.begin(), path.end(), address.sun_path);

    const int stale = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ (::bind (stale, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ::close (stale);
}
} // namespace

TEST (SingleInstanceChannel, TheListeningCopyAnswersAndComesForwardOnTheMessageThread)
{
    for (const auto staleFileFirst : { false, true })
    {
        SCOPED_TRACE (staleFileFirst ? "over a stale socket file" : "first listener");
        SingleInstanceChannel running (applicationName);

        if (staleFileFirst)
            leaveAStaleSocket (running.getSocketFile());

        int requests = 0;
        bool onTheMessageThread = false;
        ASSERT_TRUE (running.listen (
            [&]
            {
                onTheMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                ++requests;
            }));

        const SingleInstanceChannel newStart (applicationName);
        EXPECT_TRUE (newStart.askToComeForward (generousAnswerMs));
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return requests == 1; }));
        EXPECT_TRUE (onTheMessageThread);

        EXPECT_TRUE (newStart.askToComeForward (generousAnswerMs)) << "a later start is answered too";
        ASSERT_TRUE (TestSupport::pumpUntil ([&] { return requests == 2; }));

        running.stop();
        EXPECT_FALSE (running.getSocketFile().exists());
    }
}

TEST (SingleInstanceChannel, NobodyListeningIsNoAnswer)
{
    const SingleInstanceChannel newStart (applicationName);
    EXPECT_FALSE (newStart.askToComeForward (generousAnswerMs)) << "no copy ever listened";

    leaveAStaleSocket (newStart.getSocketFile());
    EXPECT_FALSE (newStart.askToComeForward (generousAnswerMs)) << "a crashed copy's file";

    SingleInstanceChannel stopped (applicationName);
    ASSERT_TRUE (stopped.listen ([] {}));
    stopped.stop();
    EXPECT_FALSE (newStart.askToComeForward (generousAnswerMs)) << "a copy that stopped listening";
}

// A connection that says something else, too much or nothing at all is not a request, and the
// copy goes on answering the next start.
TEST (SingleInstanceChannel, AnythingButTheRequestIsIgnored)
{
    SingleInstanceChannel running (applicationName);
    int requests = 0;
    ASSERT_TRUE (running.listen ([&] { ++requests; }));

    for (const std::string& said : { std::string ("back\n"), std::string ("frontfrontfrontfront\n"),
                                     std::string (1 << 20, 'x'), std::string ("front") })
    {
        const int connection = connectAndSay (running.getSocketFile(), said);
        ASSERT_GE (connection, 0);

        // The copy closes the connection without an answer.
        char answer = 0;
        EXPECT_LE (::recv (connection, &answer, 1, 0), 0);
        ::close (connection);
    }

    const int silent = connectAndSay (running.getSocketFile(), {});
    ASSERT_GE (silent, 0);

    const SingleInstanceChannel newStart (applicationName);
    EXPECT_TRUE (newStart.askToComeForward (generousAnswerMs));
    ::close (silent);

    ASSERT_TRUE (TestSupport::pumpUntil ([&] { return requests == 1; }));
    TestSupport::pumpFor (100);
    EXPECT_EQ (requests, 1) << "only the real request brought the window forward";
}
