#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
/** A row of text buttons and separators that measures its own width. [msg] */
class EditorToolbar : public juce::Component
{
public:
    struct Item
    {
        std::unique_ptr<juce::TextButton> button; // null for a separator
        int fixedWidth = 0;                        // 0 or less: measured from the text
    };

    /** Adds a button (width 0: measured) and lays the row out; the toolbar keeps it. */
    juce::TextButton* addButton (const juce::String& text, const juce::String& tooltip, std::function<void()> action, int width = 0);
    juce::TextButton* addRandomize (std::function<void()> action, const juce::String& tooltip);
    juce::TextButton* addPresets (std::function<void()> action, const juce::String& tooltip);
    void addSeparator();

    /** 13 for a separator, the fixed width, or the text's width at Inter Medium 12 + 16, at least 28. */
    static int widthFor (const Item& item);
    /** The items' widths plus 4 before every button that is not the first item. */
    int getIdealWidth() const;

    const std::vector<Item>& getItems() const noexcept { return items; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    std::vector<Item> items;
};
} // namespace zarpo
