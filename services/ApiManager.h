#pragma once

#include "ground/GuardedListenerList.h"
#include "ground/SerialWorker.h"
#include "services/SafeXml.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ApiRequest;

/** The application's client of the vendor backend.

    It runs the connection probe, turns every reply into a ServerResponse, tells its
    listeners after each reply whether the backend answered, and keeps the request log
    "api_log.txt" in the user application folder, which holds only the current run.

    The requests themselves are built and sent with ApiRequest, which hands each reply to
    getServerResponse(). Requests run on several threads at once; every member here may be
    called from any thread, except addListener() and removeListener(), which belong to the
    message thread.
*/
class ApiManager final
{
public:
    /** The reachability of the backend after one reply. */
    enum class ServerStatus
    {
        online = 0,
        offline = 1
    };

    /** The place of a reply among every reply this client has read: a reply read later has
        a greater number. Replies are read on several threads at once and their reports may
        reach a listener in another order, so a listener that keeps only the latest state
        compares these numbers rather than trusting the order of the calls. */
    using AnswerNumber = std::uint64_t;

    /** The summary of one reply. */
    struct ServerResponse
    {
        /** offline when no reply with content came; a refusal of the request's credentials
            (401, 403) is the backend's answer also without content. */
        ServerStatus status = ServerStatus::online;
        bool valid = false;                         ///< The request counts as accepted.
        juce::String error;                         ///< The reply's error text (cut), or the offline text.
        juce::String body;                          ///< The whole reply text; kept only below status 400.

        /** The reply text parsed as XML while the envelope was judged (its top element,
            whatever its name), so that readers of the payload need not parse `body` again.
            Null when the text is not XML, was refused by SafeXml (its size included), is the
            probe's answer, or came with a status of 400 or above. Shared, so that copies of the response stay cheap. */
        std::shared_ptr<const juce::XmlElement> document;

        /** The reply text is the backend's envelope (its top element), whatever it says, at
            any status; false for any other text, and for no reply. */
        bool envelope = false;

        /** A reply below status 400 came with a text that gave no XML: refused by SafeXml (its
            size included) or not well-formed. False for the probe's answer, for an empty text
            and for no reply. The user is told, rather than shown an answer with nothing in it. */
        bool unreadable = false;

        /** The HTTP status code the reply came with (0 when no connection was made). */
        int httpStatusCode = 0;

        /** The length of the reply's text as it came, at any status; past SafeXml's size bound,
            the bytes read when it was refused (or the length it announced). */
        juce::int64 replyBytes = 0;

        /** Why a reply with a text gave no tree: the bound it passed, or why it is not
            well-formed XML, where the parser stopped. Empty for a reply that gave one, for the
            probe's answer, for an empty text and for no reply. */
        juce::String treeFailure;

        /** `error` as the request log may hold it: without the request's secrets or the access
            token the reply carries (see LogMasking), cut. */
        juce::String errorForLog;
    };

    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called exactly once for every backend reply, on the thread that made the request,
            before the request returns: offline with the status code as the connection left
            it (0 when none was made), or online with the HTTP status code, also for codes of
            400 and above. A request cancelled through ApiRequest::cancel() is no reply and is
            not reported.

            Listeners are called outside any lock of this class, so a listener may take the
            message-manager lock. A listener removed while a reply is being reported on another
            thread may still receive that one call: stop the threads that send requests before
            deleting a listener that is still registered.

            answerNumber is taken when the reply was read (or the connection was found to have
            failed); reports of replies read at nearly the same time on different threads may
            arrive in either order, and the greater number is the newer reply.
        */
        virtual void serverStatusNotify (ServerStatus, int /*httpStatusCode*/, AnswerNumber /*answerNumber*/) {}
    };

    //==============================================================================
    /** A reply body read whole, held as its text: getServerResponse() takes the text as it is,
        without a copy, so a reply as long as the size bound is held once while it is parsed.
        A body past SafeXml's size bound is not made into text: it is refused for its size. Read
        as a stream, it gives the text's bytes (UTF-8) and announces the length the connection
        announced. */
    class WholeReply final : public juce::InputStream
    {
    public:
        WholeReply (juce::MemoryBlock&& body, juce::int64 announcedLength);

        /** The body as text, empty when it was past the size bound. */
        const juce::String& getText() const noexcept { return text; }

        /** The length of the body as it arrived. */
        juce::int64 getBodyBytes() const noexcept { return bodyBytes; }

        juce::int64 getTotalLength() override { return announced; }
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override;

    private:
        const juce::int64 bodyBytes;
        const juce::String text;
        const juce::int64 announced;
        juce::int64 position = 0;
    };

    //==============================================================================
    /** Deletes and re-creates the request log. */
    ApiManager();
    ~ApiManager();

    /** Adding a listener that is already there does nothing. The most recently added
        listener is called first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** The connection probe: blocks until the reply has been read or the connection failed.
        Its outcome also reaches the listeners. Not for the message thread: see
        startConnectionProbe(). */
    ServerResponse checkURL();

    /** Starts the connection probe on the probe's thread and returns at once; its outcome
        reaches the listeners only, on that thread. Every call is answered by a report that
        comes after it: a probe started here that has not read its reply yet answers it, and
        nothing more starts; otherwise a new probe runs, after the one still delivering its
        report if any. True when a new probe was queued; false when a running one answers,
        and after stopConnectionProbe(), after which nothing is reported. Any thread. */
    bool startConnectionProbe();

    /** True from startConnectionProbe() until the last probe it queued has delivered its
        report and returned. */
    bool isProbing() const;

    /** Cancels a running probe (it reports nothing) and waits for the probe's thread to end;
        no probe starts after it. Called before the listeners' owners go; also by the
        destructor. */
    void stopConnectionProbe();

    /** Reads and judges one reply, logs its outcome and tells every listener.

        @param stream          the opened reply, or nullptr when no connection was made; the
                               caller keeps ownership
        @param httpStatusCode  the status code the connection reported (0 when none was made)
        @param responseHeaders the reply's headers (not used)
    */
    ServerResponse getServerResponse (juce::InputStream* stream,
                                      int& httpStatusCode,
                                      juce::StringPairArray& responseHeaders);

    /** Like getServerResponse(), but asks `shouldStop` while it reads and parses the reply
        (every SafeXml piece of progress, whatever its status) and leaves it as soon as that
        returns true: nothing more is logged, no listener is told and the result is empty. A
        catalogue reply can take a noticeable time to parse, and its request may be cancelled
        meanwhile. The parts of the reply that are logged (its status and error elements, its
        error text) are logged without any of `secrets` (see LogMasking): the request's own
        password or access token, which a reply may echo, and without the access token the
        reply itself carries. Each element is written out only as far as the log keeps it. */
    std::optional<ServerResponse> getServerResponseUnlessStopped (juce::InputStream* stream, int& httpStatusCode,
                                                                  juce::StringPairArray& responseHeaders,
                                                                  std::function<bool()> shouldStop,
                                                                  const juce::StringArray& secrets = {});

    /** What the request log may hold of a reply that carries a secret of its own (the
        sign-in's, whose payload is the access token): not its body, but a list of what it
        says: whether it came, its HTTP status, its length, its validity, its error text as the
        log may hold it (errorForLog) and, when it gave no tree, why. */
    static juce::String summaryForLog (const ServerResponse& response);

    /** Appends one time-stamped line to the request log, from any thread. Every line feed of
        the message is written as CR LF. The line is lost without notice when the log cannot
        be opened. */
    void logMessage (const juce::String& message);

    const juce::File& getLogFile() const noexcept { return logFile; }

    //==============================================================================
    /** True for the statuses by which the backend refuses a request's credentials (401, 403):
        its answer, with or without a body. */
    static bool refusesTheCredentials (int httpStatusCode);

    /** The most of a reply's error text that is kept, "..." marking the cut: a real one is a
        sentence, and the login page laid out a text of a megabyte for more than a second,
        at every paint. */
    static constexpr int maxErrorCharacters = 1000;

private:
    //==============================================================================
    /** A reply's text, or why it is refused before it is parsed (its size; the text is then empty). */
    struct ReplyText
    {
        juce::String text;
        juce::String refusal;
        juce::int64 bytes = 0; ///< As it came; past the size bound, as far as it was read.
    };

    /** The reply's text, read as it streams and never past SafeXml's size bound: a longer reply
        ends the read at once and is refused. Asks `shouldStop` before it reads and after each
        block; nullopt when it said so. */
    static std::optional<ReplyText> readReplyText (juce::InputStream& stream, const std::function<bool()>& shouldStop);

    bool judgeReplyBelow400 (const ReplyText& reply, ServerResponse& response, std::function<bool()> shouldStop,
                             const juce::StringArray& secrets);
    bool judgeReplyFrom400 (const ReplyText& reply, int httpStatusCode, ServerResponse& response,
                            std::function<bool()> shouldStop, const juce::StringArray& secrets);
    void logFailure (const SafeXml::Failure& failure, const juce::String& text);
    static juce::String whyNoTree (const SafeXml::Failure& failure, const juce::String& text);
    void notifyListeners (ServerStatus status, int httpStatusCode, AnswerNumber answerNumber);
    void runProbe();
    AnswerNumber numberNextAnswer();
    static std::unique_ptr<ApiRequest> makeProbe();

    GuardedListenerList<Listener> listeners;
    std::atomic<AnswerNumber> answersRead { 0 };
    const juce::File logFile;

    mutable std::mutex probeLock;
    bool probeAwaitingReply = false;          // guarded by probeLock: a probe queued or running has not read its reply
    int probesUnfinished = 0;                 // guarded by probeLock: probes queued or running
    bool probesStopped = false;               // guarded by probeLock
    ApiRequest* runningProbe = nullptr;       // guarded by probeLock
    std::thread::id threadAwaitingProbeReply; // guarded by probeLock: the probe's thread until its reply is read
    SerialWorker probeWorker { "Connection probe" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApiManager)
};
