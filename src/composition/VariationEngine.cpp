/*
 * Assigns a state to each section role for the inventory's patterns and rhythms. createVariations
 * visits the elements; the user's own states serve the first roles, and new states are added for
 * the rest. A Generator, when there is one, makes the new states, and mutateForSection makes those
 * still wanted by altering the base state's notes. statesForRoles then marks the added states and
 * returns one state index per role, which lands in the element's roleStates. One random generator
 * is shared throughout, so the order of elements and roles affects the draws.
 */
#include "composition/VariationEngine.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/Scale.h"
#include "composition/ScaleLibrary.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarpo
{
namespace
{
struct SectionTableRow { float energy, variation; };

// Indexed by the numeric value of SectionRole, so the rows must stay in the enum's order; a role
// added in the middle needs its row at the same place.
constexpr std::array<SectionTableRow, 17> sectionTable { {
    { 0.3f, 0.3f },     // Intro
    { 0.5f, 0.1f },     // Verse
    { 0.65f, 0.4f },    // PreChorus
    { 0.9f, 0.6f },     // Chorus
    { 0.6f, 0.8f },     // Bridge
    { 0.25f, 0.5f },    // Breakdown
    { 0.7f, 0.5f },     // Buildup
    { 1.0f, 0.7f },     // Drop
    { 0.2f, 0.4f },     // Outro
    { 0.5f, 0.1f },     // A
    { 0.65f, 0.5f },    // B
    { 0.85f, 0.7f },    // C
    { 0.7f, 0.8f },     // D
    { 0.5f, 0.9f },     // E
    { 0.6f, 0.1f },     // Loop
    { 0.7f, 0.5f },     // Variation
    { 0.25f, 0.4f },    // Break
} };

float clampIntensity (float intensity) noexcept
{
    // NaN and infinities become 1, since std::clamp would let NaN through; -3 becomes 0 and 5
    // becomes 2.
    return std::isfinite (intensity) ? std::clamp (intensity, 0.0f, 2.0f) : 1.0f;
}

/** The states the user made, not a song generation, in order. */
template <typename Node>
std::vector<int> ownStatesOf (const Node& node)
{
    std::vector<int> own;
    for (int s = 0; s < node.getNumStates(); ++s)
        if (! node.states[(size_t) s].songGenerated)
            own.push_back (s);
    return own;
}

/** The state the variations start from: the active one when the user made it, else the user's first. */
template <typename Node>
int baseStateOf (const Node& node, const std::vector<int>& own)
{
    const int active = node.getActiveStateIndex();
    if (own.empty() || std::find (own.begin(), own.end(), active) != own.end())
        return active;
    return own.front();
}

/** The user's states serve the first roles, in order; the states added from firstAdded serve the
    rest, and the last state any role beyond sixteen states. Marks the added states. */
template <typename Node>
std::vector<int> statesForRoles (Node& node, const std::vector<int>& own, int firstAdded, size_t numRoles)
{
    for (int s = firstAdded; s < node.getNumStates(); ++s)
        node.states[(size_t) s].songGenerated = true;

    // With own states 0 and 1, firstAdded 2 and four roles, two added states give 0, 1, 2, 3; if
    // just one could be added, the result is 0, 1, 2, 2.
    std::vector<int> result;
    int next = firstAdded;
    for (size_t k = 0; k < numRoles; ++k)
    {
        if (k < own.size())
            result.push_back (own[k]);
        else if (next < node.getNumStates())
            result.push_back (next++);
        else
            result.push_back (node.getNumStates() - 1);
    }
    return result;
}

/** A seed from the song's generator for a Generator node's variations; never 0, which would
    leave the node's own seed in charge. */
std::uint64_t songSeed (random::Generator& rng)
{
    const auto seed = (std::uint64_t) rng();
    return seed != 0 ? seed : 1;
}

/** One treatment's pass over a part's notes, drawing from the shared generator. */
struct Mutation
{
    // References to mutateForSection's locals and arguments: the treatments edit its result in
    // place, and a Mutation must not outlive that call.
    std::vector<Note>& notes;
    const Scale& scale;
    int root;
    bool drums;
    random::Generator& rng;
    float amount;       // 1 the treatments as they stand, 0 none of them, 2 twice as strong

    float u() { return random::unitFloat (rng); }

    float chance (float p) const { return std::clamp (p * amount, 0.0f, 1.0f); }
    // Scales the distance from 1, not the factor itself: 0.6 becomes 0.8 at amount 0.5 and 0.2 at
    // amount 2. The floor matters for 0.4 at amount 2, which would be -0.2.
    float factor (float f) const { return std::max (0.0f, 1.0f + (f - 1.0f) * amount); }
    /** Whether the steps that move pitches by a fixed interval take part. */
    bool moves() const { return amount >= 0.5f; }

    /** The velocities times the factor scaled by the amount; a weaker treatment keeps closer to
        the full range. */
    void scaleVelocities (float f, float lowest, float highest)
    {
        // Capped at 1 because a larger reach could cross the bounds, and std::clamp needs low <=
        // high: 0.05 and 0.5 at a reach of 2 would give 0.1 and 0. At amount 0.5, bounds of 0.05
        // and 0.7 widen to 0.025 and 0.85.
        const float reach = std::min (amount, 1.0f);
        const float low = lowest * reach, high = 1.0f - (1.0f - highest) * reach;
        const float scaled = factor (f);
        for (auto& n : notes)
            n.velocity = std::clamp (n.velocity * scaled, low, high);
    }

    /** Removes each note, in order, for which dropNote (note, fresh u) holds. */
    template <typename Rule>
    void dropWhere (Rule dropNote)
    {
        // One draw is spent on each note, kept or not, and the kept notes stay in order. Moving
        // kept into notes gives up the capacity mutateForSection reserved; the treatments that
        // append copies don't call this.
        std::vector<Note> kept;
        kept.reserve (notes.size());
        for (const auto& n : notes)
            if (! dropNote (n, u()))
                kept.push_back (n);
        notes = std::move (kept);
    }

    void dropWithProbability (float p)
    {
        const float q = chance (p);
        dropWhere ([q] (const Note&, float draw) { return draw < q; });
    }

    /** Visits the notes present before the call; the visit may append copies, which are not visited. */
    template <typename Visit>
    void forEachEarlierNote (Visit visit)
    {
        // The count is fixed first, and the visit gets an index rather than a reference, because
        // push_back may move the notes.
        const auto count = notes.size();
        for (size_t i = 0; i < count; ++i)
            visit (i);
    }

    void intro()
    {
        // p lies between 0.4 and 0.6. With p = 0.5 at amount 1, degrees 0 and 4 are dropped 15% of
        // the time and the others half the time. Drum hits take the same test with their lane note
        // as pitch.
        const float p = 0.4f + 0.2f * u();
        dropWhere ([&] (const Note& n, float draw)
        {
            const int degree = scale.getScaleDegree (n.pitch, root);
            // The root and the fifth step carry the key; they thin out less.
            return (degree == 0 || degree == 4) ? draw < chance (0.3f * p) : draw < chance (p);
        });
        scaleVelocities (0.6f, 0.05f, 0.7f);
    }

    void verse()
    {
        for (auto& n : notes)
        {
            // The second draw is made only when the first passes, so the number of draws varies
            // with the outcome. At amount 1 the velocity moves by up to 0.075, and the timing
            // offset is replaced by one of up to 0.025 either way.
            if (u() < chance (0.3f))
                n.velocity = std::clamp (n.velocity + (u() - 0.5f) * 0.15f * amount, 0.1f, 1.0f);
            if (u() < chance (0.2f))
                n.timingOffset = (u() - 0.5f) * 0.05f * amount;
        }
    }

    void preChorus()
    {
        scaleVelocities (1.15f, 0.1f, 1.0f);
        forEachEarlierNote ([&] (size_t i)
        {
            if (u() >= chance (0.15f))
                return;
            Note copy = notes[i];
            copy.start += 0.25;
            copy.velocity *= 0.75f;
            if (! drums)
            {
                // The cast truncates towards zero: u = 0.9 gives 1.6 and a step of 1, u = 0.3
                // gives -0.8 and no step. Snapping to the scale can still move the result.
                const int step = (int) ((u() - 0.5f) * 4.0f);
                copy.pitch = scale.quantizePitch (copy.pitch + step, root);
            }
            notes.push_back (copy);
        });
    }

    void chorus (ElementRole element)
    {
        scaleVelocities (1.2f, 0.5f, 1.0f);
        if ((element == ElementRole::Melody || element == ElementRole::Lead) && moves())
        {
            for (auto& n : notes)
                n.pitch = std::clamp (n.pitch + 12, 0, 127);
        }
        else if (element == ElementRole::Bass)
        {
            forEachEarlierNote ([&] (size_t i)
            {
                // The draw comes before the pitch test, so it is spent on each note whatever its
                // pitch. Pitch 36 can get a softer copy at 24; notes at 23 or lower get none.
                if (u() < chance (0.3f) && notes[i].pitch > 23)
                {
                    Note copy = notes[i];
                    copy.pitch -= 12;
                    copy.velocity *= 0.7f;
                    notes.push_back (copy);
                }
            });
        }
    }

    void bridge()
    {
        // Drawn once, so the whole part shifts by the same 5 or 7 semitones before snapping, and
        // drawn even when the shift is skipped, which keeps the later draws in place.
        const int interval = u() < 0.5f ? 5 : 7;
        if (! drums && moves())
            for (auto& n : notes)
                n.pitch = std::clamp (scale.quantizePitch (n.pitch + interval, root), 0, 127);
        scaleVelocities (0.85f, 0.1f, 0.9f);
        dropWithProbability (0.15f);
    }

    void breakdown()
    {
        dropWithProbability (0.7f);
        scaleVelocities (0.4f, 0.05f, 0.5f);
        // Notes shorter than 2 beats are lengthened to 2 at amount 1 and to at least 1 at amount
        // 0.5; drum hits keep their length.
        if (! drums)
            for (auto& n : notes)
                n.duration = std::max (n.duration, 2.0 * std::min (amount, 1.0f));
    }

    void buildup()
    {
        // The table's variation of 0.5 gives a factor of 0.95 here, so editing that row also
        // changes the build-up's loudness.
        const float v = VariationEngine::getSectionVariation (SectionRole::Buildup);
        scaleVelocities (0.7f + 0.5f * v, 0.3f, 1.0f);
        forEachEarlierNote ([&] (size_t i)
        {
            if (u() < chance (0.25f))
            {
                Note copy = notes[i];
                copy.start += 0.125;
                copy.velocity *= 0.8f;
                notes.push_back (copy);
            }
        });
    }

    void outro()
    {
        const float p = 0.3f + 0.2f * u();
        dropWithProbability (p);
        scaleVelocities (0.5f, 0.05f, 0.7f);
    }
};
} // namespace

// Treats a copy of the notes by section, then sorts them and snaps pitched parts to the scale. The
// sort and the snap also happen at intensity 0 and for a role without a case.
std::vector<Note> VariationEngine::mutateForSection (const std::vector<Note>& notes, SectionRole section,
                                                     ElementRole element, int root, const juce::String& scaleName,
                                                     random::Generator& rng, float intensity)
{
    std::vector<Note> result (notes);
    // Copies appended by a treatment never outgrow twice the input.
    result.reserve (notes.size() * 2);

    const auto& scale = ScaleLibrary::getByName (scaleName);
    const bool drums = element == ElementRole::Drums;
    Mutation m { result, scale, root, drums, rng, clampIntensity (intensity) };

    switch (section)
    {
        case SectionRole::Intro:        m.intro(); break;
        case SectionRole::Verse:
        case SectionRole::A:
        case SectionRole::Loop:         m.verse(); break;
        case SectionRole::PreChorus:
        case SectionRole::B:
        case SectionRole::Variation:    m.preChorus(); break;
        case SectionRole::Chorus:
        case SectionRole::Drop:
        case SectionRole::C:            m.chorus (element); break;
        case SectionRole::Bridge:
        case SectionRole::D:            m.bridge(); break;
        case SectionRole::Breakdown:
        case SectionRole::Break:        m.breakdown(); break;
        case SectionRole::Buildup:      m.buildup(); break;
        case SectionRole::Outro:
        case SectionRole::E:            m.outro(); break;
        default:                        break;
    }

    if (result.empty())
        return result;

    // Appended copies stand at the end until now. The stable sort keeps an original ahead of its
    // copy when both start together, as the chorus bass copies do.
    std::stable_sort (result.begin(), result.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });

    // Drum pitches are lane notes, so snapping them would turn hits into other notes.
    if (! drums)
        for (auto& n : result)
            // Snapping may step just past the top of the MIDI range; such a note stays at 127.
            n.pitch = std::clamp (scale.quantizePitch (n.pitch, root), 0, 127);

    return result;
}

void VariationEngine::createVariations (ProjectInventory& inventory, const std::vector<SectionRole>& roles,
                                        const std::vector<Generator*>& generators, int root,
                                        const juce::String& scaleName, random::Generator& rng, float intensity)
{
    auto* generator = generators.empty() ? nullptr : generators.front();
    for (auto& element : inventory.elements)
    {
        auto* node = element.sourceNode;
        if (node == nullptr)
            continue;
        if (node->getType() == CompositionNode::Type::Pattern)
            element.roleStates = createPatternVariations (static_cast<Pattern&> (*node), element.role, roles, generator,
                                                          root, scaleName, rng, intensity);
        else if (node->getType() == CompositionNode::Type::Rhythm)
            element.roleStates = createRhythmVariations (static_cast<Rhythm&> (*node), roles, generator, rng, intensity);
    }
}

std::vector<int> VariationEngine::createPatternVariations (Pattern& pattern, ElementRole element,
                                                           const std::vector<SectionRole>& roles, Generator* generator,
                                                           int root, const juce::String& scaleName,
                                                           random::Generator& rng, float intensity)
{
    const auto own = ownStatesOf (pattern);
    const int base = baseStateOf (pattern, own);
    // learnFromPattern below is given no state index, so the base is made active first; this
    // function doesn't switch back afterwards.
    if (base != pattern.getActiveStateIndex())
        pattern.setActiveState (base);

    // Every role varies the same notes: the base state as it was before anything was added.
    const auto& active = pattern.states[(size_t) base];
    const std::vector<Note> baseNotes = active.notes;
    const double loopLength = active.length;

    const int firstAdded = pattern.getNumStates();
    // With 3 states, 2 of them the user's, and 6 roles, wanted is 7: state 3 serves roles[2] and
    // state 6 serves roles[5]. The casts keep the subtraction signed, so more own states than
    // roles gives 0 and not a huge number.
    const int wanted = firstAdded + std::max (0, (int) roles.size() - (int) own.size());
    const auto roleOfState = [&] (int s) { return roles[own.size() + (size_t) (s - firstAdded)]; };

    if (generator != nullptr)
    {
        generator->learnFromPattern (pattern);
        // applyRolePreset changes the generator's rules relative to their current values, so the
        // learned rules are put back after each role. Otherwise the changes would add up, such as
        // one octave more for each chorus.
        const GeneratorState learned = generator->getActiveGeneratorState();
        for (int s = pattern.getNumStates(); s < wanted; ++s)
        {
            if (pattern.getNumStates() > Pattern::maxStates - 1)
                break;
            applyRolePreset (*generator, roleOfState (s), intensity);
            generator->generateVariationsToPattern (pattern, 1, loopLength, songSeed (rng));
            generator->setScaleRule (learned.scaleRule);
            generator->setContourRule (learned.contourRule);
            generator->setHarmonyRule (learned.harmonyRule);
            generator->setMotiveRule (learned.motiveRule);
            generator->setRhythmRule (learned.rhythmRule);
        }
    }

    // Does all the work without a generator, and makes up the rest when the generator added fewer
    // states than wanted.
    for (int s = pattern.getNumStates(); s < wanted; ++s)
    {
        if (pattern.getNumStates() > Pattern::maxStates - 1)
            break;
        pattern.addStateFromNotes (mutateForSection (baseNotes, roleOfState (s), element, root, scaleName, rng, intensity),
                                   loopLength);
    }
    return statesForRoles (pattern, own, firstAdded, roles.size());
}

std::vector<int> VariationEngine::createRhythmVariations (Rhythm& rhythm, const std::vector<SectionRole>& roles,
                                                          Generator* generator, random::Generator& rng, float intensity)
{
    const auto own = ownStatesOf (rhythm);
    const int base = baseStateOf (rhythm, own);
    if (base != rhythm.getActiveStateIndex())
        rhythm.setActiveState (base);

    const int firstAdded = rhythm.getNumStates();
    const int wanted = firstAdded + std::max (0, (int) roles.size() - (int) own.size());
    const auto roleOfState = [&] (int s) { return roles[own.size() + (size_t) (s - firstAdded)]; };

    if (generator != nullptr)
    {
        generator->learnFromRhythm (rhythm);
        // The states come from one call without role presets, so the count is capped at the free
        // slots beforehand; zero skips the call.
        const int count = std::min (wanted - firstAdded, Rhythm::maxStates - rhythm.getNumStates());
        if (count > 0)
            generator->generateVariationsToRhythm (rhythm, count, rhythm.states[(size_t) base].length, songSeed (rng));
    }

    const auto& active = rhythm.states[(size_t) base];
    const double loopLength = active.length;
    std::vector<Note> hits;
    for (const auto& lane : active.lanes)
    {
        for (const auto& hit : lane.hits)
        {
            // A hit becomes a note so that mutateForSection can treat it. The lane's note travels
            // as pitch and comes out unchanged, since the drum role skips the steps that alter
            // pitch.
            Note n {};
            n.start = hit.start;
            n.duration = 0.25;
            n.pitch = lane.midiNote;
            n.velocity = hit.velocity;
            n.channel = 1;
            n.timingOffset = 0.0;
            n.velocityVar = n.aftertouch = n.pressure = n.slide = n.pitchBend = 0.0f;
            hits.push_back (n);
        }
    }

    for (int s = rhythm.getNumStates(); s < wanted; ++s)
    {
        if (rhythm.getNumStates() > Rhythm::maxStates - 1)
            break;
        // Root 0 and "Major" matter for the intro's degree test alone; the other uses of the scale
        // are skipped for drums.
        rhythm.addStateFromHits (mutateForSection (hits, roleOfState (s), ElementRole::Drums, 0, "Major", rng, intensity),
                                 loopLength);
    }
    return statesForRoles (rhythm, own, firstAdded, roles.size());
}

// Edits copies of the active rules and writes them back at the end. Roles without a case, and
// intensity 0, leave the generator untouched.
void VariationEngine::applyRolePreset (Generator& generator, SectionRole section, float intensity)
{
    const float amount = clampIntensity (intensity);
    if (amount <= 0.0f)
        return;
    const float reach = std::min (amount, 1.0f);
    const bool moves = amount >= 0.5f;
    const GeneratorState current = generator.getActiveGeneratorState();
    auto scale = current.scaleRule;
    auto rhythm = current.rhythmRule;
    auto harmony = current.harmonyRule;
    auto contour = current.contourRule;
    auto motive = current.motiveRule;

    // Contour shapes: 2 descending, 3 arch, 5 random walk, 6 pendulum. A weaker intensity moves
    // the numbers part of the way and keeps shape, octave and template below one half.
    const auto towards = [reach] (float from, float to) { return from + (to - from) * reach; };
    const auto setShape = [&contour, moves] (int shape) { if (moves) contour.shape = shape; };
    switch (section)
    {
        case SectionRole::Verse:
        case SectionRole::A:
            setShape (5);
            // At reach 0.5 a bias of 0.6 moves to 0.5; an intensity of 2 still stops at 0.4,
            // because reach is capped at 1.
            harmony.chordToneBias = towards (harmony.chordToneBias, 0.4f);
            break;
        case SectionRole::Chorus:
        case SectionRole::Drop:
            rhythm.noteProbability = std::min (rhythm.noteProbability + 0.15f * amount, 1.0f);
            setShape (3);
            scale.baseOctave += moves ? 1 : 0;
            harmony.chordToneBias = towards (harmony.chordToneBias, 0.8f);
            break;
        case SectionRole::Bridge:
        case SectionRole::C:
            motive.developmentProbability = std::min (motive.developmentProbability + 0.2f * amount, 1.0f);
            harmony.chordToneBias = towards (harmony.chordToneBias, 0.3f);
            harmony.templateIndex += moves ? 1 : 0;
            setShape (6);
            break;
        case SectionRole::Breakdown:
        case SectionRole::Break:
            scale.baseOctave -= moves ? 1 : 0;
            // At amount 1, 0.6 becomes 0.25; at 2 it would be -0.1 and the floor gives 0.15. The
            // floor also lifts a learned value that was already below it.
            rhythm.noteProbability = std::max (rhythm.noteProbability - 0.35f * amount, 0.15f);
            setShape (2);
            break;
        case SectionRole::Outro:
            rhythm.noteProbability = std::max (rhythm.noteProbability - 0.2f * amount, 0.2f);
            setShape (2);
            break;
        default:
            return;
    }

    generator.setScaleRule (scale);
    generator.setRhythmRule (rhythm);
    generator.setHarmonyRule (harmony);
    generator.setContourRule (contour);
    generator.setMotiveRule (motive);
}

// A value outside the table gets 0.5 instead of reading past the rows.
float VariationEngine::getSectionEnergy (SectionRole section) noexcept
{
    return juce::isPositiveAndBelow ((int) section, (int) sectionTable.size()) ? sectionTable[(size_t) section].energy : 0.5f;
}

float VariationEngine::getSectionVariation (SectionRole section) noexcept
{
    return juce::isPositiveAndBelow ((int) section, (int) sectionTable.size()) ? sectionTable[(size_t) section].variation : 0.5f;
}
} // namespace zarpo
