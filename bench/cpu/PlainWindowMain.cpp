/*
 * Runs a JUCE application that creates one window in initialise and destroys it in shutdown.
 * Closing the window only asks the application to quit, so the window is not deleted inside its
 * own callback.
 */
#include <juce_gui_basics/juce_gui_basics.h>

// The baseline of the program's CPU benchmark: a framework window of the program's first size
// with an empty component in it, and nothing else.
namespace
{
constexpr int windowWidth = 1400;
constexpr int windowHeight = 900;

class PlainWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Plain window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<Window>();
    }

    void shutdown() override { window.reset(); }

private:
    class Window : public juce::DocumentWindow
    {
    public:
        Window() : DocumentWindow ("Plain window", juce::Colours::darkgrey, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            auto* content = new juce::Component();
            content->setSize (windowWidth, windowHeight);
            // The window takes ownership of the component, hence the plain new. Passing true fits
            // the window to the content's 1400 x 900, so the size must be set before this call.
            setContentOwned (content, true);
            setResizable (true, true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::quit(); }
    };

    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (PlainWindowApplication)
