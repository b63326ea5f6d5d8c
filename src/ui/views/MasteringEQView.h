#pragma once

#include "ui/views/MasteringModuleView.h"
#include "ui/views/StripSpectrum.h"

#include <array>

namespace zarpo
{
/** The eight-band parametric EQ of the mastering chain, drawn over the chain's input spectrum. [msg] */
class MasteringEQView : public MasteringModuleView
{
public:
    static constexpr float pickRadius = 21.0f;
    static constexpr int responsePoints = 512;

    MasteringEQView();

    void updateSpectrum (const StripSpectrum&) override;
    /** Band j's colour, the index clamped to 0..7. */
    static juce::Colour getBandColour (int band) noexcept;
    /** The node centre of a band in this view. */
    juce::Point<float> getNodePosition (int band) const;
    /** The band whose node lies nearest and closer than 21 px, the lower on a tie; -1 for none. */
    int findNearestBand (juce::Point<float> position) const;
    int getDraggedBand() const noexcept { return draggedBand; }
    /** The text of the dragged band's chip, e.g. "2.5 kHz  +3.0 dB  Q 1.2". */
    juce::String readoutText (int band) const;
    /** The combined response in dB at the 512 analysis frequencies, each limited to -24..+24. */
    std::array<float, responsePoints> combinedResponseDb() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void paintSpectrumBackground (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintEQCurve (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintNodes (juce::Graphics&, juce::Rectangle<float> plot) const;
    bool hasNoGain (int band) const;
    void showTypeMenu (int band);

    std::array<float, StripSpectrum::numBands> levels {};
    int draggedBand = -1;
};
} // namespace zarpo
