#include "core/Crash.h"
#include "core/Logger.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The standalone program. */
class ZarpoApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Zarpo"; }
    const juce::String getApplicationVersion() override { return "1.0.0 beta 6"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        zarpo::Logger::getInstance().log (zarpo::LogLevel::Info, __FILE__, __LINE__, "Zarpo starting");
        zarpo::crash::install();
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override { mainWindow = nullptr; }

    void systemRequestedQuit() override { quit(); }

    /** The main window, named "Zarpo", with a native title bar; resizable. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name, juce::Colours::black, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, true);
            centreWithSize (1400, 900);
            setVisible (true);
        }

        void closeButtonPressed() override { JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (ZarpoApplication)
