/*
 * Shows the less used settings of one lane and writes them back as the user moves a control. The
 * constructor loads the lane's values first and connects the handlers afterwards; from then on
 * each change passes through applyToLane(), which stores the values and calls onChange. The
 * content doesn't own the pattern, so its opener calls detach() before the pattern or the
 * callback's target becomes invalid.
 */
#include "ui/editors/LaneSettingsContent.h"

#include "composition/Pattern.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
LaneSettingsContent::LaneSettingsContent (Pattern* p, int lane, std::function<void()> changed)
    : pattern (p), laneIndex (juce::jlimit (0, Pattern::numLanes - 1, lane)), onChange (std::move (changed))
{
    for (auto* label : { &speedLabel, &pitchLabel, &velocityLabel })
    {
        label->setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }
    for (auto* slider : { &speedSlider, &pitchSlider, &velocitySlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
        addAndMakeVisible (*slider);
    }
    speedSlider.setRange (0.0625, 4.0);
    // Puts normal speed in the middle of the track; a linear range would have about 2.03 there and
    // squeeze the slow speeds together.
    speedSlider.setSkewFactorFromMidPoint (1.0);
    pitchSlider.setRange (-48.0, 48.0, 1.0);
    velocitySlider.setRange (0.0, 2.0, 0.01);
    for (auto* toggle : { &invertedToggle, &loopToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, ZarpoLookAndFeel::getTextColour());
        toggle->setColour (juce::ToggleButton::tickColourId, ZarpoLookAndFeel::getAccentColour());
        addAndMakeVisible (*toggle);
    }

    // Without a pattern the controls keep their defaults and applyToLane() does nothing.
    if (pattern != nullptr)
    {
        const auto& l = pattern->lanes[(size_t) laneIndex];
        speedSlider.setValue (l.speedRatio.load(), juce::dontSendNotification);
        pitchSlider.setValue (l.pitchOffset.load(), juce::dontSendNotification);
        velocitySlider.setValue (l.velocityScale.load(), juce::dontSendNotification);
        invertedToggle.setToggleState (l.inverted.load(), juce::dontSendNotification);
        loopToggle.setToggleState (l.looping.load(), juce::dontSendNotification);
    }
    // Connected only after loading: applyToLane() writes all fields, so an early call would
    // overwrite the lane with values not yet loaded.
    for (auto* slider : { &speedSlider, &pitchSlider, &velocitySlider })
        slider->onValueChange = [this] { applyToLane(); };
    invertedToggle.onClick = [this] { applyToLane(); };
    loopToggle.onClick = [this] { applyToLane(); };
    // Sizing comes last, so resized() runs with all children in place.
    setSize (220, 150);
}

void LaneSettingsContent::detach()
{
    pattern = nullptr;
    // The callback is dropped too, because it may capture an owner that is about to be destroyed.
    onChange = nullptr;
}

void LaneSettingsContent::applyToLane()
{
    if (pattern == nullptr)
        return;
    // Every field is written, whichever control moved, so the lane matches the call-out exactly.
    auto& l = pattern->lanes[(size_t) laneIndex];
    // The limits repeat the slider ranges, so the lane stays within them whatever the sliders
    // report.
    l.speedRatio = (float) juce::jlimit (0.0625, 4.0, speedSlider.getValue());
    l.pitchOffset = juce::jlimit (-48, 48, (int) pitchSlider.getValue());
    l.velocityScale = (float) juce::jlimit (0.0, 2.0, velocitySlider.getValue());
    l.inverted = invertedToggle.getToggleState();
    l.looping = loopToggle.getToggleState();
    if (onChange)
        onChange();
}

void LaneSettingsContent::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getSurfaceColour());
}

void LaneSettingsContent::resized()
{
    auto area = getLocalBounds().reduced (8);
    // Each row takes at most the height that is left. At 220 by 150 the area inside the margins is
    // 204 by 134: a slider gets 204 - 40 - 4 = 160 pixels, and the rows use 3 * 24 + 4 + 24 = 100
    // in height.
    auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const std::pair<juce::Label*, juce::Slider*> rows[] = { { &speedLabel, &speedSlider }, { &pitchLabel, &pitchSlider }, { &velocityLabel, &velocitySlider } };
    for (const auto& [label, slider] : rows)
    {
        auto r = row (24);
        label->setBounds (r.removeFromLeft (juce::jmin (40, r.getWidth())));
        r.removeFromLeft (juce::jmin (4, r.getWidth()));
        slider->setBounds (r);
    }
    row (4);
    auto toggles = row (24);
    invertedToggle.setBounds (toggles.removeFromLeft (toggles.getWidth() / 2));
    loopToggle.setBounds (toggles);
}
} // namespace zarpo
