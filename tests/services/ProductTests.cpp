/*
 * Tests how a product record read from XML fills a Product: every field, element names in any
 * letter case, start values for records that can't be used, atoi-like numbers, long texts cut at a
 * bound, and context menu links. Further groups check that linkFamily picks the first family whose
 * name contains the record's family text, and that ProductFamily::fromRecord reads its own
 * elements. They also check that setStatus sends its change asynchronously and delivers it on the
 * message thread. The last group checks that openContextMenuItemLink opens only the first link of
 * a type, and only web addresses, through a launcher replaced for the test. Changes only reach a
 * listener once TestSupport pumps the message loop.
 */
#include "services/Product.h"
#include "services/ProductContextMenuIdentifiers.h"
#include "services/ProductFamily.h"
#include "services/RecordReading.h"
#include "ground/platform/PlatformOpener.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

namespace
{
// Every test record goes through here; the jassert only checks in debug builds.
std::unique_ptr<juce::XmlElement> xml (const juce::String& text)
{
    auto element = juce::parseXML (text);
    jassert (element != nullptr);
    return element;
}

/** A product record with every element, element names spelled by the given function. */
juce::String fullRecord (const std::function<juce::String (const juce::String&)>& spell)
{
    // The function spells both the opening and the closing tag, so a spelling such as all capitals
    // still gives well-formed XML.
    auto element = [&spell] (const juce::String& tag, const juce::String& text)
    { return "<" + spell (tag) + ">" + text + "</" + spell (tag) + ">"; };

    // Each link reuses the record's own element name, nested in context_menu_items; the reader
    // still yields exactly two links, as expectFullRecordRead checks.
    auto link = [&] (const juce::String& name, const juce::String& url, const juce::String& type)
    { return "<" + spell ("item") + ">" + element ("name", name) + element ("url", url) + element ("type", type) + "</" + spell ("item") + ">"; };

    // These are the values expectFullRecordRead compares against. The version text 2.1.0 becomes
    // VersionNumber (2, 1, 0), discontinued 0 leaves the status notInstalled, and upgrade_to
    // becomes 77.
    return "<" + spell ("item") + ">" + element ("id", "42") + element ("ProductCode", "VLM-GRAND")
         + element ("ProductName", "Velmora Grand") + element ("family", "Pianos") + element ("version", "2.1.0")
         + element ("build_number", "12") + element ("ordering", "3")
         + element ("icon_url", "https://cdn.example.com/vlm.png")
         + element ("product_page_url", "https://www.example.com/vlm")
         + element ("description", "Long text") + element ("short_description", "Short text")
         + element ("upgrade_to", "77") + element ("discontinued", "0") + "<" + spell ("context_menu_items") + ">"
         + link ("User manual", "https://docs.example.com/vlm.pdf", "manual")
         + link ("Get help", "https://help.example.com/vlm", "support") + "</" + spell ("context_menu_items") + ">"
         + "</" + spell ("item") + ">";
}

// The type stays owned because every caller passes false for the free-list flag; linkedFamily
// stays null because linkFamily is not called.
void expectFullRecordRead (const Product& product)
{
    EXPECT_EQ (product.id, 42);
    EXPECT_EQ (product.code, "VLM-GRAND");
    EXPECT_EQ (product.name, "Velmora Grand");
    EXPECT_EQ (product.familyText, "Pianos");
    EXPECT_EQ (product.version, Product::VersionNumber (2, 1, 0));
    EXPECT_EQ (product.buildNumber, 12);
    EXPECT_EQ (product.ordering, 3);
    EXPECT_EQ (product.imageUrl.toString (true), "https://cdn.example.com/vlm.png");
    EXPECT_EQ (product.productPageUrl.toString (true), "https://www.example.com/vlm");
    EXPECT_EQ (product.description, "Long text");
    EXPECT_EQ (product.shortDescription, "Short text");
    EXPECT_EQ (product.upgradeTo, 77);
    EXPECT_EQ (product.status, ProductStatus::notInstalled);
    EXPECT_EQ (product.type, ProductType::owned);
    EXPECT_FALSE (product.upgraded);
    EXPECT_EQ (product.linkedFamily, nullptr);

    // ASSERT rather than EXPECT, so the indexed reads below never run on a shorter array.
    ASSERT_EQ (product.contextMenuItems.size(), 2);
    EXPECT_EQ (product.contextMenuItems[0]->name, "User manual");
    EXPECT_EQ (product.contextMenuItems[0]->url.toString (true), "https://docs.example.com/vlm.pdf");
    EXPECT_EQ (product.contextMenuItems[0]->type, "manual");
    EXPECT_EQ (product.contextMenuItems[1]->type, "support");
}

// These are the values a Product keeps when its record can't be used: -1 for numbers, an unset
// VersionNumber, empty texts and URLs, no links, notInstalled and owned.
void expectStartValues (const Product& product)
{
    EXPECT_EQ (product.id, -1);
    EXPECT_TRUE (product.code.isEmpty());
    EXPECT_TRUE (product.name.isEmpty());
    EXPECT_TRUE (product.familyText.isEmpty());
    EXPECT_EQ (product.version, Product::VersionNumber());
    EXPECT_EQ (product.buildNumber, -1);
    EXPECT_EQ (product.ordering, -1);
    EXPECT_TRUE (product.productPageUrl.isEmpty());
    EXPECT_TRUE (product.imageUrl.isEmpty());
    // The type stays owned even when the free-list flag is true, as the unusable-record test
    // passes both flags.
    EXPECT_EQ (product.type, ProductType::owned);
    EXPECT_EQ (product.status, ProductStatus::notInstalled);
    EXPECT_EQ (product.upgradeTo, -1);
    EXPECT_TRUE (product.contextMenuItems.isEmpty());
}

/** A record with a name and the given extra elements. */
std::unique_ptr<juce::XmlElement> recordWith (const juce::String& extraElements)
{
    // Every record made here has a ProductName, since a record without one is read as unusable.
    return xml ("<item><ProductName>P</ProductName>" + extraElements + "</item>");
}

//==============================================================================
TEST (ProductRecord, ReadsEveryElement)
{
    const auto record = xml (fullRecord ([] (const juce::String& tag) { return tag; }));
    expectFullRecordRead (Product (record.get(), false));
}

TEST (ProductRecord, ReadsElementNamesInAnyLetterCase)
{
    // Mixed capitalizes only the first letter, so ProductCode becomes Productcode and
    // context_menu_items becomes Context_menu_items.
    const std::pair<const char*, std::function<juce::String (const juce::String&)>> spellings[] {
        { "capitals", [] (const juce::String& tag) { return tag.toUpperCase(); } },
        { "small letters", [] (const juce::String& tag) { return tag.toLowerCase(); } },
        { "mixed", [] (const juce::String& tag) { return tag.substring (0, 1).toUpperCase() + tag.substring (1).toLowerCase(); } },
    };

    for (const auto& [label, spell] : spellings)
    {
        SCOPED_TRACE (label);
        const auto record = xml (fullRecord (spell));
        expectFullRecordRead (Product (record.get(), false));
    }
}

TEST (ProductRecord, UnusableRecordsGiveStartValuesFromEitherList)
{
    // Each record fails in a different way: a wrong element name, no child elements, or no
    // ProductName. In the last case id, ProductCode and discontinued are present but are not taken
    // either.
    const std::pair<const char*, const char*> records[] {
        { "not an item", "<product><ProductName>P</ProductName><id>5</id></product>" },
        { "no children", "<item>text only</item>" },
        { "no ProductName", "<item><id>5</id><ProductCode>X</ProductCode><discontinued>1</discontinued></item>" },
    };

    for (const bool fromFreeList : { false, true })
    {
        SCOPED_TRACE (fromFreeList ? "free list" : "owned list");
        // A null record is unusable as well.
        expectStartValues (Product (nullptr, fromFreeList));

        for (const auto& [label, text] : records)
        {
            SCOPED_TRACE (label);
            const auto record = xml (text);
            expectStartValues (Product (record.get(), fromFreeList));
        }
    }
}

TEST (ProductRecord, TakesTheFirstOfRepeatedElementsAndKeepsTextsUntrimmed)
{
    // The second version differs only in letter case, so it counts as a repeat of the first. The
    // description holds a child element, whose text is joined into the result.
    const auto record = recordWith ("<version>1.0.0</version><VERSION>2.0.0</VERSION>"
                                    "<short_description> two  spaces </short_description>"
                                    "<description>a<b>b</b>c</description>");
    const Product product (record.get(), false);

    // Only the first version counts; spaces around and inside the short description stay, and
    // markup in the description is flattened to its text.
    EXPECT_EQ (product.version, Product::VersionNumber (1, 0, 0));
    EXPECT_EQ (product.shortDescription, " two  spaces ");
    EXPECT_EQ (product.description, "abc");
}

TEST (ProductRecord, ReadsNumbersAsAtoiDoes)
{
    // Reading skips leading spaces, takes an optional sign and then the leading digits. Text
    // without digits gives 0, and a value beyond int saturates, so 99999999999 gives INT_MAX.
    const std::pair<const char*, int> texts[] {
        { "12", 12 }, { "12abc", 12 }, { "abc", 0 }, { "", 0 }, { "  -7", -7 }, { "+5", 5 }, { "99999999999", INT_MAX },
    };

    for (const auto& [text, value] : texts)
    {
        SCOPED_TRACE (text);
        const auto record = recordWith (juce::String ("<id>") + text + "</id><build_number>" + text
                                        + "</build_number><ordering>" + text + "</ordering>");
        const Product product (record.get(), false);

        EXPECT_EQ (product.id, value);
        EXPECT_EQ (product.buildNumber, value);
        EXPECT_EQ (product.ordering, value);
    }
}

TEST (ProductRecord, ReadsTheUpgradeTarget)
{
    // A missing or empty element leaves the start value -1, while text that is not a number reads
    // as 0, like the other numbers.
    const std::pair<const char*, int> cases[] {
        { "", -1 },
        { "<upgrade_to></upgrade_to>", -1 },
        { "<upgrade_to>0</upgrade_to>", 0 },
        { "<upgrade_to>202</upgrade_to>", 202 },
        { "<upgrade_to>none</upgrade_to>", 0 },
    };

    for (const auto& [elements, upgradeTo] : cases)
    {
        SCOPED_TRACE (elements);
        const auto record = recordWith (elements);
        EXPECT_EQ (Product (record.get(), false).upgradeTo, upgradeTo);
    }
}

TEST (ProductRecord, DiscontinuedIsANonZeroNumber)
{
    // Any non-zero number marks the product discontinued; yes reads as 0, so it does not.
    const std::pair<const char*, int> cases[] {
        { "<discontinued>1</discontinued>", ProductStatus::discontinued },
        { "<discontinued>2</discontinued>", ProductStatus::discontinued },
        { "<discontinued>0</discontinued>", ProductStatus::notInstalled },
        { "<discontinued>yes</discontinued>", ProductStatus::notInstalled },
        { "", ProductStatus::notInstalled },
    };

    for (const auto& [elements, status] : cases)
    {
        SCOPED_TRACE (elements);
        const auto record = recordWith (elements);
        EXPECT_EQ (Product (record.get(), false).status, status);
    }
}

TEST (ProductRecord, FreeListRecordsAreFree)
{
    // The same record is read twice; only the free-list flag passed to the constructor decides the
    // type.
    const auto record = recordWith ("<id>3</id>");

    const Product owned (record.get(), false);
    const Product free (record.get(), true);

    EXPECT_EQ (owned.type, ProductType::owned);
    EXPECT_FALSE (owned.isFree());
    EXPECT_EQ (free.type, ProductType::free);
    EXPECT_TRUE (free.isFree());
}

TEST (ProductRecord, ReadsContextMenuLinksInOrderSkippingOtherElements)
{
    // The note child is skipped and the capitalized ITEM still counts. The empty item gives a link
    // with empty texts, so three of the four children become links, in their order.
    const auto record = recordWith ("<context_menu_items>"
                                    "<item><name>Tour</name><url>https://a.example.com/t</url><type>Tutorial</type></item>"
                                    "<note>ignored</note>"
                                    "<ITEM><NAME>No address</NAME><TYPE>support</TYPE></ITEM>"
                                    "<item/>"
                                    "</context_menu_items>");
    const Product product (record.get(), false);

    ASSERT_EQ (product.contextMenuItems.size(), 3);
    EXPECT_EQ (product.contextMenuItems[0]->name, "Tour");
    EXPECT_EQ (product.contextMenuItems[0]->type, "Tutorial");
    EXPECT_EQ (product.contextMenuItems[1]->name, "No address");
    EXPECT_TRUE (product.contextMenuItems[1]->url.isEmpty());
    EXPECT_EQ (product.contextMenuItems[1]->type, "support");
    EXPECT_TRUE (product.contextMenuItems[2]->name.isEmpty());
}

//==============================================================================
TEST (ProductFamilyLink, LinksTheFirstFamilyWhoseNameContainsTheFamilyTextIgnoringCase)
{
    juce::OwnedArray<ProductFamily> families;
    for (const auto* name : { "Pianos & Keys", "Orchestral Strings", "Strings Legacy" })
        families.add (new ProductFamily())->name = name;

    // Strings matches Orchestral Strings at index 1 before Strings Legacy, and string in small
    // letters still matches index 1. KEYS matches Pianos & Keys. Empty text is contained in every
    // name, so the first family wins. Brass and Pianos and Keys match none.
    const std::pair<const char*, int> cases[] {
        { "Strings", 1 }, { "string", 1 }, { "KEYS", 0 }, { "", 0 }, { "Brass", -1 }, { "Pianos and Keys", -1 },
    };

    for (const auto& [familyText, expectedIndex] : cases)
    {
        SCOPED_TRACE (familyText);
        const auto record = recordWith (juce::String ("<family>") + familyText + "</family>");
        Product product (record.get(), false);
        product.linkFamily (families);

        // OwnedArray::operator[] returns nullptr for index -1, so the cases without a match expect
        // no link.
        EXPECT_EQ (product.linkedFamily, families[expectedIndex]);
        // getFamilyName gives the linked family's name and falls back to the record's own family
        // text when nothing is linked.
        EXPECT_EQ (product.getFamilyName(), expectedIndex >= 0 ? families[expectedIndex]->name : juce::String (familyText));
    }

    const auto record = recordWith ("<family>Strings</family>");
    Product product (record.get(), false);
    // An empty family list leaves linkedFamily null.
    product.linkFamily (juce::OwnedArray<ProductFamily>());
    EXPECT_EQ (product.linkedFamily, nullptr);
}

TEST (ProductFamilyRecord, ReadsItsElementsInAnyLetterCase)
{
    // Upper case, title case and lower case names are all read. Active 1 sets active, and the
    // second name element is ignored as a repeat.
    const auto record = xml ("<item><ID_FAMILY>3</ID_FAMILY><Name>Synthesizers</Name><ordering>2</ordering>"
                             "<Active>1</Active><name>second</name></item>");
    const auto family = ProductFamily::fromRecord (*record);

    EXPECT_EQ (family.identifier, 3);
    EXPECT_EQ (family.name, "Synthesizers");
    EXPECT_EQ (family.ordering, 2);
    EXPECT_TRUE (family.active);

    // Missing elements leave identifier and ordering at -1 and the name empty, while active 0
    // reads as false.
    const auto bare = ProductFamily::fromRecord (*xml ("<item><active>0</active></item>"));
    EXPECT_EQ (bare.identifier, -1);
    EXPECT_TRUE (bare.name.isEmpty());
    EXPECT_EQ (bare.ordering, -1);
    EXPECT_FALSE (bare.active);
}

// Every text shown in the window is cut where the record is read, to its beginning and "...",
// however long the reply's text: a name of one word of 100 KiB, descriptions of 1 MiB, a text
// whose characters take several bytes, a text in pieces (CDATA between text). A text at its
// bound is kept whole.
TEST (ProductRecord, TextsShownInTheWindowAreCutToTheirBeginning)
{
    // length counts characters, not bytes. The two-byte case counts 20000, the CDATA case 4 per
    // piece times 3000 = 12000, and the 1 MiB case 209715 words of 5 = 1048575.
    const struct
    {
        const char* name;
        juce::String text;  // as it stands in the element
        juce::String first; // the text's first characters
        int length;         // the text's characters
    } cases[] = {
        { "one word of 100 KiB", juce::String::repeatedString ("N", 100 * 1024), "NNNN", 100 * 1024 },
        { "words of 1 MiB", juce::String::repeatedString ("Word ", 1024 * 1024 / 5), "Word Word", 1024 * 1024 / 5 * 5 },
        { "two-byte characters", juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 20000),
          juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9"), 20000 },
        { "text in pieces", juce::String::repeatedString ("ab<![CDATA[cd]]>", 3000), "abcdab", 12000 },
        { "at a name's bound", juce::String::repeatedString ("x", RecordReading::maxNameCharacters), "xxxx",
          RecordReading::maxNameCharacters },
        { "at a description's bound", juce::String::repeatedString ("y", RecordReading::maxDescriptionCharacters),
          "yyyy", RecordReading::maxDescriptionCharacters },
    };

    // A text longer than its bound becomes the bound's characters plus three dots, so length bound
    // + 3; a text at or under the bound keeps its full length. The two bound cases sit exactly at
    // that limit.
    auto expectCut = [] (const juce::String& field, const juce::String& first, int length, int bound)
    {
        EXPECT_TRUE (field.startsWith (first)) << field.substring (0, 20);

        if (length > bound)
        {
            EXPECT_EQ (field.length(), bound + 3);
            EXPECT_TRUE (field.endsWith ("..."));
        }
        else
        {
            EXPECT_EQ (field.length(), length);
        }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One text fills the name, the family and both descriptions, so the name bound is tested
        // on two fields and the description bound on the other two. The id and code next to them
        // must still read.
        const auto record = xml ("<item><id>7</id><ProductCode>LONG</ProductCode><ProductName>" + c.text +
                                 "</ProductName><family>" + c.text + "</family><description>" + c.text +
                                 "</description><short_description>" + c.text + "</short_description></item>");
        const Product product (record.get(), false);

        expectCut (product.name, c.first, c.length, RecordReading::maxNameCharacters);
        expectCut (product.familyText, c.first, c.length, RecordReading::maxNameCharacters);
        expectCut (product.description, c.first, c.length, RecordReading::maxDescriptionCharacters);
        expectCut (product.shortDescription, c.first, c.length, RecordReading::maxDescriptionCharacters);
        EXPECT_EQ (product.id, 7);
        EXPECT_EQ (product.code, "LONG");

        // ProductFamily::fromRecord cuts its name at the same name bound.
        const auto family =
            ProductFamily::fromRecord (*xml ("<item><id_family>3</id_family><name>" + c.text + "</name></item>"));
        expectCut (family.name, c.first, c.length, RecordReading::maxNameCharacters);
        EXPECT_EQ (family.identifier, 3);
    }
}

//==============================================================================
struct ChangeCounter final : public juce::ChangeListener
{
    // Counts calls, and keeps onMessageThread true only while every call so far arrived on the
    // message thread.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++calls;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    int calls = 0;
    bool onMessageThread = true;
};

// Each test gets a fresh product read from a record with id 1, and a listener that SetUp adds and
// TearDown removes.
class ProductStatusBroadcast : public ::testing::Test
{
protected:
    void SetUp() override { product.addChangeListener (&counter); }
    void TearDown() override { product.removeChangeListener (&counter); }

    // record is declared before product, so it already exists when product reads it; members are
    // initialized in declaration order.
    std::unique_ptr<juce::XmlElement> record = recordWith ("<id>1</id>");
    Product product { record.get(), false };
    ChangeCounter counter;
};

TEST_F (ProductStatusBroadcast, EveryWriteSendsAChangeAlsoWhenTheValueStays)
{
    // setStatus sends nothing synchronously, so the count stays 0 until the message loop is
    // pumped.
    product.setStatus (ProductStatus::notInstalled);
    EXPECT_EQ (counter.calls, 0) << "the change arrives asynchronously";
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return counter.calls == 1; }));

    // Writing the same value again still sends a change.
    product.setStatus (ProductStatus::notInstalled);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return counter.calls == 2; }));

    product.setStatus (ProductStatus::upToDate);
    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return counter.calls == 3; }));
    EXPECT_EQ (product.status, ProductStatus::upToDate);
}

TEST_F (ProductStatusBroadcast, WritesBeforeTheDeliveryGiveOneCallback)
{
    // Three writes before any pumping merge into one callback, and the status holds the last value
    // written.
    product.setStatus (ProductStatus::upToDate);
    product.setStatus (ProductStatus::updateAvailable);
    product.setStatus (ProductStatus::betaInstalled);

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return counter.calls >= 1; }));
    // Pumping on after the first callback gives any extra callback the chance to arrive before the
    // count is checked.
    TestSupport::pumpFor (50);

    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (product.status, ProductStatus::betaInstalled);
}

TEST_F (ProductStatusBroadcast, WritesFromOtherThreadsArriveOnTheMessageThread)
{
    // The write comes from another thread, which is joined before pumping, yet the callback still
    // runs on the message thread.
    std::thread worker ([this] { product.setStatus (ProductStatus::updateAvailable); });
    worker.join();

    ASSERT_TRUE (TestSupport::pumpUntil ([this] { return counter.calls == 1; }));
    EXPECT_TRUE (counter.onMessageThread);
    EXPECT_EQ (product.status, ProductStatus::updateAvailable);
}

//==============================================================================
class ProductLinks : public ::testing::Test
{
protected:
    // Links are built in the given order, each with the name n; the record is destroyed when this
    // returns, after the Product has been built from it.
    std::unique_ptr<Product> productWithLinks (const std::vector<std::pair<juce::String, juce::String>>& typeAndUrl)
    {
        juce::String links;
        for (const auto& [type, url] : typeAndUrl)
            links << "<item><name>n</name><url>" << url << "</url><type>" << type << "</type></item>";

        const auto record = recordWith ("<context_menu_items>" + links + "</context_menu_items>");
        return std::make_unique<Product> (record.get(), false);
    }

    juce::StringArray launched;
    // The launcher replaces the real opener for the fixture's lifetime. It checks that each launch
    // is a web page, records the target instead of opening it, and reports true.
    PlatformOpener::ScopedLauncher launcher { [this] (const PlatformOpener::Launch& launch)
                                              {
                                                  EXPECT_EQ (launch.kind, PlatformOpener::Launch::Kind::webPage);
                                                  launched.add (launch.target);
                                                  return true;
                                              } };
};

TEST_F (ProductLinks, OpensTheFirstLinkOfTheTypeIgnoringCase)
{
    // manual matches the capitalized Manual first, so only the first manual link opens. TUTORIAL
    // in capitals still finds tutorial, and with no support link that call opens nothing.
    const auto product = productWithLinks ({ { "tutorial", "https://example.com/tour" },
                                             { "Manual", "https://example.com/first.pdf" },
                                             { "manual", "https://example.com/second.pdf" } });

    product->openContextMenuItemLink (ProductContextMenuIdentifiers::manual);
    product->openContextMenuItemLink ("TUTORIAL");
    product->openContextMenuItemLink (ProductContextMenuIdentifiers::support);

    EXPECT_EQ (launched, juce::StringArray ({ "https://example.com/first.pdf", "https://example.com/tour" }));
}

TEST_F (ProductLinks, OpensOnlyWebAddresses)
{
    // Only http and https addresses open, with the scheme in either letter case; the other
    // schemes, a bare path and an empty address open nothing.
    const std::pair<const char*, bool> addresses[] {
        { "https://example.com/manual.pdf", true },
        { "HTTP://example.com/manual", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/manual.pdf", false },
        { "/usr/bin/xterm", false },
        { "", false },
    };

    for (const auto& [address, opens] : addresses)
    {
        SCOPED_TRACE (address);
        launched.clear();

        // The refused link is the first of its type: the second one is not tried instead.
        const auto product = productWithLinks ({ { "manual", address }, { "manual", "https://example.com/other" } });
        product->openContextMenuItemLink ("manual");

        EXPECT_EQ (launched.size(), opens ? 1 : 0);
        if (opens)
        {
            EXPECT_EQ (launched[0], address);
        }
    }
}
} // namespace
