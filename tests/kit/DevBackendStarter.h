#pragma once

#include "tools/devbackend/DevBackend.h"

/** Starts the backend on a free port. DevBackend::start returns once the server loop runs, so
    a test may stop it at once; the socket is listening by then, so requests just wait for the
    loop. No request is needed to find out: one that had to be answered within a time limit
    failed the test's set-up whenever the machine was busy.
*/
inline bool startDevBackendAndWait (DevBackend& backend)
{
    return backend.start (0);
}
