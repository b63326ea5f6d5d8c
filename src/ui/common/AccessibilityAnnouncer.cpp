/*
 * Each announcement goes to JUCE's accessibility handler first and then, if one is installed, to a
 * single sink shared by the whole program.
 */
#include "ui/common/AccessibilityAnnouncer.h"

namespace zarpo
{
namespace
{
AccessibilityAnnouncer::Sink& sink()
{
    static AccessibilityAnnouncer::Sink installed;
    return installed;
}
} // namespace

void AccessibilityAnnouncer::announce (const juce::String& text, Priority priority)
{
    juce::AccessibilityHandler::postAnnouncement (text, priority);
    if (sink())
        sink() (text, priority);
}

void AccessibilityAnnouncer::setSink (Sink s) { sink() = std::move (s); }
} // namespace zarpo
