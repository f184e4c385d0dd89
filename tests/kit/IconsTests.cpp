/*
 * Checks the nine icons QV_Icons hands out against a table of their extents, and against one point
 * each that the shape covers and one it leaves open. The tests also check that each getter returns
 * one shared icon with default style, thickness, view box and drawable. The path must be parsed
 * from its embedded data through QV_Icons::getStoredPath, which returns one object for each data
 * pointer, also when several threads ask for it at once.
 */
#include "kit/images/QV_Icons.h"

#include <VexoBinaryData.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
// The extent is in path units; the two points are in the same units and are tested with
// Path::contains.
struct StoredIcon
{
    const char* name;
    QV_SharedIcon (*getter)();
    juce::Rectangle<float> extent;
    juce::Point<float> filled;   // a point the shape covers
    juce::Point<float> unfilled; // a point inside the extent that it leaves open
};

const StoredIcon storedIcons[] = {
    { "Refresh", QV_Icons::getRefreshIcon, { 39.05f, 49.14f }, { 2.5f, 24.57f }, { 19.525f, 24.57f } },
    { "Edit", QV_Icons::getEditIcon, { 19.26f, 19.26f }, { 7.78f, 11.48f }, { 12.73f, 6.53f } },
    { "ThreeDots", QV_Icons::getThreeDotsIcon, { 24.0f, 4.8f }, { 12.0f, 2.4f }, { 7.2f, 2.4f } },
    { "Notification", QV_Icons::getNotificationIcon, { 433.5f, 510.0f }, { 216.75f, 480.0f }, { 216.75f, 430.0f } },
    { "Info", QV_Icons::getInfoIcon, { 22.59f, 22.59f }, { 2.0f, 11.3f }, { 11.295f, 14.0f } },
    { "WindowSize", QV_Icons::getWindowSizeIcon, { 22.0f, 26.0f }, { 11.0f, 5.5f }, { 11.0f, 14.0f } },
    { "Folder", QV_Icons::getFolderIcon, { 28.86f, 26.33f }, { 14.0f, 18.0f }, { 14.0f, 7.8f } },
    { "Cog", QV_Icons::getCogIcon, { 30.0f, 30.0f }, { 15.0f, 8.0f }, { 15.0f, 15.0f } },
    { "Install", QV_Icons::getInstallIcon, { 18.0f, 18.0f }, { 9.0f, 10.0f }, { 9.0f, 14.0f } },
};

void PrintTo (const StoredIcon& icon, std::ostream* out)
{
    *out << icon.name;
}

class StoredIconTest : public ::testing::TestWithParam<StoredIcon>
{
};

/** The icon's embedded path data, as resources/icons names it (refresh, threeDots, ...). */
std::pair<const char*, int> pathDataOf (const StoredIcon& icon)
{
    auto name = juce::String (icon.name);
    name = name.substring (0, 1).toLowerCase() + name.substring (1) + "Icon_path";
    int size = 0;
    const auto* data = VexoBinaryData::getNamedResource (name.toRawUTF8(), size);
    return { data, size };
}
} // namespace

TEST_P (StoredIconTest, HasTheExtentOfItsTableAndIsAFilledPlainIcon)
{
    const auto& stored = GetParam();
    const auto icon = stored.getter();
    ASSERT_NE (icon, nullptr);

    const auto bounds = icon->path.getBounds();
    // Path bounds must start at the origin and match the table's extent to within 0.005 units.
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.005f);
    EXPECT_NEAR (bounds.getY(), 0.0f, 0.005f);
    EXPECT_NEAR (bounds.getWidth(), stored.extent.getWidth(), 0.005f);
    EXPECT_NEAR (bounds.getHeight(), stored.extent.getHeight(), 0.005f);

    EXPECT_EQ (icon->style, 0);
    EXPECT_FLOAT_EQ (icon->strokeThickness, 1.0f);
    // An empty view box leaves the component to fit the path's own bounds.
    EXPECT_TRUE (icon->viewBox.isEmpty());
    EXPECT_EQ (icon->drawable, nullptr);
}

TEST_P (StoredIconTest, CoversItsShapeAndLeavesItsOpeningsOpen)
{
    const auto& stored = GetParam();
    const auto icon = stored.getter();

    EXPECT_TRUE (icon->path.contains (stored.filled));
    EXPECT_FALSE (icon->path.contains (stored.unfilled));
}

TEST_P (StoredIconTest, EveryCallHandsOutTheOneSharedIcon)
{
    const auto& stored = GetParam();
    const auto first = stored.getter();
    const auto second = stored.getter();

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_FALSE (second->path.isEmpty());
}

TEST_P (StoredIconTest, ItsPathIsParsedOnceAndIsTheIconsPathEqualToAFreshParse)
{
    const auto [data, size] = pathDataOf (GetParam());
    ASSERT_NE (data, nullptr);

    const auto icon = GetParam().getter();
    // getStoredPath returns a reference, so comparing addresses across two calls shows whether the
    // parse is cached.
    const auto& stored = QV_Icons::getStoredPath (data, size);
    EXPECT_EQ (&QV_Icons::getStoredPath (data, size), &stored) << "the second call returns the same object";

    juce::Path fresh;
    fresh.loadPathFromData (data, (size_t) size);
    EXPECT_FALSE (fresh.isEmpty());
    // Path equality compares the parsed contents, so the cached path must match a fresh parse of
    // the same bytes.
    EXPECT_EQ (stored, fresh);
    EXPECT_EQ (icon->path, fresh);
    EXPECT_EQ (&icon->path, &stored) << "the icon holds the stored path itself, not a copy";
}

TEST_P (StoredIconTest, ThreadsThatAskForItsPathFirstAllGetTheOneParsedPath)
{
    const auto [data, size] = pathDataOf (GetParam());
    ASSERT_NE (data, nullptr);

    // Eight threads each fetch the icon and the stored path, writing only to their own slot in the
    // result vectors.
    constexpr int threadCount = 8;
    std::vector<const juce::Path*> received (threadCount);
    std::vector<QV_SharedIcon> icons (threadCount);
    std::vector<std::thread> threads;

    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back ([&, i, data = data, size = size]
        {
            icons[(size_t) i] = GetParam().getter();
            received[(size_t) i] = &QV_Icons::getStoredPath (data, size);
        });

    for (auto& thread : threads)
        thread.join();

    juce::Path fresh;
    fresh.loadPathFromData (data, (size_t) size);

    for (int i = 0; i < threadCount; ++i)
    {
        // Every thread must have received the address a later call on this thread returns, and an
        // icon whose path equals a fresh parse.
        EXPECT_EQ (received[(size_t) i], &QV_Icons::getStoredPath (data, size));
        EXPECT_EQ (icons[(size_t) i]->path, fresh);
    }
}

INSTANTIATE_TEST_SUITE_P (QV_Icons, StoredIconTest, ::testing::ValuesIn (storedIcons),
                          [] (const auto& info) { return std::string (info.param.name); });
