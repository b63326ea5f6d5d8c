/*
 * Sends copy and paste to the installed replacement or to JUCE's system clipboard.
 */
#include "ui/common/TextClipboard.h"

namespace zarpo
{
namespace
{
TextClipboard::Replacement& replacement()
{
    static TextClipboard::Replacement installed;
    return installed;
}
} // namespace

void TextClipboard::copy (const juce::String& text)
{
    // The two functions are tested separately, so a replacement with only copy set still pastes
    // from the desktop.
    if (replacement().copy)
        replacement().copy (text);
    else
        juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String TextClipboard::paste()
{
    if (replacement().paste)
        return replacement().paste();
    return juce::SystemClipboard::getTextFromClipboard();
}

void TextClipboard::setReplacement (Replacement r) { replacement() = std::move (r); }
} // namespace zarpo
