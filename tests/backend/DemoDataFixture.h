#pragma once

#include "tests/support/DemoBackendFixture.h"

/** The development backend serving the demo data over an empty local store, with its API
    address and key at hand for the requests of the test. */
class DemoDataFixture : public DemoBackendFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (DemoBackendFixture::SetUp());
        apiBase = backend.getApiBaseUrl();
        key = backend.getApiKey();
    }

    static juce::String childText (const juce::XmlElement& xml, const char* name)
    {
        return xml.getChildElementAllSubText (name, {});
    }

    juce::String apiBase, key;
};
