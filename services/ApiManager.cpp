#include "services/ApiManager.h"
#include "services/SafeXml.h"

#include "services/ApiIdentifiers.h"
#include "services/ApiRequest.h"
#include "services/BuildSettings.h"
#include "services/DefaultErrorMessages.h"
#include "services/LocalStoreFilePaths.h"
#include "services/LogMasking.h"
#include "services/RecordReading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace
{
// Every ApiManager of the process writes the same file, so the lock belongs to the file.
std::mutex& logFileLock()
{
    static std::mutex lock;
    return lock;
}

juce::File requestLogFile()
{
    return LocalStoreFilePaths::userVEXODataDirectory.getChildFile ("api_log").withFileExtension ("txt");
}

bool isEnvelope (const juce::XmlElement* element)
{
    return element != nullptr && element->getTagName().equalsIgnoreCase (ApiIdentifiers::responseType);
}

// A reply may echo the access token it carries in its other elements, which its request could
// not know. A token longer than a secret is looked for is taken by its first part, which masks
// everything from there on.
juce::StringArray withTheTokenOf (const juce::XmlElement* xml, juce::StringArray secrets)
{
    if (xml == nullptr)
        return secrets;

    if (const auto* token = RecordReading::firstChildNamed (*xml, ApiIdentifiers::token))
    {
        auto text = RecordReading::leadingText (*token, LogMasking::maxSecretBytes + 1);

        if (text.length() > LogMasking::maxSecretBytes + 1)
            text = text.dropLastCharacters (3); // the "..." that says it was cut

        secrets.add (text.trim());
    }

    return secrets;
}

// Like atoi on the element's text, without atoi's undefined result for numbers out of range.
bool statusAccepts (const juce::XmlElement& status)
{
    return std::strtoll (status.getAllSubText().toRawUTF8(), nullptr, 10) != 0;
}

//==============================================================================
// A read returns what has arrived, up to this much.
constexpr int replyReadBlock = 1024 * 1024;

} // namespace

//==============================================================================
namespace
{
juce::String textOfBody (const juce::MemoryBlock& body)
{
    if ((juce::int64) body.getSize() > SafeXml::maxTextBytes)
        return {};

    return juce::String::createStringFromData (body.getData(), (int) body.getSize());
}
} // namespace

// The body's bytes go when the text is made: only the text is held while it is parsed.
ApiManager::WholeReply::WholeReply (juce::MemoryBlock&& body, juce::int64 announcedLength)
    : bodyBytes ((juce::int64) body.getSize()),
      text (textOfBody (std::exchange (body, {}))),
      announced (announcedLength)
{
}

bool ApiManager::WholeReply::isExhausted()
{
    return position >= (juce::int64) text.getNumBytesAsUTF8();
}

int ApiManager::WholeReply::read (void* destBuffer, int maxBytesToRead)
{
    const auto size = (juce::int64) text.getNumBytesAsUTF8();
    const auto count =
        (int) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, maxBytesToRead), size - position);
    std::memcpy (destBuffer, text.toRawUTF8() + position, (size_t) count);
    position += count;
    return count;
}

bool ApiManager::WholeReply::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, (juce::int64) text.getNumBytesAsUTF8(), newPosition);
    return true;
}

//==============================================================================
ApiManager::ApiManager() : logFile (requestLogFile())
{
    const std::lock_guard<std::mutex> guard (logFileLock());

    if (logFile.existsAsFile())
        logFile.deleteFile();

    logFile.create();
}

ApiManager::~ApiManager()
{
    stopConnectionProbe();
}

void ApiManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ApiManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
std::unique_ptr<ApiRequest> ApiManager::makeProbe()
{
    auto probe = std::make_unique<ApiRequest> (ApiRequest::Method::post, "activation/company/1", "Check URL");
    probe->withParameter (ApiIdentifiers::method, "connection").asConnectionProbe();
    return probe;
}

ApiManager::ServerResponse ApiManager::checkURL()
{
    return makeProbe()->send (*this);
}

bool ApiManager::startConnectionProbe()
{
    {
        const std::lock_guard<std::mutex> guard (probeLock);

        // A probe that has not read its reply yet reports after this call: it answers it too.
        if (probeAwaitingReply || probesStopped)
            return false;

        // One that has read its reply may be delivering its report still, which could have
        // reached the listeners before this call: a probe of its own follows it.
        probeAwaitingReply = true;
        ++probesUnfinished;
    }

    if (probeWorker.post ([this] { runProbe(); }))
        return true;

    const std::lock_guard<std::mutex> guard (probeLock);
    probeAwaitingReply = false;
    --probesUnfinished;
    return false;
}

bool ApiManager::isProbing() const
{
    const std::lock_guard<std::mutex> guard (probeLock);
    return probesUnfinished > 0;
}

void ApiManager::stopConnectionProbe()
{
    {
        const std::lock_guard<std::mutex> guard (probeLock);
        probesStopped = true;

        if (runningProbe != nullptr)
            runningProbe->cancel();
    }

    probeWorker.stop();

    // A probe still queued was dropped unrun.
    const std::lock_guard<std::mutex> guard (probeLock);
    probesUnfinished = 0;
    probeAwaitingReply = false;
}

// On the probe's thread.
void ApiManager::runProbe()
{
    auto probe = makeProbe();

    {
        const std::lock_guard<std::mutex> guard (probeLock);

        if (probesStopped)
            probe->cancel();

        runningProbe = probe.get();
        threadAwaitingProbeReply = std::this_thread::get_id();
    }

    probe->send (*this);

    const std::lock_guard<std::mutex> guard (probeLock);
    runningProbe = nullptr;
    --probesUnfinished;

    // Cancelled before its reply was read: nothing else will clear the mark.
    if (threadAwaitingProbeReply == std::this_thread::get_id())
    {
        threadAwaitingProbeReply = {};
        probeAwaitingReply = false;
    }
}

// Called once for every reply read, before its report. A probe's reply clears the mark here,
// before its answer number is taken: a start that saw the mark came before this reply was
// numbered, so this report, or a report of a reply read even later, reaches the listeners
// after that start.
ApiManager::AnswerNumber ApiManager::numberNextAnswer()
{
    {
        const std::lock_guard<std::mutex> guard (probeLock);

        if (threadAwaitingProbeReply == std::this_thread::get_id())
        {
            threadAwaitingProbeReply = {};
            probeAwaitingReply = false;
        }
    }

    return ++answersRead;
}

ApiManager::ServerResponse ApiManager::getServerResponse (juce::InputStream* stream, int& httpStatusCode,
                                                          juce::StringPairArray& responseHeaders)
{
    return *getServerResponseUnlessStopped (stream, httpStatusCode, responseHeaders, nullptr);
}

std::optional<ApiManager::ServerResponse>
ApiManager::getServerResponseUnlessStopped (juce::InputStream* stream, int& httpStatusCode,
                                            juce::StringPairArray& /*responseHeaders*/,
                                            std::function<bool()> shouldStop, const juce::StringArray& secrets)
{
    ServerResponse response;
    response.httpStatusCode = httpStatusCode;
    AnswerNumber answerNumber = 0;

    if (stream != nullptr && (stream->getTotalLength() != 0 || refusesTheCredentials (httpStatusCode)))
    {
        const auto reply = readReplyText (*stream, shouldStop);

        if (! reply.has_value())
            return std::nullopt;

        answerNumber = numberNextAnswer();
        response.replyBytes = reply->bytes;

        if (httpStatusCode < 400)
        {
            if (! judgeReplyBelow400 (*reply, response, std::move (shouldStop), secrets))
                return std::nullopt;
        }
        else if (! judgeReplyFrom400 (*reply, httpStatusCode, response, std::move (shouldStop), secrets))
            return std::nullopt;
    }
    else
    {
        answerNumber = numberNextAnswer();
        logMessage (">> Offline");
        response.valid = false;
        response.status = ServerStatus::offline;
        response.error = DefaultErrorMessages::offlineError;
        response.errorForLog = response.error;
    }

    notifyListeners (response.status, httpStatusCode, answerNumber);
    return response;
}

// A reply past the size bound is refused without being read further: a body that never ends
// would otherwise take memory until the process has none.
std::optional<ApiManager::ReplyText> ApiManager::readReplyText (juce::InputStream& stream,
                                                                const std::function<bool()>& shouldStop)
{
    const auto announced = stream.getTotalLength();
    const auto tooLong = [announced] (juce::int64 bytesRead)
    {
        const auto known = announced > SafeXml::maxTextBytes;
        return ReplyText { {}, SafeXml::sizeRefusal (known ? announced : -1), known ? announced : bytesRead };
    };

    if (announced > SafeXml::maxTextBytes)
        return tooLong (0);

    if (shouldStop != nullptr && shouldStop())
        return std::nullopt;

    // A reply read already (as every request's is) is taken as the text it holds, without a copy.
    if (auto* whole = dynamic_cast<WholeReply*> (&stream))
    {
        whole->setPosition (whole->getText().getNumBytesAsUTF8());

        if (whole->getBodyBytes() > SafeXml::maxTextBytes)
            return tooLong (whole->getBodyBytes());

        return ReplyText { whole->getText(), {}, whole->getBodyBytes() };
    }

    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&stream))
    {
        const auto start = (size_t) memory->getPosition();
        const auto size = memory->getDataSize() - start;
        memory->setPosition ((juce::int64) memory->getDataSize());

        if ((juce::int64) size > SafeXml::maxTextBytes)
            return tooLong ((juce::int64) size);

        return ReplyText { juce::String::createStringFromData (static_cast<const char*> (memory->getData()) + start,
                                                               (int) size),
                           {},
                           (juce::int64) size };
    }

    juce::MemoryOutputStream bytes;

    if (announced > 0)
        bytes.preallocate ((size_t) announced);

    juce::HeapBlock<char> block ((size_t) replyReadBlock);

    for (;;)
    {
        const auto got = stream.read (block.get(), replyReadBlock);

        if (got <= 0)
            break;

        if ((juce::int64) bytes.getDataSize() + got > SafeXml::maxTextBytes)
            return tooLong ((juce::int64) bytes.getDataSize() + got);

        bytes.write (block.get(), (size_t) got);

        if (shouldStop != nullptr && shouldStop())
            return std::nullopt;
    }

    const auto size = (juce::int64) bytes.getDataSize();
    return ReplyText { bytes.toString(), {}, size };
}

// A refusal of the credentials is the backend's verdict even without a body: counted as no
// reply, a refused sign-in would read as a lost connection and be tried again for ever.
bool ApiManager::refusesTheCredentials (int httpStatusCode)
{
    return httpStatusCode == 401 || httpStatusCode == 403;
}

// False when the parse was stopped: the reply is then left unjudged.
bool ApiManager::judgeReplyBelow400 (const ReplyText& reply, ServerResponse& response, std::function<bool()> shouldStop,
                                     const juce::StringArray& secrets)
{
    const auto& text = reply.text;
    response.body = text;
    response.valid = true;

    if (reply.refusal.isEmpty() && text.equalsIgnoreCase (BuildSettings::current().probeAnswer))
    {
        logMessage (">> Check URL - Ok");
        return true;
    }

    SafeXml::Failure failure { reply.refusal, {}, {} };
    std::shared_ptr<const juce::XmlElement> xml;

    if (reply.refusal.isEmpty())
    {
        const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
        xml = SafeXml::parseUnlessStopped (text, &failure, shouldStop);

        if (xml == nullptr && stopped())
            return false;
    }

    logMessage (">> Online - Ok");
    logFailure (failure, text);
    response.treeFailure = whyNoTree (failure, text);
    response.document = xml;
    response.envelope = isEnvelope (xml.get());
    response.unreadable = xml == nullptr && (reply.refusal.isNotEmpty() || text.isNotEmpty());

    if (! response.envelope)
        return true;

    const auto logged = withTheTokenOf (xml.get(), secrets);

    if (const auto* status = RecordReading::firstChildNamed (*xml, ApiIdentifiers::status))
    {
        logMessage (LogMasking::forLog (*status, logged));
        response.valid = statusAccepts (*status);
        logMessage (">> Validity - " + juce::String (response.valid ? "Ok" : "Nope"));
    }

    if (const auto* error = RecordReading::firstChildNamed (*xml, ApiIdentifiers::error))
    {
        logMessage (LogMasking::forLog (*error, logged));
        response.error = RecordReading::leadingText (*error, maxErrorCharacters);
        response.errorForLog = LogMasking::forLog (response.error, logged);
        logMessage (">> Error - " + response.errorForLog);
    }

    return true;
}

// False when the parse was stopped: the reply is then left unjudged.
bool ApiManager::judgeReplyFrom400 (const ReplyText& reply, int httpStatusCode, ServerResponse& response,
                                    std::function<bool()> shouldStop, const juce::StringArray& secrets)
{
    SafeXml::Failure failure { reply.refusal, {}, {} };
    std::unique_ptr<juce::XmlElement> xml;

    if (reply.refusal.isEmpty())
    {
        const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
        xml = SafeXml::parseUnlessStopped (reply.text, &failure, shouldStop);

        if (xml == nullptr && stopped())
            return false;
    }

    logFailure (failure, reply.text);
    response.treeFailure = whyNoTree (failure, reply.text);
    response.envelope = isEnvelope (xml.get());

    if (response.envelope)
    {
        if (const auto* status = RecordReading::firstChildNamed (*xml, ApiIdentifiers::status))
            response.valid = statusAccepts (*status);

        const auto* reason = RecordReading::firstChildNamed (*xml, ApiIdentifiers::error);

        if (reason == nullptr)
            reason = RecordReading::firstChildNamed (*xml, ApiIdentifiers::item);

        if (reason != nullptr)
            response.error = "Error " + juce::String (httpStatusCode) + ": " +
                             RecordReading::leadingText (*reason, maxErrorCharacters);
    }

    response.errorForLog = LogMasking::forLog (response.error, withTheTokenOf (xml.get(), secrets));
    logMessage (">> Online - " + response.errorForLog);
    return true;
}

// A reply that gave no tree reads as no reply at all further on, so the log says why: the
// bound it passed, or what expat found not well-formed, and where the parser stopped. An empty
// body (a refusal of the credentials without one, say) needs no reason.
void ApiManager::logFailure (const SafeXml::Failure& failure, const juce::String& text)
{
    if (failure.refusal.isNotEmpty())
        logMessage (">> Reply refused as XML - " + failure.describe());
    else if (failure.error.isNotEmpty() && text.isNotEmpty())
        logMessage (">> Reply not well-formed XML - " + failure.describe());
}

juce::String ApiManager::whyNoTree (const SafeXml::Failure& failure, const juce::String& text)
{
    if (failure.refusal.isNotEmpty())
        return "refused as XML, " + failure.describe();

    if (failure.error.isNotEmpty() && text.isNotEmpty())
        return "not well-formed XML, " + failure.describe();

    return {};
}

juce::String ApiManager::summaryForLog (const ServerResponse& response)
{
    juce::String line ("Reply - ");

    if (response.status == ServerStatus::offline)
        line << "none (offline), HTTP status " << response.httpStatusCode;
    else
        line << "HTTP status " << response.httpStatusCode << ", " << response.replyBytes << " bytes, "
             << (response.valid ? "valid" : "not valid");

    line << ", error " << (response.error.isEmpty() ? "none" : "\"" + response.errorForLog + "\"");

    if (response.status == ServerStatus::offline)
        return line;

    if (response.treeFailure.isNotEmpty())
        return line << ", no tree: " << response.treeFailure;

    if (response.replyBytes == 0)
        return line << ", no tree: empty";

    return line << (response.envelope ? ", the envelope read" : ", read, not the envelope");
}

void ApiManager::notifyListeners (ServerStatus status, int httpStatusCode, AnswerNumber answerNumber)
{
    listeners.call ([status, httpStatusCode, answerNumber] (Listener& l)
                    { l.serverStatusNotify (status, httpStatusCode, answerNumber); });
}

//==============================================================================
void ApiManager::logMessage (const juce::String& message)
{
    const auto line = juce::Time::getCurrentTime().toString (true, true, true, false) + "\t\t" + message + "\n";

    const std::lock_guard<std::mutex> guard (logFileLock());
    juce::FileOutputStream log (logFile, 16384);

    if (log.openedOk())
        log.writeText (line, false, false, "\r\n");
}
