// The program's entry: the application object, its one window and main().

#include "app/EarlierCopyWait.h"
#include "app/MainComponent.h"
#include "app/QuitAfterScripts.h"
#include "app/VEXO_Logos.h"
#include "app/XEventQueueWaker.h"
#include "ground/platform/AllocatorTuning.h"
#include "services/BuildSettings.h"
#include "services/LocalStoreFilePaths.h"
#include "services/platform/SingleInstanceChannel.h"
#include "services/platform/SingleInstanceLock.h"

#include <memory>

//==============================================================================
class VEXO_ManagerApplication final : public juce::JUCEApplication
{
public:
    /** The one window: native title bar, the three title-bar buttons; closing it quits. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                  juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons, false)
        {
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

        /** The window takes the focus itself when it is activated with nothing inside it
            focused, at start for one. Its content decides where the focus goes (on the login
            page, the field to fill), so typing reaches the page without a click first. */
        void focusGained (FocusChangeType) override
        {
            if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
                content->grabKeyboardFocus();
        }

    private:
        // Without it, a close request from the window manager can stay unhandled (see there).
        XEventQueueWaker queuedEventsWaker { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    //==============================================================================
    VEXO_ManagerApplication() = default;

    ~VEXO_ManagerApplication() override { mainWindow = nullptr; }

    const juce::String getApplicationName() override { return "Quarvel Dozezudo Vovizi"; }
    const juce::String getApplicationVersion() override { return "1.0.11"; }

    bool moreThanOneInstanceAllowed() override
    {
#if JUCE_MAC
        return false;
#else
        // JUCE's own check would lock a file shared by every user of the machine and never
        // tell the running copy; SingleInstanceLock keeps one copy per user session instead.
        return true;
#endif
    }

    void initialise (const juce::String&) override
    {
        AllocatorTuning::mergeFreedBlocksAtOnce();
        useDevelopmentBackendPort();
        narrowSystemFontSearch();
        handTheKitItsFolders();

        const auto standing = instanceLock.tryAcquire();

        if (standing == SingleInstanceLock::Standing::mayOpen)
        {
            listenForLaterStarts();
            openTheWindow();
            return;
        }

        // The copy with the window comes to the front instead of a second window; when it
        // does not answer (it is ending), this start says what it waits for in a window of its own.
        if (standing == SingleInstanceLock::Standing::anotherWindowOpen &&
            instanceChannel.askToComeForward (runningCopyAnswerMs))
        {
            quit();
            return;
        }

        showTheWaitForTheEarlierCopy();
    }

    void shutdown() override
    {
        // The loop may also have been ended without systemRequestedQuit.
        takeTheWindowAway();

        // The window has gone: from here on nothing of ours waits for a script, where the user
        // could not see it.
        if (auto* content = getMainComponent())
            content->manager.productsInstallerManager.leaveScriptsRunning();

        quitting = nullptr;
        mainWindow = nullptr;
    }

    /** On macOS, JUCE's own lock tells this copy of a new start, which then ends. */
    void anotherInstanceStarted (const juce::String&) override
    {
        bringTheWindowToTheFront();
    }

    void systemRequestedQuit() override
    {
        if (quitting != nullptr)
            quitting->requested();
        else
            endTheRun();
    }

private:
    /** Long enough for a copy whose message thread is busy; its listening thread answers. */
    static constexpr int runningCopyAnswerMs = 2000;

    /** The window with the whole system inside it, or, when it showed the wait for an earlier
        copy, that wait replaced by the system. */
    void openTheWindow()
    {
        auto* content = new MainComponent();
        quitting = std::make_unique<QuitAfterScripts> (QuitAfterScripts::hooksFor (*content, [this] { endTheRun(); }));
        // The end of an application update is a quit like any other: it waits for scripts too.
        content->quitApplication = [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); };

        if (mainWindow != nullptr)
        {
            mainWindow->setContentOwned (content, true);
            mainWindow->centreWithSize (mainWindow->getWidth(), mainWindow->getHeight());
            mainWindow->toFront (true);
            return;
        }

        // The window joins the desktop only once it is complete: switching the title bar or
        // the resizing of a window already on the desktop re-creates it and brings it to the
        // front, which would show an empty window during the first, blocking connection probe
        // and then replace it by another one.
        auto window = makeWindow (content);
        window->addToDesktop();
        window->setVisible (true);
        // After the window is asked to show, so that making and sending the icon does not
        // delay its appearance.
        showIcon (*window);
        mainWindow = std::move (window);
    }

    void showTheWaitForTheEarlierCopy()
    {
        if (instanceLock.holdsWindowLock())
            listenForLaterStarts();

        auto window = makeWindow (new EarlierCopyWait ([this] { return mayOpenNow(); }, [this] { openTheWindow(); }));
        window->addToDesktop();
        window->setVisible (true);
        showIcon (*window);
        mainWindow = std::move (window);
    }

    std::unique_ptr<MainWindow> makeWindow (juce::Component* content)
    {
        auto window = std::make_unique<MainWindow> (getApplicationName());
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (content, true);
        window->setResizable (true, true);
        window->centreWithSize (window->getWidth(), window->getHeight());
        return window;
    }

    /** Whether the copy that held this start back has gone; from the moment this copy holds
        the window lock, later starts find it. */
    bool mayOpenNow()
    {
        const auto standing = instanceLock.tryAcquire();

        if (instanceLock.holdsWindowLock())
            listenForLaterStarts();

        return standing == SingleInstanceLock::Standing::mayOpen;
    }

    void listenForLaterStarts()
    {
        if (listening)
            return;

        listening = instanceChannel.listen (
            []
            {
                if (auto* application = dynamic_cast<VEXO_ManagerApplication*> (juce::JUCEApplication::getInstance()))
                    application->bringTheWindowToTheFront();
            });
    }

    void bringTheWindowToTheFront()
    {
        if (mainWindow == nullptr || ! mainWindow->isOnDesktop())
            return;

        if (mainWindow->isMinimised())
            mainWindow->setMinimised (false);

        mainWindow->toFront (true);
    }

    void endTheRun()
    {
        takeTheWindowAway();

        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            messageManager->stopDispatchLoop();
    }

    MainComponent* getMainComponent() const
    {
        return mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    }

    /** The window goes at once, before the loop ends and the pages are taken down, which takes
        a while with a long list; taking the window off the desktop waits until the window
        system has destroyed it. A new start is no longer answered from here (before the window
        lock goes, so that the next holder's socket stays), and may run: it shows that it waits
        for this process to end before it opens its own window. */
    void takeTheWindowAway()
    {
        if (mainWindow != nullptr && mainWindow->isOnDesktop())
            mainWindow->removeFromDesktop();

        instanceChannel.stop();
        listening = false;
        instanceLock.releaseWindowLock();
    }

    /** The logo's emblem as the window's icon, for the title bar and the task switcher.
        Set on the native window, which the title bar's icon of DocumentWindow does not
        reach. */
    static void showIcon (MainWindow& window)
    {
        const auto icon = VEXO_Logos::icon();
        window.setIcon (icon);

        if (auto* peer = window.getPeer())
            peer->setIcon (icon);
    }

    /** Development builds talk to the development backend on loopback; VEXO_DEV_BACKEND_PORT
        moves them to another port of it (release builds ignore it). */
    static void useDevelopmentBackendPort()
    {
        const auto port = juce::SystemStats::getEnvironmentVariable ("VEXO_DEV_BACKEND_PORT", {});

        if (port.containsOnly ("0123456789") && port.isNotEmpty())
            BuildSettings::setCurrent (BuildSettings::withLoopbackPort (BuildSettings::current(), port.getIntValue()));
    }

    /** The kit knows no folder of the local store: the theme registry that MainComponent builds
        takes its image cache and translation folders from here. */
    static void handTheKitItsFolders()
    {
        QV_GraphicThemes::setStoreFolders (
            { LocalStoreFilePaths::imagesCachePath, LocalStoreFilePaths::languagesPath });
    }

    /** On Linux, JUCE reads every font file of the system the first time any typeface is made
        (also one from memory, as the embedded faces are), which costs a large part of the
        start-up. The application draws with its embedded Roboto faces, so JUCE is pointed at
        two folders only: the system's copy of those faces and the folder of the system's
        default sans-serif face (as fontconfig named it at build time), which the framework's
        own dialogs draw their text with. A folder set by the user, or a system that lacks
        either folder, keeps JUCE's full search. */
    static void narrowSystemFontSearch()
    {
#if JUCE_LINUX
        const juce::File robotoFolder (VEXO_SYSTEM_FONT_DIR);
        const juce::File sansFolder (VEXO_SANS_FONT_DIR);

        if (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {}).isNotEmpty() ||
            ! robotoFolder.isDirectory() || ! sansFolder.isDirectory())
            return;

        const auto folders = robotoFolder.getFullPathName() + ";" + sansFolder.getFullPathName();
        setenv ("JUCE_FONT_PATH", folders.toRawUTF8(), 1);
#endif
    }

    SingleInstanceLock instanceLock { "Quarvel Dozezudo Vovizi" };
    SingleInstanceChannel instanceChannel { "Quarvel Dozezudo Vovizi" };
    bool listening = false;
    std::unique_ptr<MainWindow> mainWindow;
    // Made with the system; gone before it.
    std::unique_ptr<QuitAfterScripts> quitting;
};

//==============================================================================
START_JUCE_APPLICATION (VEXO_ManagerApplication)
