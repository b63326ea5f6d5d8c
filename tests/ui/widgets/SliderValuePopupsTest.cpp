#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/widgets/ParamKnob.h"
#include "ui/widgets/SliderValuePopups.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A window on the desktop with a captioned knob and a slider that has its own text box. */
struct KnobWindow : juce::Component
{
    KnobWindow()
    {
        knob.setup (20.0, 20000.0, 1.0, 5000.0);
        knob.slider.setTextValueSuffix (" Hz");
        addAndMakeVisible (knob);
        boxed.setRange (0.0, 1.0, 0.01);
        addAndMakeVisible (boxed);
        setBounds (200, 200, 300, 160);
        knob.setBounds (20, 40, 80, 90);
        boxed.setBounds (120, 60, 160, 24);
        addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        setVisible (true);
    }
    ~KnobWindow() override { removeFromDesktop(); }

    /** The pointer moved through the window's peer, as the display would move it. */
    void moveTo (juce::Component& target, juce::Point<float> position, juce::ModifierKeys buttons = {})
    {
        auto* peer = getPeer();
        ASSERT_NE (peer, nullptr);
        // The display's pointer too: the framework asks it whether the pointer is still over a slider.
        juce::Desktop::setMousePosition (target.localPointToGlobal (position).roundToInt());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, getLocalPoint (&target, position), buttons,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    }

    ParamKnob knob { "Cutoff" };
    juce::Slider boxed { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
};
} // namespace

TEST (SliderValuePopups, AKnobShowsItsValueBesideItWhileThePointerRestsOnItOrDragsIt)
{
    ScopedLookAndFeel lookAndFeel;
    SliderValuePopups::Scope popups;
    KnobWindow window;
    auto& slider = window.knob.slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();

    window.moveTo (window, { 5.0f, 5.0f });
    window.moveTo (slider, centre);
    window.moveTo (slider, centre.translated (1.0f, 0.0f));
    auto* popup = slider.getCurrentPopupDisplay();
    ASSERT_TRUE (slider.getProperties().contains ("valuePopup")) << "the pointer entered the knob";
    ASSERT_TRUE (slider.isMouseOver (true));
    ASSERT_NE (popup, nullptr) << "the pointer rests on the knob";
    EXPECT_TRUE (popup->isVisible());
    // Beside the control, not over it: above or to one side of the knob on screen.
    EXPECT_FALSE (popup->getScreenBounds().contains (slider.getScreenBounds().getCentre())) << popup->getScreenBounds().toString();
    saveShot (snapshotOf (*popup), "SliderValuePopups", "cutoff");

    // A drag keeps it up and follows the value.
    window.moveTo (slider, centre, juce::ModifierKeys::leftButtonModifier);
    window.moveTo (slider, centre.translated (0.0f, -40.0f), juce::ModifierKeys::leftButtonModifier);
    EXPECT_NE (slider.getCurrentPopupDisplay(), nullptr);
    EXPECT_GT (slider.getValue(), 5000.0);
    window.moveTo (slider, centre.translated (0.0f, -40.0f));

    // Leaving the knob takes it away; a slider with its own text box needs none.
    window.moveTo (window.boxed, window.boxed.getLocalBounds().getCentre().toFloat());
    window.moveTo (window.boxed, window.boxed.getLocalBounds().getCentre().toFloat().translated (2.0f, 0.0f));
    EXPECT_EQ (slider.getCurrentPopupDisplay(), nullptr);
    EXPECT_EQ (window.boxed.getCurrentPopupDisplay(), nullptr);
}

TEST (SliderValuePopups, WithoutAScopeNoSliderIsTouched)
{
    ScopedLookAndFeel lookAndFeel;
    KnobWindow window;
    auto& slider = window.knob.slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    window.moveTo (window, { 5.0f, 5.0f });
    window.moveTo (slider, centre);
    window.moveTo (slider, centre.translated (1.0f, 0.0f));
    EXPECT_EQ (slider.getCurrentPopupDisplay(), nullptr);
}
} // namespace zarpo
