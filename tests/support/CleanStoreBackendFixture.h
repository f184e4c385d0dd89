#pragma once

#include "tests/support/DevBackendFixture.h"
#include "tests/support/TestSupport.h"

/** The development backend fixture over an empty local store: the store is wiped before the
    backend starts, so that nothing an earlier run left there reaches the test. */
class CleanStoreBackendFixture : public DevBackendFixture
{
protected:
    using DevBackendFixture::DevBackendFixture;

    void SetUp() override
    {
        TestSupport::wipeLocalStore();
        ASSERT_NO_FATAL_FAILURE (DevBackendFixture::SetUp());
    }
};
