/*
 * Shows a modulation matrix as a scrolling column of source cards followed by route pills, and
 * turns clicks and menu choices into changes of that matrix. Adding or removing follows one path:
 * change the matrix, call rebuildContent to make the cards and pills anew, then report through
 * edited. rebuildContent ends in layoutContent and applyFocus, which place and dim what it made.
 * Hovering only calls applyFocus, so nothing is recreated under the mouse. Cards and pills are
 * tied to the matrix by ids, which are looked up again when needed.
 */
#include "ui/modulation/ModulationMatrixPanel.h"

#include "core/MidiCCBindingManager.h"
#include "modulation/AudioSidechainSource.h"
#include "modulation/AutomationSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "modulation/EnvelopeSource.h"
#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/MidiSource.h"
#include "modulation/MiniNotationSource.h"
#include "modulation/ModulationMatrix.h"
#include "modulation/OscSource.h"
#include "modulation/RandomSource.h"
#include "modulation/StepSequencerSource.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/AudioSidechainSourceCard.h"
#include "ui/arrangement/AutomationLanePanel.h"
#include "ui/modulation/AutomationSourceCardImpl.h"
#include "ui/modulation/EnvelopeFollowerSourceCard.h"
#include "ui/modulation/EnvelopeSourceCard.h"
#include "ui/modulation/LfoSourceCard.h"
#include "ui/modulation/MacroKnobSourceCard.h"
#include "ui/modulation/MidiSourceCard.h"
#include "ui/modulation/MiniNotationSourceCard.h"
#include "ui/modulation/OscSourceCard.h"
#include "ui/modulation/RandomSourceCard.h"
#include "ui/modulation/StepSeqSourceCard.h"

#include <algorithm>
#include <map>

namespace zarpo
{
namespace
{
constexpr int outerMargin = 8, headerRowHeight = 28, addButtonWidth = 76, headerGap = 6;
// pillPitch runs from the top of one pill to the top of the next, so pills 44 high stand 4 apart.
constexpr int sectionLabelHeight = 22, cardGap = 6, pillHeight = 44, pillPitch = 48, sourceChangeGap = 4;
constexpr int showAllWidth = 90, showAllHeight = 18;

struct AddItem
{
    ModSource::Type type;
    const char* menuText;
    const char* sourceName;
};

// The order is fixed: addSourceOfType uses the number of the type as an index here, and
// showAddMenu numbers its items by position. An entry out of place would give a source the default
// name of another kind.
constexpr AddItem addItems[] = {
    { ModSource::Type::LFO, "LFO", "LFO" },
    { ModSource::Type::Envelope, "Envelope", "Envelope" },
    { ModSource::Type::StepSequencer, "Step Sequencer", "Step Seq" },
    { ModSource::Type::Random, "Random", "Random" },
    { ModSource::Type::EnvelopeFollower, "Envelope Follower", "Follow" },
    { ModSource::Type::AudioSidechain, "Audio Sidechain", "Side" },
    { ModSource::Type::MacroKnob, "Macro Knob", "Macro" },
    { ModSource::Type::Midi, "MIDI", "MIDI" },
    { ModSource::Type::MiniNotation, "Mini-Notation", "MiniNotation" },
    { ModSource::Type::Osc, "OSC", "OSC" },
    { ModSource::Type::Automation, "Automation", "Auto" },
};

// Null when the object is of another class or s is null.
template <typename Concrete>
Concrete* as (ModSource* s) { return dynamic_cast<Concrete*> (s); }
} // namespace

// The card constructors take the concrete source class, hence the cast before each of them. The
// numbers follow the order of addItems, so a new kind needs a case here, a row in that table and a
// case in addSourceOfType.
std::unique_ptr<SourceCardBase> makeSourceCard (ModSource* source, ModulationMatrix* matrix, const SourcePanelDeps& deps)
{
    if (source == nullptr)
        return {};
    // The kind number picks the class; a source whose object is not of that class gets no card.
    switch ((int) source->type)
    {
        case 0:  if (auto* s = as<LFOSource> (source)) return std::make_unique<LfoSourceCard> (s, matrix); break;
        case 1:  if (auto* s = as<EnvelopeSource> (source)) return std::make_unique<EnvelopeSourceCard> (s, matrix, deps); break;
        case 2:  if (auto* s = as<StepSequencerSource> (source)) return std::make_unique<StepSeqSourceCard> (s, matrix); break;
        case 3:  if (auto* s = as<RandomSource> (source)) return std::make_unique<RandomSourceCard> (s, matrix); break;
        case 4:  if (auto* s = as<EnvelopeFollowerSource> (source)) return std::make_unique<EnvelopeFollowerSourceCard> (s, matrix, deps); break;
        case 5:  if (auto* s = as<AudioSidechainSource> (source)) return std::make_unique<AudioSidechainSourceCard> (s, matrix, deps); break;
        case 6:  if (auto* s = as<MacroKnobSource> (source)) return std::make_unique<MacroKnobSourceCard> (s, matrix, deps); break;
        case 7:  if (auto* s = as<MidiSource> (source)) return std::make_unique<MidiSourceCard> (s, matrix, deps); break;
        case 8:  if (auto* s = as<MiniNotationSource> (source)) return std::make_unique<MiniNotationSourceCard> (s, matrix); break;
        case 9:  if (auto* s = as<OscSource> (source)) return std::make_unique<OscSourceCard> (s, matrix); break;
        case 10: if (auto* s = as<AutomationSource> (source)) return std::make_unique<AutomationSourceCardImpl> (s, matrix); break;
        default: break;
    }
    return {};
}

ModulationMatrixPanel::ModulationMatrixPanel (ModulationMatrix* matrixToEdit) : matrix (matrixToEdit)
{
    headerLabel.setText ("Modulation", juce::dontSendNotification);
    headerLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (headerLabel);
    addAndMakeVisible (addButton);
    addButton.onClick = [this] { showAddMenu(); };

    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false);
    content = std::make_unique<juce::Component>();
    // The false leaves ownership with the unique_ptr; the viewport must not delete content as
    // well.
    viewport.setViewedComponent (content.get(), false);
    // The true extends the watcher to nested children, so a release on a control inside a card or
    // pill is reported too.
    content->addMouseListener (&watcher, true);

    sourcesLabel.setText ("Sources", juce::dontSendNotification);
    routesLabel.setText ("Routes", juce::dontSendNotification);
    styleSectionLabels();
    content->addAndMakeVisible (sourcesLabel);
    content->addAndMakeVisible (routesLabel);
    // Added hidden; rebuildContent shows it while a route filter is set.
    content->addChildComponent (showAllButton);
    showAllButton.onClick = [this] { clearRouteFilter(); };

    // Comes last because it fills content and lays out the labels and button added above. These
    // first cards are made before a caller can fill sourceDeps; calling refresh() after setting it
    // makes them again with the providers.
    rebuildContent();
}

ModulationMatrixPanel::~ModulationMatrixPanel()
{
    // Cards and pills are children of content, so they go while it still exists.
    pills.clear();
    cards.clear();
    // The watcher is declared after content and is therefore destroyed before it; removing it here
    // leaves content no pointer to a dead listener.
    content->removeMouseListener (&watcher);
    viewport.setViewedComponent (nullptr, false);
}

void ModulationMatrixPanel::styleSectionLabels()
{
    for (auto* label : { &sourcesLabel, &routesLabel })
    {
        label->setFont (ZarpoLookAndFeel::getInterStatic (12.0f, ZarpoLookAndFeel::FontWeight::SemiBold));
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    }
}

void ModulationMatrixPanel::edited (bool structural)
{
    if (onEdited)
        onEdited (structural);
}

void ModulationMatrixPanel::ContentEditWatcher::mouseUp (const juce::MouseEvent&) { panel.edited (true); }

void ModulationMatrixPanel::setModulationMatrix (ModulationMatrix* newMatrix)
{
    // The old matrix's cards go before anything reads the new one.
    pills.clear();
    cards.clear();
    matrix = newMatrix;
    rebuildContent();
}

// Filters the pills only; all cards stay. A null id amounts to no filter.
void ModulationMatrixPanel::filterRoutesToSource (const juce::Uuid& sourceId)
{
    routeFilterSourceId = sourceId;
    rebuildContent();
}

void ModulationMatrixPanel::clearRouteFilter()
{
    routeFilterSourceId = juce::Uuid::null();
    rebuildContent();
}

// sourceId may refer to the id captured in the card's own callback, and rebuildContent destroys
// that card with its callbacks. The id is therefore read only before the rebuild.
void ModulationMatrixPanel::removeSourceById (const juce::Uuid& sourceId)
{
    matrix->removeSource (sourceId);
    // A filter left on the removed source would match no route of any other source and hide their
    // pills.
    if (routeFilterSourceId == sourceId)
        routeFilterSourceId = juce::Uuid::null();
    rebuildContent();
    edited (true);
}

void ModulationMatrixPanel::onSourceHoverChanged (const juce::Uuid& sourceId, bool hovered)
{
    hoveredSourceId = hovered ? sourceId : juce::Uuid::null();
    applyFocus();
}

void ModulationMatrixPanel::onRouteHoverChanged (const juce::Uuid& routeId, bool hovered)
{
    hoveredRouteId = hovered ? routeId : juce::Uuid::null();
    applyFocus();
}

// Deletes every card and pill and makes new ones, so pointers to them, such as those reached
// through getCards or getPills, do not survive a call. Sources for which makeSourceCard returns
// nothing are left out of the list, though their routes still get pills.
void ModulationMatrixPanel::rebuildContent()
{
    pills.clear();
    cards.clear();

    for (const auto& owned : matrix->getSourcesUnlocked())
    {
        auto card = makeSourceCard (owned.get(), matrix, sourceDeps);
        if (card == nullptr)
            continue;
        // The callbacks capture the id by value and not the source, so they hold no pointer that
        // could outlive it.
        const auto id = owned->id;
        card->onRemoveRequested = [this, id] { removeSourceById (id); };
        card->onShowRoutesRequested = [this, id] { filterRoutesToSource (id); };
        card->onHoverChanged = [this, id] (bool hovered) { onSourceHoverChanged (id, hovered); };
        card->onSourceEdited = [this] { rebuildContent(); };
        // The raw card pointer is harmless to keep here, since the callback is a member of that
        // same card and dies with it.
        card->onAddRouteRequested = [this, id, c = card.get()] { showTargetMenuForSource (id, c); };
        // An automation lane's edits, and those of the windows it opens, count as edits here.
        if (auto* automationCard = dynamic_cast<AutomationSourceCardImpl*> (card.get()))
            automationCard->lanePanel->onEdited = [safeThis = juce::Component::SafePointer<ModulationMatrixPanel> (this)]
            {
                // The safe pointer turns a late call from the lane into nothing once the panel is
                // gone.
                if (safeThis != nullptr)
                    safeThis->edited (true);
            };
        content->addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }

    for (const auto& route : matrix->getRoutesUnlocked())
    {
        if (! routeFilterSourceId.isNull() && route.sourceId != routeFilterSourceId)
            continue;
        auto pill = std::make_unique<RoutePillCard> (route.id, matrix);
        const auto id = route.id;
        pill->onRemoveRequested = [this, id]
        {
            matrix->removeRoute (id);
            rebuildContent();
            edited (true);
        };
        pill->onHoverChanged = [this, id] (bool hovered) { onRouteHoverChanged (id, hovered); };
        pill->onRouteEdited = [this]
        {
            // No rebuild here: the pill reporting the change stays alive, and only the dimming is
            // worked out again.
            applyFocus();
            edited (false);
        };
        content->addAndMakeVisible (*pill);
        pills.push_back (std::move (pill));
    }

    // Must precede layoutContent, which reads the button's visibility to decide how much width the
    // Routes label gets.
    showAllButton.setVisible (! routeFilterSourceId.isNull());
    layoutContent();
    applyFocus();
}

// Stacks everything from the top down and then sizes content to fit, which gives the viewport its
// scroll range. With one card 100 high, y goes from 26 to 132, the Routes label sits at 140, the
// first pill at 166, and content with that single pill is 222 high.
void ModulationMatrixPanel::layoutContent()
{
    const int w = viewport.getMaximumVisibleWidth();
    sourcesLabel.setBounds (0, 0, w, sectionLabelHeight);

    int y = 26;
    for (auto& card : cards)
    {
        const int h = card->getDesiredHeight();
        card->setBounds (0, y, w, h);
        y += h + cardGap;
    }

    int routesWidth = w;
    if (showAllButton.isVisible())
    {
        // At a width of 300 the button takes 90 from x = 210 and the label keeps 206, a gap of 4.
        // In a panel narrower than 90 the button takes all the width and the label gets none.
        const int bw = juce::jmin (w, showAllWidth);
        showAllButton.setBounds (w - bw, y + 10, bw, showAllHeight);
        routesWidth = juce::jmax (0, w - bw - 4);
    }
    routesLabel.setBounds (0, y + 8, routesWidth, sectionLabelHeight);

    int p = y + 34;
    juce::Uuid previous = juce::Uuid::null();
    for (auto& pill : pills)
    {
        const auto* route = matrix->getRoute (pill->routeId);
        const auto sourceId = route != nullptr ? route->sourceId : juce::Uuid::null();
        // The extra gap separates neighbouring pills of different sources. It relies on the order
        // of the matrix's routes; nothing is sorted here, so routes of one source that are not
        // adjacent form separate groups. The first pill gets no gap because previous is still
        // null.
        if (sourceId != previous && ! previous.isNull())
            p += sourceChangeGap;
        previous = sourceId;
        pill->setBounds (0, p, w, pillHeight);
        p += pillPitch;
    }
    content->setSize (w, p + 8);
}

// A hovered card wins over a hovered pill; a pill counts as hovering over the source of its route.
// With no focus nothing is dimmed. Otherwise the focused source's card and its pills stay bright,
// and a pill whose route can't be found is dimmed.
void ModulationMatrixPanel::applyFocus()
{
    auto focus = hoveredSourceId;
    if (focus.isNull() && ! hoveredRouteId.isNull())
        if (const auto* route = matrix->getRoute (hoveredRouteId))
            focus = route->sourceId;

    for (auto& card : cards)
        card->setDimmed (! focus.isNull() && card->getSourceId() != focus);
    for (auto& pill : pills)
    {
        const auto* route = matrix->getRoute (pill->routeId);
        pill->setDimmed (! focus.isNull() && (route == nullptr || route->sourceId != focus));
    }
}

void ModulationMatrixPanel::showAddMenu()
{
    juce::PopupMenu menu;
    // Ids start at 1 because a popup menu returns 0 when it is dismissed. Item 3 thus leads to
    // addItems[2], the step sequencer.
    int id = 1;
    for (const auto& item : addItems)
        menu.addItem (id++, item.menuText);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&addButton),
                             [safe = juce::Component::SafePointer<ModulationMatrixPanel> (this)] (int result)
    {
        // The choice arrives through a callback, by which time the panel may be deleted; the safe
        // pointer is then null.
        if (auto* panel = safe.getComponent(); panel != nullptr && result >= 1 && result <= (int) std::size (addItems))
            panel->addSourceOfType (addItems[result - 1].type);
    });
}

void ModulationMatrixPanel::addSourceOfType (ModSource::Type type)
{
    const int index = (int) type;
    // Guards the table lookup below; a type outside the table adds nothing and reports no edit.
    if (index < 0 || index >= (int) std::size (addItems))
        return;
    const juce::String name (addItems[index].sourceName);
    switch (type)
    {
        case ModSource::Type::LFO:              matrix->addLFO (name); break;
        case ModSource::Type::Envelope:         matrix->addEnvelope (name); break;
        case ModSource::Type::StepSequencer:    matrix->addStepSequencer (name, 8); break;
        case ModSource::Type::Random:           matrix->addRandom (name); break;
        case ModSource::Type::EnvelopeFollower: matrix->addEnvelopeFollower (name); break;
        case ModSource::Type::AudioSidechain:   matrix->addAudioSidechain (name); break;
        case ModSource::Type::MacroKnob:        matrix->addMacroKnob (name); break;
        case ModSource::Type::Midi:             matrix->addMidi (name); break;
        case ModSource::Type::MiniNotation:     matrix->addMiniNotation (name); break;
        case ModSource::Type::Osc:              matrix->addOsc (name); break;
        case ModSource::Type::Automation:       matrix->addAutomation (name); break;
    }
    rebuildContent();
    edited (true);
}

// Offers the matrix's targets in groups and adds a route from the source to the chosen one. The
// menu knows only numbers, so ids records the target of each item in the order the numbers are
// given out.
void ModulationMatrixPanel::showTargetMenuForSource (const juce::Uuid& sourceId, juce::Component* menuTarget)
{
    std::map<juce::String, std::vector<Entry>> groups; // juce::String orders by code point
    for (const auto& [targetId, target] : matrix->getTargetsUnlocked())
    {
        const auto& name = target->getDisplayName();
        // Only the first colon splits: "Osc:Mix:Dry" goes to group "Osc" as "Mix:Dry". A name
        // without a colon goes whole into "Other", which is sorted among the groups like any
        // other.
        const int colon = name.indexOfChar (':');
        if (colon < 0)
            groups["Other"].push_back ({ targetId, name });
        else
            groups[name.substring (0, colon)].push_back ({ targetId, name.substring (colon + 1) });
    }

    auto options = juce::PopupMenu::Options().withTargetComponent (menuTarget);
    juce::PopupMenu menu;
    if (groups.empty())
    {
        // A disabled item tells the user why there is nothing to choose; it can't be picked, so
        // the callback is empty.
        menu.addItem (1, "(no parameters available)", false);
        PopupMenuLauncher::show (menu, options, [] (int) {});
        return;
    }

    std::vector<juce::String> ids;
    for (auto& [group, entries] : groups)
    {
        std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.label.compareIgnoreCase (b.label) < 0; });
        // A group of one becomes a plain item instead of a submenu. With Filter holding Cutoff and
        // Resonance, and Other holding Gain, the submenu gets ids 1 and 2 and "Other: Gain" gets
        // 3, which is ids[2].
        if (entries.size() == 1)
        {
            ids.push_back (entries.front().targetId);
            menu.addItem ((int) ids.size(), group + ": " + entries.front().label);
            continue;
        }
        juce::PopupMenu sub;
        for (const auto& entry : entries)
        {
            // The id is pushed before the item is added, so the new size is the item's number and
            // numbering runs on across submenus.
            ids.push_back (entry.targetId);
            sub.addItem ((int) ids.size(), entry.label);
        }
        menu.addSubMenu (group, sub);
    }

    PopupMenuLauncher::show (menu, options,
                             [safe = juce::Component::SafePointer<ModulationMatrixPanel> (this), sourceId, ids = std::move (ids)] (int result)
    {
        auto* panel = safe.getComponent();
        // Result 0 means the menu was dismissed.
        if (panel == nullptr || result < 1 || result > (int) ids.size())
            return;
        panel->matrix->addRoute (sourceId, ids[(size_t) result - 1], 1.0f);
        panel->rebuildContent();
        panel->edited (true);
    });
}

void ModulationMatrixPanel::reconnectMacroCCBindings()
{
    // Both the provider and the manager it returns may be absent; then there is nothing to
    // reconnect.
    auto* manager = sourceDeps.getMidiCCBindingManager ? sourceDeps.getMidiCCBindingManager() : nullptr;
    if (manager == nullptr)
        return;
    // Taken by reference because the callback is written into the binding; a copy would lose it.
    for (auto& binding : manager->getBindings())
    {
        if (binding.targetType != "macro_knob")
            continue;
        const juce::Uuid id (binding.targetId);
        // Bindings whose id leads to no source, or to one of another kind, keep the callback they
        // have.
        if (dynamic_cast<MacroKnobSource*> (matrix->getSource (id)) != nullptr)
            binding.callback = MacroKnobSourceCard::makeValueCallback (matrix, id);
    }
}

void ModulationMatrixPanel::lookAndFeelChanged()
{
    // The labels were given their font and colour explicitly, so they keep the old ones until
    // these are set again. The background is fetched on each paint and needs only the repaint.
    styleSectionLabels();
    repaint();
}

void ModulationMatrixPanel::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getModMatrixBackground());
}

// At 240 by 300 the margin leaves 224 by 284. The header takes 28 of that height, with 76 for the
// button, 6 for the gap and 142 for the label, and the viewport gets 224 by 248.
void ModulationMatrixPanel::resized()
{
    auto area = getLocalBounds().reduced (outerMargin);
    auto header = area.removeFromTop (juce::jmin (area.getHeight(), headerRowHeight));
    addButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), addButtonWidth)));
    header.removeFromRight (juce::jmin (header.getWidth(), headerGap));
    headerLabel.setBounds (header);
    area.removeFromTop (juce::jmin (area.getHeight(), 8));
    viewport.setBounds (area);
    // Has to follow the viewport's new bounds, since the content width is taken from the viewport.
    layoutContent();
}
} // namespace zarpo
