#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zarpo
{
class InstanceChannel;
class MainComponent;
class ZarpoLookAndFeel;

/** The standalone program: the scan worker or the normal program with its one main window. [msg] */
class ZarpoApplication : public juce::JUCEApplication
{
public:
    /** The channel is the one the launch started listening on (see Main.cpp); null: none. */
    explicit ZarpoApplication (InstanceChannel* channel = nullptr);
    ~ZarpoApplication() override;

    const juce::String getApplicationName() override { return "Zarpo"; }
    const juce::String getApplicationVersion() override { return "1.0.0 beta 6"; }
    /** True: a second normal launch is ended by the instance channel before the framework starts,
        so only a scan worker runs beside the program. */
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The project file a command line names: one pair of quotes removed, blanks trimmed, not an
        option, an existing ".zpi" file; otherwise the empty file. */
    static juce::File findProjectFile (const juce::String& commandLine);

    /** True when the environment holds ZARPO_AUTOPLAY=1: the transport starts once the project
        named on the command line has loaded (for runs with no one at the window, such as the
        CPU benchmark). Without a project file, or when it fails to load, nothing plays. */
    static bool autoplayRequested();

    /** The window of the program, with the main component as its content. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;

        float getDesktopScaleFactor() const override;
        void resized() override;
        void closeButtonPressed() override;

        MainComponent* getMainComponent() const;
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<ZarpoLookAndFeel> lookAndFeel;
    InstanceChannel* instanceChannel = nullptr;
    bool isScanWorker = false;
};
} // namespace zarpo
