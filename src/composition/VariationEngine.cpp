#include "composition/VariationEngine.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/Scale.h"
#include "composition/ScaleLibrary.h"

#include <algorithm>
#include <array>

namespace zarpo
{
namespace
{
struct SectionTableRow { float energy, variation; };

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

/** One treatment's pass over a part's notes, drawing from the shared generator. */
struct Mutation
{
    std::vector<Note>& notes;
    const Scale& scale;
    int root;
    bool drums;
    random::Generator& rng;

    float u() { return random::unitFloat (rng); }

    void scaleVelocities (float factor, float lowest, float highest)
    {
        for (auto& n : notes)
            n.velocity = std::clamp (n.velocity * factor, lowest, highest);
    }

    /** Removes each note, in order, for which dropNote (note, fresh u) holds. */
    template <typename Rule>
    void dropWhere (Rule dropNote)
    {
        std::vector<Note> kept;
        kept.reserve (notes.size());
        for (const auto& n : notes)
            if (! dropNote (n, u()))
                kept.push_back (n);
        notes = std::move (kept);
    }

    void dropWithProbability (float p)
    {
        dropWhere ([p] (const Note&, float draw) { return draw < p; });
    }

    /** Visits the notes present before the call; the visit may append copies, which are not visited. */
    template <typename Visit>
    void forEachEarlierNote (Visit visit)
    {
        const auto count = notes.size();
        for (size_t i = 0; i < count; ++i)
            visit (i);
    }

    void intro()
    {
        const float p = 0.4f + 0.2f * u();
        dropWhere ([&] (const Note& n, float draw)
        {
            const int degree = scale.getScaleDegree (n.pitch, root);
            // The root and the fifth step carry the key; they thin out less.
            return (degree == 0 || degree == 4) ? draw < 0.3f * p : draw < p;
        });
        scaleVelocities (0.6f, 0.05f, 0.7f);
    }

    void verse()
    {
        for (auto& n : notes)
        {
            if (u() < 0.3f)
                n.velocity = std::clamp (n.velocity + (u() - 0.5f) * 0.15f, 0.1f, 1.0f);
            if (u() < 0.2f)
                n.timingOffset = (u() - 0.5f) * 0.05f;
        }
    }

    void preChorus()
    {
        scaleVelocities (1.15f, 0.1f, 1.0f);
        forEachEarlierNote ([&] (size_t i)
        {
            if (u() >= 0.15f)
                return;
            Note copy = notes[i];
            copy.start += 0.25;
            copy.velocity *= 0.75f;
            if (! drums)
            {
                const int step = (int) ((u() - 0.5f) * 4.0f);
                copy.pitch = scale.quantizePitch (copy.pitch + step, root);
            }
            notes.push_back (copy);
        });
    }

    void chorus (ElementRole element)
    {
        scaleVelocities (1.2f, 0.5f, 1.0f);
        if (element == ElementRole::Melody || element == ElementRole::Lead)
        {
            for (auto& n : notes)
                n.pitch = std::clamp (n.pitch + 12, 0, 127);
        }
        else if (element == ElementRole::Bass)
        {
            forEachEarlierNote ([&] (size_t i)
            {
                if (u() < 0.3f && notes[i].pitch > 23)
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
        const int interval = u() < 0.5f ? 5 : 7;
        if (! drums)
            for (auto& n : notes)
                n.pitch = std::clamp (scale.quantizePitch (n.pitch + interval, root), 0, 127);
        scaleVelocities (0.85f, 0.1f, 0.9f);
        dropWithProbability (0.15f);
    }

    void breakdown()
    {
        dropWithProbability (0.7f);
        scaleVelocities (0.4f, 0.05f, 0.5f);
        if (! drums)
            for (auto& n : notes)
                n.duration = std::max (n.duration, 2.0);
    }

    void buildup()
    {
        const float v = VariationEngine::getSectionVariation (SectionRole::Buildup);
        scaleVelocities (0.7f + 0.5f * v, 0.3f, 1.0f);
        forEachEarlierNote ([&] (size_t i)
        {
            if (u() < 0.25f)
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

std::vector<Note> VariationEngine::mutateForSection (const std::vector<Note>& notes, SectionRole section,
                                                     ElementRole element, int root, const juce::String& scaleName,
                                                     random::Generator& rng)
{
    std::vector<Note> result (notes);
    // Copies appended by a treatment never outgrow twice the input.
    result.reserve (notes.size() * 2);

    const auto& scale = ScaleLibrary::getByName (scaleName);
    const bool drums = element == ElementRole::Drums;
    Mutation m { result, scale, root, drums, rng };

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

    std::stable_sort (result.begin(), result.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });

    if (! drums)
        for (auto& n : result)
            // Snapping may step just past the top of the MIDI range; such a note stays at 127.
            n.pitch = std::clamp (scale.quantizePitch (n.pitch, root), 0, 127);

    return result;
}

void VariationEngine::createVariations (ProjectInventory& inventory, const std::vector<SectionRole>& roles,
                                        const std::vector<Generator*>& generators, int root,
                                        const juce::String& scaleName, random::Generator& rng)
{
    auto* generator = generators.empty() ? nullptr : generators.front();
    for (auto& element : inventory.elements)
    {
        auto* node = element.sourceNode;
        if (node == nullptr)
            continue;
        if (node->getType() == CompositionNode::Type::Pattern)
            createPatternVariations (static_cast<Pattern&> (*node), element.role, roles, generator, root, scaleName, rng);
        else if (node->getType() == CompositionNode::Type::Rhythm)
            createRhythmVariations (static_cast<Rhythm&> (*node), roles, generator, rng);
    }
}

void VariationEngine::createPatternVariations (Pattern& pattern, ElementRole element, const std::vector<SectionRole>& roles,
                                               Generator* generator, int root, const juce::String& scaleName,
                                               random::Generator& rng)
{
    const int wanted = (int) roles.size();
    // Every role varies the same notes: the active state as it was before anything was added.
    const auto& active = pattern.states[(size_t) pattern.getActiveStateIndex()];
    const std::vector<Note> baseNotes = active.notes;
    const double loopLength = active.length;

    if (generator != nullptr)
    {
        generator->learnFromPattern (pattern);
        const GeneratorState learned = generator->getActiveGeneratorState();
        for (int k = pattern.getNumStates(); k < wanted; ++k)
        {
            if (pattern.getNumStates() > Pattern::maxStates - 1)
                break;
            applyRolePreset (*generator, roles[(size_t) k]);
            generator->generateVariationsToPattern (pattern, 1, loopLength);
            generator->setScaleRule (learned.scaleRule);
            generator->setContourRule (learned.contourRule);
            generator->setHarmonyRule (learned.harmonyRule);
            generator->setMotiveRule (learned.motiveRule);
            generator->setRhythmRule (learned.rhythmRule);
        }
        if (pattern.getNumStates() >= wanted)
            return;
    }

    for (int j = pattern.getNumStates(); j < wanted; ++j)
    {
        if (pattern.getNumStates() > Pattern::maxStates - 1)
            break;
        pattern.addStateFromNotes (mutateForSection (baseNotes, roles[(size_t) j], element, root, scaleName, rng), loopLength);
    }
}

void VariationEngine::createRhythmVariations (Rhythm& rhythm, const std::vector<SectionRole>& roles, Generator* generator,
                                              random::Generator& rng)
{
    const int wanted = (int) roles.size();
    if (generator != nullptr)
    {
        generator->learnFromRhythm (rhythm);
        const int count = std::min (wanted - 1, Rhythm::maxStates - rhythm.getNumStates());
        if (count > 0)
        {
            generator->generateVariationsToRhythm (rhythm, count, rhythm.states[(size_t) rhythm.getActiveStateIndex()].length);
            if (rhythm.getNumStates() >= wanted)
                return;
        }
    }

    const auto& active = rhythm.states[(size_t) rhythm.getActiveStateIndex()];
    const double loopLength = active.length;
    std::vector<Note> hits;
    for (const auto& lane : active.lanes)
    {
        for (const auto& hit : lane.hits)
        {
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

    for (int j = rhythm.getNumStates(); j < wanted; ++j)
    {
        if (rhythm.getNumStates() > Rhythm::maxStates - 1)
            break;
        rhythm.addStateFromHits (mutateForSection (hits, roles[(size_t) j], ElementRole::Drums, 0, "Major", rng), loopLength);
    }
}

void VariationEngine::applyRolePreset (Generator& generator, SectionRole section)
{
    const GeneratorState current = generator.getActiveGeneratorState();
    auto scale = current.scaleRule;
    auto rhythm = current.rhythmRule;
    auto harmony = current.harmonyRule;
    auto contour = current.contourRule;
    auto motive = current.motiveRule;

    // Contour shapes: 2 descending, 3 arch, 5 random walk, 6 pendulum.
    switch (section)
    {
        case SectionRole::Verse:
        case SectionRole::A:
            contour.shape = 5;
            harmony.chordToneBias = 0.4f;
            break;
        case SectionRole::Chorus:
        case SectionRole::Drop:
            rhythm.noteProbability = std::min (rhythm.noteProbability + 0.15f, 1.0f);
            contour.shape = 3;
            scale.baseOctave += 1;
            harmony.chordToneBias = 0.8f;
            break;
        case SectionRole::Bridge:
        case SectionRole::C:
            motive.developmentProbability = std::min (motive.developmentProbability + 0.2f, 1.0f);
            harmony.chordToneBias = 0.3f;
            harmony.templateIndex += 1;
            contour.shape = 6;
            break;
        case SectionRole::Breakdown:
        case SectionRole::Break:
            scale.baseOctave -= 1;
            rhythm.noteProbability = std::max (rhythm.noteProbability - 0.35f, 0.15f);
            contour.shape = 2;
            break;
        case SectionRole::Outro:
            rhythm.noteProbability = std::max (rhythm.noteProbability - 0.2f, 0.2f);
            contour.shape = 2;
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

float VariationEngine::getSectionEnergy (SectionRole section) noexcept
{
    return juce::isPositiveAndBelow ((int) section, (int) sectionTable.size()) ? sectionTable[(size_t) section].energy : 0.5f;
}

float VariationEngine::getSectionVariation (SectionRole section) noexcept
{
    return juce::isPositiveAndBelow ((int) section, (int) sectionTable.size()) ? sectionTable[(size_t) section].variation : 0.5f;
}
} // namespace zarpo
