#pragma once

#include "tools/devbackend/DevBackend.h"

#include <gtest/gtest.h>

/** A development backend of the test's own on a free loopback port, given what it serves and
    started before the test. DevBackend::start returns once the server loop runs, so a test
    may stop it at once; the socket is listening by then, so early requests just wait. */
class DevBackendFixture : public ::testing::Test
{
protected:
    /** Puts the endpoints and pages on the backend before it starts. */
    virtual void serve (DevBackend&) {}

    void SetUp() override
    {
        serve (backend);
        ASSERT_TRUE (backend.start (0));
    }

    DevBackend backend;
};
