#pragma once

#include "ui/common/AccessibilityAnnouncer.h"

namespace zarpo::testing
{
/** Keeps every accessibility announcement made while it lives. */
class AnnouncementCapture
{
public:
    AnnouncementCapture()
    {
        AccessibilityAnnouncer::setSink ([this] (const juce::String& text, AccessibilityAnnouncer::Priority) { texts.add (text); });
    }
    ~AnnouncementCapture() { AccessibilityAnnouncer::setSink ({}); }

    juce::StringArray texts;
};
} // namespace zarpo::testing
