#pragma once

#include "services/BuildSettings.h"
#include "tests/support/BackendRequests.h"
#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

#include <string>

/** A development backend of the test's own on a free loopback port, given what it serves and
    started before the test: the one way tests start, configure and stop a backend.

    A fixture that derives from it passes its options (a key and probe answer of its own) to
    the constructor, puts its endpoints and pages on the backend in serve(), and calls this
    SetUp() first from its own. The backend answers its probe before the test runs, and the
    requests it has seen by then are forgotten, so a test counts only its own. It stops when
    the fixture is destroyed, after the members of derived fixtures; a fixture whose services
    must see it gone earlier calls backend.stop() in its TearDown(). */
class DevBackendFixture : public ::testing::Test
{
protected:
    DevBackendFixture() = default;
    explicit DevBackendFixture (DevBackend::Options options) : backendOptions (options), backend (std::move (options))
    {
    }

    /** Puts the endpoints and pages on the backend before it starts. */
    virtual void serve (DevBackend&) {}

    void SetUp() override
    {
        serve (backend);
        ASSERT_TRUE (backend.start (0));
        ASSERT_TRUE (BackendRequests::waitUntilServing (backend.getApiBaseUrl()));
        backend.clearRequests();
    }

    /** The default build settings pointed at this backend: its API and avatar addresses, and
        the key and probe answer it was given (where it was given them). */
    BuildSettings settingsForBackend() const { return settingsForBackend (backend.getPort()); }

    /** The same settings for a backend of these options on another loopback port (one on
        which nothing listens, say). */
    BuildSettings settingsForBackend (int port) const
    {
        const auto baseUrl = "http://" + backendOptions.host + ":" + std::to_string (port) + "/";

        auto settings = BuildSettings::defaults();
        settings.apiBaseUrl = baseUrl + "api/";
        settings.avatarServiceUrl = baseUrl;

        if (! backendOptions.apiKey.empty())
            settings.apiKey = backendOptions.apiKey;

        if (! backendOptions.probeAnswer.empty())
            settings.probeAnswer = backendOptions.probeAnswer;

        return settings;
    }

    /** A loopback port on which nothing listens (a backend that is down). */
    static int unusedPort()
    {
        DevBackend probe;
        EXPECT_TRUE (probe.start (0));
        const auto port = probe.getPort();
        probe.stop();
        return port;
    }

    const DevBackend::Options backendOptions;
    DevBackend backend;
};
