/*
 * Feeds a velocity lane from the hits of the rhythm's active state and writes changed velocities
 * back. Each item carries an index packed from lane and hit position, which setVelocityForItem()
 * takes apart again, so an index stays good only while that lane's hits keep their order.
 */
#include "ui/editors/RhythmVelocityDataSource.h"

#include "composition/Rhythm.h"
#include "ui/editors/DrumGrid.h"

#include <algorithm>

namespace zarpo
{
std::vector<VelocityLaneDataSource::VelocityItem> RhythmEditorPanel::RhythmVelocityDataSource::getVelocityItems() const
{
    std::vector<VelocityItem> items;
    auto* rhythm = panel->getRhythm();
    if (rhythm == nullptr)
        return items;
    const auto& grid = panel->getGrid();
    // The clamp keeps the lookup inside the state array whatever the active index holds.
    const auto& state = rhythm->states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm->getActiveStateIndex())];
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
    {
        if (grid.selectedLane >= 0 && lane != grid.selectedLane)
            continue;
        const auto& hits = state.lanes[(size_t) lane].hits;
        for (int i = 0; i < (int) hits.size(); ++i)
        {
            VelocityItem item;
            item.beat = hits[(size_t) i].start;
            item.velocity = hits[(size_t) i].velocity;
            // Hit 5 of lane 2 becomes 2005, and 2005 / 1000 and 2005 % 1000 give the two numbers
            // back.
            item.index = lane * 1000 + i;
            // With no selection in the grid, every hit counts as selected.
            item.selected = grid.selectedHits.empty() || grid.selectedHits.count ({ lane, i }) != 0;
            items.push_back (item);
        }
    }
    // Hits were gathered lane by lane, so beats are out of order here. The stable sort keeps the
    // lower lane first where beats tie.
    std::stable_sort (items.begin(), items.end(), [] (const VelocityItem& a, const VelocityItem& b) { return a.beat < b.beat; });
    return items;
}

void RhythmEditorPanel::RhythmVelocityDataSource::setVelocityForItem (int index, float value)
{
    auto* rhythm = panel->getRhythm();
    if (rhythm == nullptr || index < 0)
        return;
    const int lane = index / 1000, hit = index % 1000;
    if (lane >= Rhythm::numLanes)
        return;
    // Taken before the size check, so the check and the write see the same hit list.
    const CompositionNode::ScopedConnectionLock lock (*rhythm);
    auto& hits = rhythm->states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm->getActiveStateIndex())].lanes[(size_t) lane].hits;
    if (hit < (int) hits.size())
        hits[(size_t) hit].velocity = juce::jlimit (0.01f, 1.0f, value);
}

double RhythmEditorPanel::RhythmVelocityDataSource::getVisibleLength() const
{
    auto* rhythm = panel->getRhythm();
    if (rhythm == nullptr)
        return 4.0;
    return rhythm->states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm->getActiveStateIndex())].length;
}
} // namespace zarpo
