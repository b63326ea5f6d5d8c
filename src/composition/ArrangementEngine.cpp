/*
 * Writes a complete song into the open project from one of the built-in templates. generate
 * stretches the template's sections towards the wanted length, gives each distinct section role a
 * scene with its own part states and levels, lists the sections, adds transitions and reports the
 * result as text. The inventory from the analysis and a single random generator run through all
 * the steps, so their order shapes the outcome. Scenes are made by setting up the live nodes and
 * capturing them, which is why the levels are saved beforehand and put back at the end.
 */
#include "composition/ArrangementEngine.h"

#include "composition/ContentCreator.h"
#include "composition/ElementManager.h"
#include "composition/GeneratedStates.h"
#include "composition/Generator.h"
#include "composition/PluginNode.h"
#include "composition/ProjectAnalyzer.h"
#include "composition/SceneSlotPlan.h"
#include "composition/SongArrangement.h"
#include "composition/SongProjectView.h"
#include "composition/TransitionBuilder.h"
#include "composition/VariationEngine.h"
#include "core/PolyrhythmClock.h"
#include "core/SceneManager.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"

#include <algorithm>
#include <random>

namespace zarpo
{
namespace
{
using R = SectionRole;

ArrangementTemplatePart part (SectionRole role, int minBars, int maxBars, float energy, float variation)
{
    return { role, minBars, maxBars, energy, variation };
}

/** The curves an earlier generation wrote go, with their routes; the user's own stay. */
void removeGeneratedAutomation (ModulationMatrix& matrix)
{
    // The ids are collected first, since removing a source inside the loop would change the list
    // being walked.
    std::vector<juce::Uuid> generated;
    for (const auto& source : matrix.getSourcesUnlocked())
        if (const auto* curve = dynamic_cast<const AutomationSource*> (source.get()); curve != nullptr && curve->songGenerated)
            generated.push_back (curve->id);
    for (const auto& id : generated)
        matrix.removeSource (id);
}

/** The state the element's part plays in the scene of role i. */
int stateForRole (const ClassifiedElement& element, size_t i)
{
    // The callers check that sourceNode is set before they come here.
    const int last = element.sourceNode->getNumStates() - 1;
    if (i < element.roleStates.size())
        return std::clamp (element.roleStates[i], 0, last);
    // Roles beyond the listed states take the state of their own index, and the last one once
    // those run out: with four states, role 6 plays state 3.
    return std::min ((int) i, last);
}

// Gives the beats of crossfade into the section at index. In "EDM Build-Drop" they are 0, 4, 0, 6,
// 4, 0 and 8.
double crossfadeBeatsFor (const std::vector<ArrangementTemplatePart>& parts, size_t index)
{
    const auto role = parts[index].role;
    // A drop lands on the beat its build-up led to.
    if (index == 0 || (role == R::Drop && parts[index - 1].role == R::Buildup))
        return 0.0;
    switch (role)
    {
        case R::Chorus:
        case R::Drop:       return 2.0;
        case R::Breakdown:
        case R::Break:      return 6.0;
        case R::Outro:      return 8.0;
        default:            return 4.0;
    }
}

juce::String rootName (int root)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // An index outside 0 to 11 gives an empty name.
    return juce::isPositiveAndBelow (root, 12) ? juce::String (names[root]) : juce::String();
}

juce::String summaryOf (const ArrangementTemplate& chosen, const std::vector<ArrangementTemplatePart>& parts,
                        size_t roleCount, int sceneCount, int created, const ProjectInventory& inventory,
                        SongProjectView& project)
{
    juce::String text;
    text << "Generated \"" << chosen.name << "\" arrangement:\n";
    text << (int) parts.size() << " sections, " << (int) roleCount << " unique roles\n";
    text << sceneCount << " scenes captured\n";
    if (created > 0)
        text << created << " elements auto-created (bass/pad)\n";
    text << "\nElements:\n";
    for (const auto& element : inventory.elements)
    {
        text << "  " << ProjectAnalyzer::getRoleName (element.role) << ": ";
        if (element.sourceNode != nullptr)
            text << element.sourceNode->name;
        if (element.instrument != nullptr)
            text << " -> " << element.instrument->name;
        text << "\n";
    }

    const auto& song = project.getSongArrangement();
    // Fractions of a second are dropped, and the padding below makes 125 seconds read 2:05.
    const int seconds = (int) song.getTotalDurationSeconds (project.getTempo(), project.getClock().getBeatsPerBar());
    text << "\n" << song.getTotalBars() << " bars total (" << seconds / 60 << ":"
         << juce::String (seconds % 60).paddedLeft ('0', 2) << ")\n";
    text << "Key: " << inventory.scaleName << " " << rootName (inventory.rootNote) << "\n";
    return text;
}
} // namespace

// Returns text for success and failure alike. A bad template is turned down before anything is
// touched, but when no parts are found the transport has already been stopped and the earlier
// generated states are gone.
juce::String ArrangementEngine::generate (SongProjectView& project, const ArrangementConfig& config)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto templates = getBuiltInTemplates();
    if (config.templateIndex < 0 || config.templateIndex >= (int) templates.size())
        return "Invalid template index.";
    const auto chosen = templates[(size_t) config.templateIndex];
    if (chosen.parts.empty())
        return "Template has no parts.";

    // With Link start/stop sync this only asks the session to stop: the clock may run on.
    project.stop();

    // Every random choice below draws from this one generator in turn, so adding, dropping or
    // moving a draw changes the song that a given seed produces.
    random::Generator rng (config.seed != 0 ? config.seed : (std::uint64_t) std::random_device {}());

    {
        // The last run's states go before anything reads the parts (a scene left in place holds
        // its own copy); this run writes its own. Only Pattern and Rhythm nodes have any.
        const juce::ScopedLock sl (project.getClock().getLock());
        GeneratedStates::removeAll (project);
    }

    auto inventory = ProjectAnalyzer::analyze (project);
    if (inventory.elements.empty())
        return "No Pattern or Rhythm nodes found.";

    auto& matrix = project.getModulationMatrix();
    // Comes after the check for elements, so a run that gives up there leaves the earlier curves
    // in place.
    removeGeneratedAutomation (matrix);

    // The overrides are applied before any content is made, so that new parts and variations
    // follow the chosen key.
    if (config.scaleName.isNotEmpty())
        inventory.scaleName = config.scaleName;
    // 0 is a valid root, C; the default -1 keeps the detected one.
    if (juce::isPositiveAndBelow (config.rootNote, 12))
        inventory.rootNote = config.rootNote;

    // Runs before the generators and output levels are gathered, so these are read from the
    // project as it stands afterwards.
    const int created = config.autoCreateMissing ? ContentCreator::createMissingElements (project, inventory, rng) : 0;

    auto& clock = project.getClock();
    // A copy, because scaling writes the final section lengths into minBars.
    auto parts = chosen.parts;
    scaleToDuration (parts, config.targetDurationMin, project.getTempo(), clock.getBeatsPerBar());
    // The position in this list ties things together from here on: it selects the scene slot and
    // the state each element plays.
    const auto roles = getUniqueSectionRoles (parts);

    std::vector<Generator*> generators;
    for (const auto& node : project.getNodes())
        if (node->getType() == CompositionNode::Type::Generator)
            generators.push_back (static_cast<Generator*> (node.get()));

    auto& scenes = project.getSceneManager();
    const auto sceneOfRole = SceneSlotPlan::slotsForRoles (scenes, roles.size(), config.keepUserScenes);
    // Has to precede the scene loop, which picks an element's state for each role and captures it.
    VariationEngine::createVariations (inventory, roles, generators, inventory.rootNote, inventory.scaleName, rng,
                                       config.variationIntensity);

    const auto& elements = inventory.elements;
    // Read before the loop below changes any level, so each role's gain is worked out from the
    // original level and not from the previous role's. An element without an output gets a 0 that
    // keeps the indices aligned.
    std::vector<float> baseGainDb;
    for (const auto& element : elements)
        baseGainDb.push_back (element.outputNode != nullptr ? element.outputNode->gainDb : 0.0f);

    auto& song = project.getSongArrangement();
    std::vector<int> capturedSlots;
    {
        const juce::ScopedLock sl (clock.getLock());
        for (size_t i = 0; i < roles.size(); ++i)
        {
            const int slot = sceneOfRole[i];
            // A negative slot means the role has no scene. Its sections are still added, with that
            // negative index as their scene.
            if (slot < 0)
                continue;
            const auto plan = ElementManager::getPlanForSection (roles[i]);
            for (size_t e = 0; e < elements.size(); ++e)
            {
                const auto& element = elements[e];
                if (element.sourceNode != nullptr)
                    element.sourceNode->setActiveState (stateForRole (element, i));
                // In inventory order: of two elements sharing an output, the later one's level stands.
                if (element.outputNode != nullptr)
                    element.outputNode->setGainDb (ElementManager::gainScaleToDb (plan.gains.at (element.role), baseGainDb[e]));
            }
            // Captures the nodes as they were just set, so both loops over states and levels have
            // to be finished by now.
            project.captureSceneOfProject (slot);
            scenes.renameScene (slot, ElementManager::getSectionRoleName (roles[i]));
            scenes.markSongGenerated (slot);
            // Remembered for the second capture, after the transitions exist.
            capturedSlots.push_back (slot);
        }

        song.clearSections();
        for (size_t k = 0; k < parts.size(); ++k)
        {
            const auto& p = parts[k];
            // The search succeeds for each part, because roles was built from these same parts. In
            // "Pop Verse-Chorus" both verses find index 1 and so share one scene.
            const auto roleIndex = (size_t) (std::find (roles.begin(), roles.end(), p.role) - roles.begin());
            SongSection section;
            section.name = ElementManager::getSectionRoleName (p.role);
            // By now minBars is the stretched length, no longer the template's minimum.
            section.lengthBars = p.minBars;
            section.sceneIndex = sceneOfRole[roleIndex];
            section.crossfadeBeats = crossfadeBeatsFor (parts, k);
            // Takes one draw per section, so the number of sections also shifts what the
            // transitions draw afterwards.
            section.randomSeed = rng();
            section.energy = p.energy;
            section.roleId = (int) p.role;
            song.addSection (section);
        }
        // Switched on only once the sections are in place, and the transport is updated last so
        // that it works from the finished list.
        song.setSongMode (true);
        project.updateArrangementTransport();
    }

    // Called between the two locked stretches, with the clock's lock not held by this method.
    TransitionBuilder::addTransitions (project, inventory, parts, rng);

    {
        const juce::ScopedLock sl (clock.getLock());
        // A scene recall replaces the whole matrix; without this the first section's recall would
        // throw away the fades and sweeps just written.
        for (const int slot : capturedSlots)
            project.captureModulationOfProject (slot);

        // Leaves the live project on the first role's states with its original levels, undoing the
        // last role's mix. Elements sharing an output saved the same level, so their order does
        // not matter here.
        for (size_t e = 0; e < elements.size(); ++e)
        {
            if (elements[e].sourceNode != nullptr)
                elements[e].sourceNode->setActiveState (stateForRole (elements[e], 0));
            if (elements[e].outputNode != nullptr)
                elements[e].outputNode->setGainDb (baseGainDb[e]);
        }
    }

    // Fewer scenes than roles are reported when some roles got no slot.
    return summaryOf (chosen, parts, roles.size(), (int) capturedSlots.size(), created, inventory, project);
}

// The position in this list is what templateIndex refers to, so reordering entries changes which
// template a stored index means. The numbers of a part are minimum bars, maximum bars, energy and
// variation. Repeated roles share a scene, yet each section keeps its own energy: the two
// build-ups of "EDM Build-Drop" have 0.6 and 0.7.
std::vector<ArrangementTemplate> ArrangementEngine::getBuiltInTemplates()
{
    return {
        { "Pop Verse-Chorus",
          { part (R::Intro, 4, 8, 0.3f, 0.3f), part (R::Verse, 8, 16, 0.5f, 0.1f), part (R::PreChorus, 4, 4, 0.65f, 0.4f),
            part (R::Chorus, 8, 16, 0.9f, 0.6f), part (R::Verse, 8, 16, 0.5f, 0.1f), part (R::PreChorus, 4, 4, 0.65f, 0.4f),
            part (R::Chorus, 8, 16, 0.9f, 0.6f), part (R::Bridge, 4, 8, 0.6f, 0.8f), part (R::Chorus, 8, 16, 0.9f, 0.6f),
            part (R::Outro, 4, 8, 0.2f, 0.4f) } },
        { "EDM Build-Drop",
          { part (R::Intro, 8, 16, 0.3f, 0.2f), part (R::Buildup, 8, 16, 0.6f, 0.5f), part (R::Drop, 16, 32, 1.0f, 0.7f),
            part (R::Breakdown, 4, 8, 0.3f, 0.4f), part (R::Buildup, 8, 16, 0.7f, 0.5f), part (R::Drop, 16, 32, 1.0f, 0.7f),
            part (R::Outro, 4, 8, 0.2f, 0.3f) } },
        { "Progressive",
          { part (R::A, 16, 32, 0.4f, 0.1f), part (R::B, 16, 32, 0.6f, 0.5f), part (R::C, 16, 32, 0.9f, 0.8f),
            part (R::B, 16, 32, 0.6f, 0.5f), part (R::A, 16, 32, 0.4f, 0.3f) } },
        { "AABA",
          { part (R::A, 8, 16, 0.6f, 0.1f), part (R::A, 8, 16, 0.6f, 0.1f), part (R::B, 8, 16, 0.7f, 0.6f),
            part (R::A, 8, 16, 0.6f, 0.1f) } },
        { "Through-Composed",
          { part (R::A, 8, 16, 0.4f, 0.0f), part (R::B, 8, 16, 0.5f, 0.4f), part (R::C, 8, 16, 0.7f, 0.6f),
            part (R::D, 8, 16, 0.8f, 0.8f), part (R::E, 8, 16, 0.6f, 1.0f) } },
        { "Rondo",
          { part (R::A, 8, 16, 0.6f, 0.1f), part (R::B, 8, 16, 0.7f, 0.5f), part (R::A, 8, 16, 0.6f, 0.1f),
            part (R::C, 8, 16, 0.8f, 0.7f), part (R::A, 8, 16, 0.6f, 0.1f) } },
        { "Minimal Techno",
          { part (R::Intro, 4, 8, 0.2f, 0.2f), part (R::Loop, 16, 32, 0.6f, 0.1f), part (R::Variation, 8, 16, 0.7f, 0.5f),
            part (R::Loop, 8, 16, 0.6f, 0.1f), part (R::Breakdown, 4, 8, 0.3f, 0.4f), part (R::Buildup, 4, 8, 0.7f, 0.5f),
            part (R::Loop, 16, 32, 0.6f, 0.1f), part (R::Outro, 4, 8, 0.2f, 0.3f) } },
        { "Ambient",
          { part (R::Intro, 8, 16, 0.15f, 0.2f), part (R::A, 16, 32, 0.3f, 0.3f), part (R::B, 16, 32, 0.45f, 0.5f),
            part (R::A, 16, 32, 0.3f, 0.3f), part (R::Outro, 8, 16, 0.1f, 0.4f) } },
        { "Hip-Hop",
          { part (R::Intro, 4, 8, 0.3f, 0.2f), part (R::Verse, 8, 16, 0.6f, 0.1f), part (R::Chorus, 4, 8, 0.8f, 0.5f),
            part (R::Verse, 8, 16, 0.6f, 0.2f), part (R::Chorus, 4, 8, 0.8f, 0.5f), part (R::Bridge, 4, 8, 0.5f, 0.7f),
            part (R::Chorus, 4, 8, 0.8f, 0.5f), part (R::Outro, 4, 8, 0.2f, 0.3f) } },
        { "Drum & Bass",
          { part (R::Intro, 8, 16, 0.3f, 0.2f), part (R::Buildup, 4, 8, 0.6f, 0.4f), part (R::Drop, 16, 32, 1.0f, 0.6f),
            part (R::Breakdown, 8, 16, 0.3f, 0.5f), part (R::Buildup, 4, 8, 0.7f, 0.4f), part (R::Drop, 16, 32, 1.0f, 0.7f),
            part (R::Outro, 4, 8, 0.2f, 0.3f) } },
    };
}

// Keeps the list's order, so a name's position can serve as templateIndex.
juce::StringArray ArrangementEngine::getTemplateNames()
{
    juce::StringArray names;
    for (const auto& t : getBuiltInTemplates())
        names.add (t.name);
    return names;
}

// Lengthens parts from their minimum towards their maximum by sharing out the extra bars in
// proportion to each part's room. Take "EDM Build-Drop" at 120 BPM in 4/4 with a target of 3
// minutes: 64 bars last 128 seconds, so 26 bars are wanted. Rounded-down shares give 23, the first
// three parts get one more each, and the result is 90 bars, exactly 180 seconds.
void ArrangementEngine::scaleToDuration (std::vector<ArrangementTemplatePart>& parts, float targetMinutes,
                                         double tempoBpm, int beatsPerBar)
{
    // Written as a negation so that a tempo that is not a number is caught as well.
    if (parts.empty() || ! (tempoBpm > 0.0) || beatsPerBar < 1)
        return;

    const double targetSeconds = (double) targetMinutes * 60.0;
    const double secondsPerBar = beatsPerBar * (60.0 / tempoBpm);

    long long minBars = 0, slack = 0;
    for (const auto& p : parts)
    {
        minBars += p.minBars;
        slack += p.maxBars - p.minBars;
    }

    const double minSeconds = (double) minBars * secondsPerBar;
    // A template already as long as the target stays at its minimums; nothing is shortened.
    // Without slack there is nothing to share, and the division below would have a zero divisor.
    if (! (minSeconds < targetSeconds) || slack <= 0)
        return;

    // Bounded only so that an absurd target converts to an integer at all; far below that bound
    // every part already reaches its maximum.
    const double wanted = (targetSeconds - minSeconds) / secondsPerBar;
    const auto extra = (long long) std::clamp (wanted, 0.0, 1.0e18);

    long long given = 0;
    for (auto& p : parts)
    {
        const int room = p.maxBars - p.minBars;
        if (room <= 0)
            continue;
        // Truncated, so the shares do not round up past the wanted total.
        const auto share = (long long) ((float) room / (float) slack * (float) extra);
        // Limited to the part's room before the conversion, so a huge share still fits an int.
        const int grow = (int) std::min ((long long) room, share);
        p.minBars += grow;
        given += grow;
    }

    // What rounding down left over. If the target asks for more than the whole slack, the rest
    // remains here and the song ends up shorter than wanted.
    auto missing = extra - given;
    for (auto& p : parts)
    {
        if (missing <= 0)
            break;
        // Earlier parts are served first, one bar each, and full ones are passed over.
        if (p.minBars < p.maxBars)
        {
            ++p.minBars;
            --missing;
        }
    }
}

// Keeps the order of first appearance, so index 0 is the opening section's role, which generate
// relies on when it resets the states. "Rondo", with A, B, A, C, A, gives A, B, C.
std::vector<SectionRole> ArrangementEngine::getUniqueSectionRoles (const std::vector<ArrangementTemplatePart>& parts)
{
    std::vector<SectionRole> roles;
    for (const auto& p : parts)
        if (std::find (roles.begin(), roles.end(), p.role) == roles.end())
            roles.push_back (p.role);
    return roles;
}
} // namespace zarpo
