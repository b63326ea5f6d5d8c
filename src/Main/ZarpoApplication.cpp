#include "Main/ZarpoApplication.h"

#include "Main/InstanceChannel.h"
#include "core/Crash.h"
#include "core/Logger.h"
#include "core/WaylandScaleHelper.h"
#include "core/scan/ZarpoScanChildProcess.h"
#include "ui/MainComponent.h"
#include "ui/windows/WindowPlacement.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
constexpr int minimumFirstWidth = 1400;
constexpr int minimumFirstHeight = 900;
} // namespace

ZarpoApplication::ZarpoApplication (InstanceChannel* channel) : instanceChannel (channel)
{
}

ZarpoApplication::~ZarpoApplication() = default;

bool ZarpoApplication::moreThanOneInstanceAllowed()
{
    // One program per user is kept by the instance channel (see Main.cpp), which also hands the
    // later launch's file over. The framework's own lock lies in a folder every user shares and
    // passes nothing on here: it would only keep another user's program, or a test's, from starting.
    return true;
}

bool ZarpoApplication::autoplayRequested()
{
    return juce::SystemStats::getEnvironmentVariable ("ZARPO_AUTOPLAY", {}).trim() == "1";
}

juce::File ZarpoApplication::findProjectFile (const juce::String& commandLine)
{
    if (commandLine.isEmpty())
        return {};
    // Blanks around the quotes (a quoted path followed by a blank) do not hide the pair.
    const auto text = commandLine.trim().unquoted().trim();
    if (text.isEmpty() || text.startsWith ("-"))
        return {};
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    return file.existsAsFile() && file.hasFileExtension (".zpi") ? file : juce::File();
}

void ZarpoApplication::initialise (const juce::String& commandLine)
{
    // A scan worker started by the program's scanner does nothing else.
    if (ZarpoScanChildProcess::startIfRequested (commandLine))
    {
        isScanWorker = true;
        return;
    }

    ZARPO_LOG (LogLevel::Info, "Initializing Zarpo application");
    crash::install();
    WaylandScaleHelper::earlyInit();

    lookAndFeel = std::make_unique<ZarpoLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    ZARPO_LOG (LogLevel::Debug, "Look and feel initialized");

    const auto launchFile = findProjectFile (commandLine);

    MainComponent::launchFilePath = launchFile;
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    MainComponent::launchFilePath = juce::File();
    ZARPO_LOG (LogLevel::Info, "Main window created");

    if (launchFile.existsAsFile())
        if (auto* main = mainWindow->getMainComponent())
            if (main->loadProject (launchFile, true) && autoplayRequested())
                // After the start-up steps posted while the window was made.
                juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (main)]
                {
                    if (safe != nullptr)
                        safe->playOrCountIn();
                });

    // Once the saved scale and place have been applied (posted while the window was made).
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (mainWindow.get())]
    {
        if (window == nullptr)
            return;
        if (auto* main = window->getMainComponent())
        {
            const auto shown = main->getBoundsInParent();
            ZARPO_LOG (LogLevel::Info, "Window shown: %dx%d at %d,%d, interface %dx%d at UI scale %.2f", window->getWidth(), window->getHeight(),
                       window->getX(), window->getY(), shown.getWidth(), shown.getHeight(), (double) main->getUIScale());
        }
    });

    // Later launches hand their command line to this program (see Main.cpp); the ones that came
    // while it started follow now.
    if (instanceChannel != nullptr)
        instanceChannel->setHandler ([this] (const juce::String& line) { anotherInstanceStarted (line); });
}

void ZarpoApplication::shutdown()
{
    if (isScanWorker)
        return; // the worker logs nothing and made no window
    if (instanceChannel != nullptr)
        instanceChannel->setHandler (nullptr);
    ZARPO_LOG (LogLevel::Info, "Shutting down Zarpo");
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    ZARPO_LOG (LogLevel::Info, "Shutdown complete");
}

void ZarpoApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    const auto file = findProjectFile (commandLine);
    if (file.existsAsFile())
    {
        ZARPO_LOG (LogLevel::Info, "Opening project from command line: %s", file.getFullPathName().toRawUTF8());
        if (mainWindow != nullptr)
            if (auto* main = mainWindow->getMainComponent())
            {
                // The project handed over takes the Welcome's place, now and later.
                main->closeWelcomeDialog();
                // The running program's unsaved work is never dropped without a question.
                main->promptToSaveIfDirty ([safe = juce::Component::SafePointer<MainComponent> (main), file]
                {
                    if (safe != nullptr)
                        safe->loadProject (file);
                });
            }
    }
    if (mainWindow != nullptr)
    {
        mainWindow->toFront (true);
        mainWindow->grabKeyboardFocus();
    }
}

void ZarpoApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* main = mainWindow->getMainComponent())
        {
            main->promptToSaveIfDirty ([] { juce::JUCEApplication::quit(); });
            return;
        }
    quit();
}

//==============================================================================
ZarpoApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    ZARPO_LOG (LogLevel::Debug, "Creating main window");
    // Set up off the desktop: each change of the window's kind made on it replaces the native
    // window with a new one and shows that at once, before the program is ready to show one.
    removeFromDesktop();
    setUsingNativeTitleBar (true);
    auto* main = new MainComponent();
    const juce::Point<int> wanted (juce::jmax (minimumFirstWidth, main->getWidth()), juce::jmax (minimumFirstHeight, main->getHeight()));
    // The window gives the content its size, never the other way round: the content is the
    // window's size divided by the UI scale, so a window fitted to it would shrink at every pass.
    setContentOwned (main, false);
    addKeyListener (main);
    ZARPO_LOG (LogLevel::Debug, "MainComponent created");
    setResizable (true, true);
    const auto area = WindowPlacement::screenArea();
    setResizeLimits (juce::jmin (WindowPlacement::minimumWidth, area.getWidth()), juce::jmin (WindowPlacement::minimumHeight, area.getHeight()),
                     16384, 16384);
    const auto first = WindowPlacement::fitted (wanted, area);
    centreWithSize (first.x, first.y);
    addToDesktop();
    setVisible (true);
}

ZarpoApplication::MainWindow::~MainWindow()
{
    if (auto* main = getMainComponent())
        removeKeyListener (main);
    clearContentComponent();
}

float ZarpoApplication::MainWindow::getDesktopScaleFactor() const
{
    return juce::Component::getDesktopScaleFactor();
}

void ZarpoApplication::MainWindow::resized()
{
    DocumentWindow::resized();
    if (auto* main = getMainComponent())
    {
        auto height = getHeight();
        if (! isUsingNativeTitleBar())
            height = juce::jmax (0, height - getTitleBarHeight());
        const auto scale = main->getUIScale();
        main->setBounds (0, 0, (int) ((float) getWidth() / scale), (int) ((float) height / scale));
    }
}

void ZarpoApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

MainComponent* ZarpoApplication::MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}
} // namespace zarpo
