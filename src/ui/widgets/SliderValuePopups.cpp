/*
 * Listens to the mouse across the whole desktop and switches on the value pop-up of a slider when
 * the pointer first enters it. The first Scope registers the one shared watcher and the last to go
 * removes it. Each enter event climbs from the touched component to the nearest slider, which
 * enableFor then sets up at most once.
 */
#include "ui/widgets/SliderValuePopups.h"

namespace zarpo
{
namespace
{
constexpr int hoverTimeoutMs = 1500;

class EnterWatcher : public juce::MouseListener
{
public:
    void mouseEnter (const juce::MouseEvent& e) override
    {
        // The event reaches the slider itself or one of its parts (a text box, a child).
        for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
            if (auto* slider = dynamic_cast<juce::Slider*> (c))
            {
                SliderValuePopups::enableFor (*slider);
                return;
            }
    }
};

struct Installed
{
    EnterWatcher watcher;
    int scopes = 0;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}
} // namespace

void SliderValuePopups::enableFor (juce::Slider& slider)
{
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox || slider.isTwoValue() || slider.isThreeValue())
        return;
    if (slider.getProperties().contains ("valuePopup"))
        return;
    // Marks the slider itself, so later enters return early and don't set the pop-up up again.
    slider.getProperties().set ("valuePopup", true);
    slider.setPopupDisplayEnabled (true, true, nullptr, hoverTimeoutMs);
}

SliderValuePopups::Scope::Scope()
{
    if (installed().scopes++ == 0)
        juce::Desktop::getInstance().addGlobalMouseListener (&installed().watcher);
}

SliderValuePopups::Scope::~Scope()
{
    if (--installed().scopes == 0)
        juce::Desktop::getInstance().removeGlobalMouseListener (&installed().watcher);
}
} // namespace zarpo
