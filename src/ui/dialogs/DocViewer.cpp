/*
 * Shows chapter titles in a list beside a scrolling page. Selecting a row passes that chapter's
 * text to the content component, and fitContentToViewport() then matches its width to the view;
 * resized() ends in the same fit. splitChapters() stands apart and cuts a manual into parallel
 * lists of titles and texts, the form the constructor takes.
 */
#include "ui/dialogs/DocViewer.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
DocViewer::DocViewer (juce::StringArray titlesToShow, juce::StringArray textsToShow, DocContentComponent::ImageLookup lookup)
    : titles (std::move (titlesToShow)), texts (std::move (textsToShow)), content (std::move (lookup))
{
    sections.setRowHeight (rowHeight);
    sections.setColour (juce::ListBox::backgroundColourId, ZarpoLookAndFeel::getBackgroundColour());
    sections.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (sections);

    viewport.setScrollBarsShown (true, false);
    // False leaves ownership here: content is a member, which the viewport must not delete.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);

    setSize (defaultWidth, defaultHeight);
    // Selected after setSize, so the view has its bounds when the first chapter is laid out.
    if (getNumRows() > 0)
        sections.selectRow (0);
}

DocViewer::~DocViewer()
{
    // Detached while the members are still whole, so neither child reaches a partly destroyed
    // viewer.
    viewport.setViewedComponent (nullptr, false);
    sections.setModel (nullptr);
}

void DocViewer::splitChapters (const juce::String& manual, juce::StringArray& titlesOut, juce::StringArray& textsOut)
{
    titlesOut.clear();
    textsOut.clear();
    int position = 0;
    for (;;)
    {
        const auto open = manual.indexOf (position, "=== ");
        if (open < 0)
            break;
        const auto close = manual.indexOf (open + 4, " ===");
        if (close < 0)
            break;
        const auto lineBreak = manual.indexOf (close, "\n");
        // For "=== A ===\nx\n=== B ===\ny" the first close is at 5 and the line break at 9, so the
        // text runs from 10 to 11, just "x". Without a line break it starts right after the
        // closing signs.
        const auto start = lineBreak >= 0 ? lineBreak + 1 : close + 4;
        const auto next = manual.indexOf (start, "\n=== ");
        const auto end = next >= 0 ? next : manual.length();
        titlesOut.add (manual.substring (open + 4, close).trim());
        textsOut.add (manual.substring (start, end).trim());
        position = end;
    }
}

void DocViewer::paint (juce::Graphics& g)
{
    // Below a short chapter the page goes on in the chapter's own colour.
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
}

void DocViewer::resized()
{
    auto area = getLocalBounds();
    sections.setBounds (area.removeFromLeft (juce::jmin (getWidth(), listWidth)));
    viewport.setBounds (area);
    fitContentToViewport();
}

void DocViewer::fitContentToViewport()
{
    // A chapter that becomes taller than the view brings up the scroll bar, which narrows the
    // view: a second pass wraps the text at the narrower width.
    for (int pass = 0; pass < 2 && viewport.getMaximumVisibleWidth() > 0; ++pass)
    {
        if (pass > 0 && content.getWidth() == viewport.getMaximumVisibleWidth())
            break;
        content.setSize (viewport.getMaximumVisibleWidth(), content.getHeight());
        content.layoutBlocks();
    }
}

int DocViewer::getNumRows()
{
    // With lists of unequal length only complete pairs become rows: 5 titles and 4 texts give 4.
    return juce::jmin (titles.size(), texts.size());
}

void DocViewer::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;
    if (selected)
        g.fillAll (ZarpoLookAndFeel::getAccentColour().withAlpha (0.3f));
    else
        g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    g.setColour (selected ? ZarpoLookAndFeel::getTextColour() : ZarpoLookAndFeel::getDimTextColour());
    g.setFont (ZarpoLookAndFeel::getInterStatic (13.0f));
    g.drawText (titles[row], 12, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void DocViewer::selectedRowsChanged (int lastRowSelected)
{
    // A row outside the list, such as -1 for no selection, leaves the shown chapter in place.
    if (! juce::isPositiveAndBelow (lastRowSelected, getNumRows()))
        return;
    // Set first, because setChapterText() wraps the text at the width it finds.
    if (viewport.getMaximumVisibleWidth() > 0)
        content.setSize (viewport.getMaximumVisibleWidth(), content.getHeight());
    content.setChapterText (texts[lastRowSelected]);
    fitContentToViewport();
    content.repaint();
    // Otherwise the new chapter would open at the old one's scroll position.
    viewport.setViewPosition (0, 0);
}
} // namespace zarpo
