#pragma once

#include "ui/dialogs/DocContentComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The built-in manual: a list of chapters beside the chosen chapter's text and pictures. [msg] */
class DocViewer : public juce::Component,
                  private juce::ListBoxModel
{
public:
    static constexpr int defaultWidth = 900, defaultHeight = 650, listWidth = 180, rowHeight = 28;

    /** The chapters' titles and texts, of equal length; the first chapter is shown at once. */
    DocViewer (juce::StringArray titles, juce::StringArray texts, DocContentComponent::ImageLookup lookup = {});
    ~DocViewer() override;

    /** Splits the manual at its "=== Title ===" lines into titles and trimmed chapter texts;
        text before the first title is dropped. */
    static void splitChapters (const juce::String& manual, juce::StringArray& titles, juce::StringArray& texts);

    juce::ListBox& getSectionList() noexcept { return sections; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    DocContentComponent& getContent() noexcept { return content; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void fitContentToViewport();

    juce::StringArray titles, texts;
    juce::ListBox sections { "Sections", this };
    juce::Viewport viewport;
    DocContentComponent content;

    JUCE_DECLARE_NON_COPYABLE (DocViewer)
};
} // namespace zarpo
