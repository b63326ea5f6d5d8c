#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** Posts screen-reader announcements, through a sink that tests read (Linux posts nothing). [msg] */
class AccessibilityAnnouncer
{
public:
    using Priority = juce::AccessibilityHandler::AnnouncementPriority;
    using Sink = std::function<void (const juce::String&, Priority)>;

    static void announce (const juce::String& text, Priority priority = Priority::medium);

    /** Installs a sink that receives every announcement as well (empty: none). */
    static void setSink (Sink sink);
};
} // namespace zarpo
