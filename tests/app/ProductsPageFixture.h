/*
 * A fixture that builds the products page over a themed window and the development backend, and
 * takes it apart in the same order the shell uses. SetUp routes image downloads before the page
 * exists, and TearDown destroys the page before releasing held images and calling the base
 * teardown. When a product's code is held, the download-link endpoint rewrites that product's
 * image URL to a "/held/" page. That page sends a chunked body and stalls until isReleased reports
 * the code free. The backend's handlers and the test share heldImages and allReleased under
 * heldLock, and helpers look up cards and products by code and render the list's rows.
 */
#pragma once

#include "app/pages/VEXO_MainViewController.h"
#include "app/pages/VEXO_ProductComponent.h"
#include "kit/views/QV_PageFrame.h"
#include "services/ProductStatus.h"
#include "services/VEXO_SettingsProperties.h"
#include "tests/support/DialogTestSupport.h"
#include "tests/support/ManagerTestFixture.h"
#include "tests/support/NavigationRecorder.h"
#include "tools/devbackend/DemoCatalogue.h"
#include "tools/devbackend/DemoDownloads.h"

#include <atomic>
#include <set>

//==============================================================================
/** The products page as the shell builds it (view, then controller, both before Manager is
    destroyed), over a window with the application's look-and-feel, against the development
    backend with the demo data. Disk-image downloads of products whose codes are in `heldImages`
    send half of a body and then wait until the code is released. */
class ProductsPageTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // The routes are installed before createPage, so they are in place before the page is
        // built.
        serveHeldImages();
        // This is set before createPage, so the controller is constructed with the welcome page
        // off.
        manager->settings.settingsTree.setProperty (VEXO_SettingsProperties::showWelcomePage, false, nullptr);
        createPage();
    }

    void TearDown() override
    {
        destroyPage();
        // Releasing comes after the page is gone and before the base teardown, so any reply still
        // stalled on a held code can finish.
        releaseAllImages();
        ManagerTest::TearDown();
    }

    void createPage()
    {
        view = std::make_unique<VEXO_MainView> (desktop.themes);
        view->setBounds (0, 0, 1000, 700);
        desktop.window.addAndMakeVisible (*view);
        controller = std::make_unique<VEXO_MainViewController> (*view, pageFrame, navigation, *manager, desktop.themes,
                                                                presenter);
    }

    /** The shell's order: the controller goes before the view. */
    void destroyPage()
    {
        // The callout may be showing content from a card, so it is hidden before the controller
        // and view that own that content are destroyed.
        presenter.hideCurrentCallout();
        controller.reset();
        view.reset();
    }

    //==============================================================================
    void serveHeldImages()
    {
        backend.setPage ("/held/",
                         [this] (const DevBackend::Request& request)
                         {
                             // For an endpoint ending "held/VLM-GRAND.dmg", the text after the
                             // last "/" is "VLM-GRAND.dmg", and the text up to the first "." gives
                             // the code "VLM-GRAND".
                             const auto code = juce::String (request.endpoint)
                                                   .fromLastOccurrenceOf ("/", false, false)
                                                   .upToFirstOccurrenceOf (".", false, false)
                                                   .toStdString();
                             // The body is 512 × 1024 = 524288 bytes, and the code is captured by
                             // value so the stall check still works after the request ends.
                             DevBackend::Reply reply { 200, std::string (512 * 1024, 'x'), "application/octet-stream" };
                             reply.chunked = true;
                             reply.stallUntil = [this, code] { return isReleased (code); };
                             return reply;
                         });

        backend.setEndpoint (
            "POST", "installer/download", DevBackend::Access::apiKeyAndToken,
            [this] (const DevBackend::Request& request)
            {
                auto reply = DemoDownloads::downloadLink (request, backend.getBaseUrl());
                // If the product parameter is missing or not numeric, atoi gives 0; when
                // findProduct then returns null, the link reply goes out unchanged.
                const auto* product = DemoCatalogue::findProduct (std::atoi (request.param ("product").c_str()));

                if (product != nullptr && isHeld (product->code))
                {
                    const auto held = backend.getBaseUrl() + "held/" + product->code + ".dmg";
                    const auto original = DemoDownloads::imageUrl (*product, backend.getBaseUrl());
                    // Only the product's own image URL is swapped for the held one; if the body
                    // does not contain it, the body stays as it was.
                    reply.body =
                        juce::String (reply.body).replace (juce::String (original), juce::String (held)).toStdString();
                }

                return reply;
            });
    }

    bool isHeld (const std::string& code)
    {
        const std::lock_guard<std::mutex> guard (heldLock);
        return heldImages.count (code) > 0;
    }

    bool isReleased (const std::string& code)
    {
        const std::lock_guard<std::mutex> guard (heldLock);
        // allReleased frees every code at once without emptying the set, so a code held after
        // releaseAllImages never stalls.
        return allReleased || heldImages.count (code) == 0;
    }

    void holdImage (const std::string& code)
    {
        const std::lock_guard<std::mutex> guard (heldLock);
        heldImages.insert (code);
    }

    void releaseAllImages()
    {
        const std::lock_guard<std::mutex> guard (heldLock);
        allReleased = true;
    }

    //==============================================================================
    /** Signs in the first demo account and waits until the list shows its catalogue. */
    void signInAndList()
    {
        signIn (demoAccount (0));
        ASSERT_TRUE (
            TestSupport::pumpUntil ([this] { return controller->getCards().size() == manager->products.size(); }));
        TestSupport::flushMessageThread();
    }

    VEXO_ProductComponent* card (const juce::String& code) const
    {
        for (auto* c : controller->getCards())
            if (c->product->code == code)
                return c;

        return nullptr;
    }

    // The const is cast away so tests can change a listed product's fields in place, for example
    // its install folder.
    Product* product (const juce::String& code) const { return const_cast<Product*> (findProduct (code)); }

    int activeJobs() const { return manager->productsInstallerManager.getActiveJobs(); }

    /** The component names of the card's children, in z-order. */
    static juce::StringArray childNames (const juce::Component& parent)
    {
        return DialogTestSupport::childNames (parent);
    }

    /** The list's rows in display order: header titles in brackets, and for each card what
        `label` tells of its product. */
    juce::StringArray listRows (const std::function<juce::String (const Product&)>& label) const
    {
        juce::StringArray rows;

        for (auto* item : view->productList.getItemsToDisplay())
        {
            // Items whose content is neither a header nor a card add no row.
            if (auto* header = dynamic_cast<QV_ListPanel::HeaderSection*> (item->content))
                rows.add ("[" + header->label.getText() + "]");
            else if (auto* card = dynamic_cast<VEXO_ProductComponent*> (item->content))
                rows.add (label (*card->product));
        }

        return rows;
    }

    DialogTestSupport::ThemedDesktop desktop { 1024, 768 };
    QV_CalloutPresenter presenter { desktop.window };
    QV_PageFrame pageFrame { desktop.themes };
    NavigationRecorder navigation;
    std::unique_ptr<VEXO_MainView> view;
    std::unique_ptr<VEXO_MainViewController> controller;

    // This lock guards the two fields below, which are read from backend request handlers and
    // written from the test thread.
    std::mutex heldLock;
    std::set<std::string> heldImages; // guarded by heldLock
    bool allReleased = false;         // guarded by heldLock
};
