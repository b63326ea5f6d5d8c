#include "composition/SongArrangement.h"

namespace zarpo
{
bool SongArrangement::addSection (SongSection section)
{
    if ((int) sections.size() >= maxSections)
        return false;

    section.startBar = sections.empty() ? 0 : sections.back().startBar + sections.back().lengthBars;
    sections.push_back (std::move (section));
    return true;
}

void SongArrangement::clearSections()
{
    sections.clear();
}

int SongArrangement::getSectionIndexAtBar (int bar) const noexcept
{
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].startBar <= bar && sections[i].startBar + sections[i].lengthBars > bar)
            return (int) i;

    return -1;
}

const SongSection* SongArrangement::getSection (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) sections.size()) ? &sections[(size_t) index] : nullptr;
}

double SongArrangement::getTotalBeats (int beatsPerBar) const noexcept
{
    double bars = 0.0;
    for (const auto& s : sections)
        bars += s.lengthBars;
    return bars * beatsPerBar;
}
} // namespace zarpo
