/*
 * Tests Product::VersionNumber: reading major, minor and patch from text, the unset start value,
 * writing with or without the V. prefix, and ordering field by field as numbers.
 */
#include "services/Product.h"

#include <gtest/gtest.h>

using VersionNumber = Product::VersionNumber;

namespace
{
TEST (VersionNumber, ReadsMajorMinorAndPatchFromText)
{
    struct Case
    {
        const char* text;
        int major, minor, patch;
    };

    // Version text may sit among other words, and missing parts become 0. Four parts or a trailing
    // dot unset all three fields. An empty or non-numeric part reads as 0, spaces around parts are
    // allowed, -1.2.3 gives a major of -1, and -12 after the patch is dropped.
    const Case cases[] {
        { "1.2.3", 1, 2, 3 },
        { "2", 2, 0, 0 },
        { "2.5", 2, 5, 0 },
        { "Version 1.2.3 (beta)", 1, 2, 3 },
        { "1.2.3.4", -1, -1, -1 },
        { "", -1, -1, -1 },
        { "beta", -1, -1, -1 },
        { "1..3", 1, 0, 3 },
        { "1.2.x", 1, 2, 0 },
        { "1.2.3.", -1, -1, -1 },
        { " 3 . 4 ", 3, 4, 0 },
        { "-1.2.3", -1, 2, 3 },
        { "2.1.0-12", 2, 1, 0 },
        { "10.20.30", 10, 20, 30 },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.text);

        // Start from a set value: a text that gives no version must unset every field.
        VersionNumber version (7, 7, 7);
        version.fromString (expected.text);

        EXPECT_EQ (version.toString (false), VersionNumber (expected.major, expected.minor, expected.patch).toString (false));
    }
}

TEST (VersionNumber, StartsUnset)
{
    EXPECT_EQ (VersionNumber(), VersionNumber (-1, -1, -1));
}

TEST (VersionNumber, WritesItselfWithOrWithoutThePrefix)
{
    EXPECT_EQ (VersionNumber (1, 2, 3).toString (false), "1.2.3");
    EXPECT_EQ (VersionNumber (1, 2, 3).toString (true), "V. 1.2.3");
    EXPECT_EQ (VersionNumber().toString (false), "-1.-1.-1");
    EXPECT_EQ (VersionNumber (10, 0, 12).toString (true), "V. 10.0.12");
}

TEST (VersionNumber, OrdersByMajorThenMinorThenPatchAsNumbers)
{
    // Minor 10 beats 9 and major 2 beats minor 99, so fields compare as numbers, major first; the
    // unset version is older than 0.0.0.
    const std::pair<VersionNumber, VersionNumber> olderThenNewer[] {
        { VersionNumber (1, 9, 9), VersionNumber (1, 10, 0) },
        { VersionNumber (1, 99, 99), VersionNumber (2, 0, 0) },
        { VersionNumber(), VersionNumber (0, 0, 0) },
        { VersionNumber (1, 2, 3), VersionNumber (1, 2, 4) },
        { VersionNumber (0, 9, 0), VersionNumber (1, 0, 0) },
    };

    for (const auto& [older, newer] : olderThenNewer)
    {
        SCOPED_TRACE (older.toString (false) + " < " + newer.toString (false));
        EXPECT_TRUE (older < newer);
        EXPECT_TRUE (newer > older);
        EXPECT_TRUE (older <= newer);
        EXPECT_TRUE (newer >= older);
        EXPECT_FALSE (newer < older);
        EXPECT_FALSE (older == newer);
        EXPECT_TRUE (older != newer);
    }

    // parse reads V 1.2.3 to the same value as the constructor, which checks the non-strict
    // operators on equal versions.
    const auto same = VersionNumber::parse ("V 1.2.3");
    EXPECT_TRUE (same == VersionNumber (1, 2, 3));
    EXPECT_FALSE (same < VersionNumber (1, 2, 3));
    EXPECT_TRUE (same <= VersionNumber (1, 2, 3));
    EXPECT_TRUE (same >= VersionNumber (1, 2, 3));
}
} // namespace
