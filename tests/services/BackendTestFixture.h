#pragma once

#include "services/ApiManager.h"
#include "services/BuildSettings.h"
#include "tests/support/CleanStoreBackendFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <thread>

/** Records every serverStatusNotify with the thread it came on. */
class RecordingListener final : public ApiManager::Listener
{
public:
    struct Call
    {
        ApiManager::ServerStatus status;
        int httpStatusCode;
        std::thread::id thread;
        ApiManager::AnswerNumber answerNumber;
    };

    explicit RecordingListener (std::function<void()> onCall = {}) : onEachCall (std::move (onCall)) {}

    void serverStatusNotify (ApiManager::ServerStatus status, int httpStatusCode,
                             ApiManager::AnswerNumber answerNumber) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            calls.push_back ({ status, httpStatusCode, std::this_thread::get_id(), answerNumber });
        }

        if (onEachCall)
            onEachCall();
    }

    std::vector<Call> getCalls() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return calls;
    }

private:
    mutable std::mutex lock;
    std::vector<Call> calls;
    std::function<void()> onEachCall;
};

//==============================================================================
/** A clean local store, an in-process development backend on a free port with a key of the
    tests' own (never the build's), the build settings pointed at it, and an ApiManager with a
    recording listener. */
class BackendTestFixture : public CleanStoreBackendFixture
{
protected:
    static constexpr const char* testKey = "5e4d3c2b-1a09-4f8e-9d7c-6b5a49382716";
    static constexpr const char* probeWord = "Connected";

    BackendTestFixture() : CleanStoreBackendFixture (DevBackend::Options { testKey, probeWord }) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (CleanStoreBackendFixture::SetUp());

        BuildSettings::setCurrent (settingsForBackend());

        api = std::make_unique<ApiManager>();
        api->addListener (&listener);
    }

    void TearDown() override
    {
        api->removeListener (&listener);
        backend.stop();
        BuildSettings::setCurrent (BuildSettings::defaults());
    }

    /** The lines of the request log, split at CR LF. */
    std::vector<std::string> logLines() const
    {
        const auto text = TestSupport::readFile (api->getLogFile()).toStdString();
        std::vector<std::string> lines;

        for (size_t start = 0, end; (end = text.find ("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back (text.substr (start, end - start));

        return lines;
    }

    /** The log lines with their time stamps removed; lines without one stay as they are. */
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> messages;

        for (const auto& line : logLines())
            messages.push_back (std::regex_replace (line, stamp(), "", std::regex_constants::format_first_only));

        return messages;
    }

    /** "5 Mar 2024 9:07:03pm" and two tabs at the start of a line. */
    static const std::regex& stamp()
    {
        static const std::regex pattern ("^[1-9][0-9]? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                         "(1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9](am|pm)\t\t");
        return pattern;
    }

    RecordingListener listener;
    std::unique_ptr<ApiManager> api;
};
