#pragma once

#include "app/menu/VEXO_MainMenu.h"
#include "app/menu/VEXO_MainMenuController.h"
#include "kit/dialogs/QV_CalloutPresenter.h"
#include "kit/themes/VEXO_LookAndFeel.h"
#include "kit/views/QV_PageFrame.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/Manager.h"
#include "services/ProductStatus.h"
#include "services/VEXO_SettingsProperties.h"
#include "tests/support/DemoBackendFixture.h"
#include "tests/support/KitViewsTestSupport.h"
#include "tests/support/NavigationRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

/** The products that the installation queue was given, in order (heard on the message thread). */
struct QueuedProducts final : public ProductsInstallerManager::Listener
{
    void downloadAddedToQueue (Product* product) override { names.add (product->name); }
    void downloadInvalid (Product*) override {}

    juce::StringArray names;
};

//==============================================================================
/** The main menu as the application builds it, in a window of its own: a Manager over a
    clean local store (the catalogue and picture requests go to an in-process development
    backend), the themes with the application's look-and-feel, a callout presenter and a page
    frame over the window, the menu in the frame's side panel, and its controller with a
    recording navigation. */
class MainMenuTest : public DemoBackendFixture
{
protected:
    static constexpr const char* testKey = "3a2b1c0d-9e8f-4a7b-b6c5-d4e3f2a1b0c9";

    MainMenuTest() : DemoBackendFixture (DevBackend::Options { testKey, "Connected" }) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (DemoBackendFixture::SetUp());

        auto settings = settingsForBackend();
        settings.customerPortalUrl = "https://portal.example.com";
        BuildSettings::setCurrent (settings);

        createManagerAndMenu();
    }

    void TearDown() override
    {
        destroyManagerAndMenu();
        backend.stop();
        BuildSettings::setCurrent (BuildSettings::defaults());
    }

    void createManagerAndMenu()
    {
        manager = std::make_unique<Manager>();
        manager->productsInstallerManager.addListener (&queued);
        themes = std::make_unique<QV_GraphicThemes>();
        lookAndFeel = std::make_unique<VEXO_LookAndFeel> (*themes);
        window = std::make_unique<KitViewsTestSupport::DesktopWindow> (1024, 768);
        window->setLookAndFeel (lookAndFeel.get());
        presenter = std::make_unique<QV_CalloutPresenter> (*window);
        frame = std::make_unique<QV_PageFrame> (*themes);
        window->addAndMakeVisible (*frame);
        frame->setBounds (window->getLocalBounds());
        frame->setMainContent (&mainContent);
        menu = std::make_unique<VEXO_MainMenu> (*themes);
        controller =
            std::make_unique<VEXO_MainMenuController> (*menu, *frame, navigation, *manager, *themes, *presenter);
        frame->setSidePanel (menu.get());
    }

    void destroyManagerAndMenu()
    {
        if (manager == nullptr)
            return;

        controller.reset();
        frame->setSidePanel (nullptr);
        menu.reset();
        frame->setMainContent (nullptr);
        presenter.reset();
        frame.reset();
        window->setLookAndFeel (nullptr);
        window.reset();
        lookAndFeel.reset();
        themes.reset();
        manager->productsInstallerManager.removeListener (&queued);
        manager.reset();
    }

    //==============================================================================
    QV_CarouselPanel& carousel() { return menu->stackPanel.carousel; }

    /** Opens the side panel on the section, as the shell does, and waits until its page is
        shown and every slide has ended. */
    void openSection (const juce::String& section)
    {
        controller->jumpToSection (section);
        frame->showSidePanel();
        waitUntilSettled();
    }

    void waitUntilSettled()
    {
        ASSERT_TRUE (TestSupport::pumpUntil (
            [this] { return controller->getTitles().size() > 0 && ! carousel().isAnimating(); }));
        TestSupport::flushMessageThread();
    }

    void waitForSlide()
    {
        ASSERT_TRUE (TestSupport::pumpUntil ([this] { return ! carousel().isAnimating(); }));
    }

    /** From now on the menu's slides move only with endSlide(): their clock stands still, so a
        test sees a slide under way however long the message loop's turns take. */
    void holdSlides()
    {
        slideClock = juce::Time::getMillisecondCounter();
        carousel().setMillisecondCounter ([this] { return slideClock; });
    }

    /** Moves the held clock past the slide's duration and waits until the slide has ended. */
    void endSlide()
    {
        slideClock += (juce::uint32) carousel().getAnimationDuration() + 1;
        waitForSlide();
    }

    /** A click as the user makes it: posted, then handled. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        TestSupport::flushMessageThread();
    }

    juce::Component* currentPage() { return carousel().getCurrentItem(); }
    juce::String shownTitle() const { return menu->header.titleLabel.getText(); }
    bool backShown() const { return menu->header.backButton.getParentComponent() == &menu->header; }

    /** The two-option box the presenter shows, or null. */
    QV_TwoOptionMessageBox* reinstallBox() const
    {
        return presenter->hasCurrentCallout() ? dynamic_cast<QV_TwoOptionMessageBox*> (presenter->getCurrentContent())
                                              : nullptr;
    }

    //==============================================================================
    /** A catalogue product with the status given. */
    Product* addProduct (const juce::String& name, int status, bool free = false)
    {
        const auto id = manager->products.size() + 1;
        const auto record = juce::parseXML ("<item><id>" + juce::String (id) + "</id><ProductCode>P" +
                                            juce::String (id) + "</ProductCode><ProductName>" + name +
                                            "</ProductName><version>1.0.0</version><build_number>1</build_number>"
                                            "<discontinued>0</discontinued></item>");
        auto* product = manager->products.add (new Product (record.get(), free));
        product->setStatus (status);
        return product;
    }

    static std::unique_ptr<juce::XmlElement> readXml (const juce::File& file) { return juce::parseXML (file); }

    /** A property of a child of the paths file ("QV_Config"), as written on disk. */
    static juce::String pathsFileValue (const juce::Identifier& child, const juce::Identifier& property)
    {
        const auto tree = juce::ValueTree::fromXml (TestSupport::readFile (LocalStoreFilePaths::qvConfigPath));
        return tree.getChildWithName (child).getProperty (property).toString();
    }

    static juce::String settingsFileValue (const juce::File& file, const juce::Identifier& property)
    {
        return juce::ValueTree::fromXml (TestSupport::readFile (file)).getProperty (property).toString();
    }

    juce::ValueTree pathsChild (const juce::Identifier& child) const
    {
        return manager->settings.pathsTree.getChildWithName (child);
    }

    //==============================================================================
    QueuedProducts queued;
    NavigationRecorder navigation;
    juce::Component mainContent;
    std::unique_ptr<Manager> manager;
    std::unique_ptr<QV_GraphicThemes> themes;
    std::unique_ptr<VEXO_LookAndFeel> lookAndFeel;
    std::unique_ptr<KitViewsTestSupport::DesktopWindow> window;
    std::unique_ptr<QV_CalloutPresenter> presenter;
    std::unique_ptr<QV_PageFrame> frame;
    std::unique_ptr<VEXO_MainMenu> menu;
    std::unique_ptr<VEXO_MainMenuController> controller;
    juce::uint32 slideClock = 0;
};
