/*
 * Builds a table of how often each pitch followed each run of preceding pitches, and draws
 * replacement pitches from it. A note-on is first learned through the history ring and then,
 * depending on mode, replaced by a weighted draw for the context that ends the history. The pitch
 * actually sent is queued under the incoming pitch, so that the matching note-off can be rewritten
 * the same way. The clock thread changes the table while notes play, so learning from a list,
 * clearing, saving and loading take the connection lock around their access to it.
 */
#include "composition/transformers/MarkovChain.h"
#include "engine/OutsideText.h"

#include "composition/RandomDraws.h"
#include "composition/transformers/ContinuationWeight.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zarpo
{
namespace
{
// Once this is used up, further model nodes come from new and delete through the upstream
// resource.
constexpr std::size_t modelReserveBytes = 64 * 1024;

/** A saved context's "pitches" text: decimal integers split at ",", 0 for a piece without one. */
MarkovChain::NoteContext parseContext (const juce::String& text)
{
    // Empty text is the context of order 0 and must stay at length 0; the loop below would turn it
    // into a single pitch 0.
    MarkovChain::NoteContext context;
    if (text.isEmpty())
        return context;

    int start = 0;
    while (true)
    {
        // "60,,64" gives 60, 0, 64, and a trailing comma adds a last 0. Pieces after the eighth
        // are still read, but append drops them.
        const int comma = text.indexOfChar (start, ',');
        const auto piece = comma < 0 ? text.substring (start) : text.substring (start, comma);
        context.append (piece.getIntValue());
        if (comma < 0)
            break;
        start = comma + 1;
    }
    return context;
}
} // namespace

//==============================================================================
void MarkovChain::NoteContext::append (int pitch) noexcept
{
    if (length < maxOrder)
        pitches[(std::size_t) length++] = pitch;
}

bool MarkovChain::NoteContext::operator< (const NoteContext& other) const noexcept
{
    // Only the first length slots count, so {60} sorts before {60, 62} whatever the unused slots
    // hold. operator== follows the same rule, which keeps the two consistent.
    return std::lexicographical_compare (pitches.begin(), pitches.begin() + length,
                                         other.pitches.begin(), other.pitches.begin() + other.length);
}

bool MarkovChain::NoteContext::operator== (const NoteContext& other) const noexcept
{
    return std::equal (pitches.begin(), pitches.begin() + length,
                       other.pitches.begin(), other.pitches.begin() + other.length);
}

//==============================================================================
MarkovChain::MarkovChain()
    : Transformer ("Markov Chain"),
      reserve (modelReserveBytes),
      reserveResource (reserve.data(), reserve.size(), std::pmr::new_delete_resource()),
      pool (&reserveResource),
      transitions (&pool)
{
    addModulatableParam ("temperature", "Temperature", 0.0f, 1.0f, 0.5f);
}

// Members die in reverse order of declaration: the map hands its nodes back while the pool, the
// buffer resource and the reserve beneath it still exist.
MarkovChain::~MarkovChain() = default;

int MarkovChain::getUsableOrder() const noexcept
{
    // Bounds every context to what NoteContext can hold. An order of 0 or less gives the empty
    // context, which makes the model a plain count of pitches.
    return std::clamp (order.load(), 0, maxOrder);
}

void MarkovChain::appendToHistory (int pitch) noexcept
{
    if (historyKept < historyCapacity)
    {
        history[(std::size_t) ((historyStart + historyKept) % historyCapacity)] = pitch;
        ++historyKept;
    }
    else
    {
        // The ring is full, so the slot at historyStart holds the oldest pitch; it is overwritten
        // and the next slot becomes the oldest.
        history[(std::size_t) historyStart] = pitch;
        historyStart = (historyStart + 1) % historyCapacity;
    }
    ++historyLength;
}

int MarkovChain::historyFromEnd (int i) const noexcept
{
    // i must be below historyKept. With a full ring of 16 and historyStart 3, i = 0 gives slot 18
    // % 16 = 2, the one written last.
    return history[(std::size_t) ((historyStart + historyKept - 1 - i) % historyCapacity)];
}

void MarkovChain::clearHistory() noexcept
{
    historyStart = historyKept = 0;
    historyLength = 0;
}

MarkovChain::NoteContext MarkovChain::getCurrentContext() const noexcept
{
    const int usable = getUsableOrder();
    const int available = std::min (usable, historyKept);

    NoteContext context;
    // With order 3 and a history of 62, 64 the result is 60, 62, 64: padding first, then the kept
    // pitches from oldest to newest.
    for (int i = 0; i < usable - available; ++i)
        context.append (60);
    for (int i = available - 1; i >= 0; --i)
        context.append (historyFromEnd (i));
    return context;
}

// Real-time: [clock] -----------------------------------------------------------------------
bool MarkovChain::transformNote (NoteEvent& event)
{
    const int incoming = event.note.pitch;

    if (! event.noteOn)
    {
        // The lookup ignores the mode, so a note started while generating still ends correctly
        // after a switch to Learn. Without an entry the note-off keeps its own pitch.
        std::uint8_t sent = 0;
        if (sentPitches.pop (incoming, sent))
            event.note.pitch = sent;
        return true;
    }

    // Learning comes before the replacement, so the model counts the pitches played to it and not
    // its own output, and the context used for the draw already ends with this note.
    if (mode == 0 || mode == 2)
        learn (incoming);

    // A loaded model may hold any integer as a pitch, hence the clamp. While the model is still
    // empty the note leaves as it came.
    if ((mode == 1 || mode == 2) && ! transitions.empty())
        event.note.pitch = std::clamp (generateFromModel(), 0, 127);

    // A pitch outside 0..127 that left unchanged has no place in the book; its note-off passes as it is.
    if (event.note.pitch >= 0 && event.note.pitch <= 127)
        sentPitches.push (incoming, (std::uint8_t) event.note.pitch);
    return true;
}

void MarkovChain::learn (int pitch)
{
    appendToHistory (pitch);

    // Read once: the order can change on the message thread meanwhile, and the check and the loop
    // below must agree on it.
    const int usable = getUsableOrder();
    // The new pitch is already in the history, so a full context needs order + 1 pitches. At order
    // 1 the first note only fills the history and the second makes the first entry.
    if (historyLength <= (std::uint64_t) usable)
        return;

    NoteContext context;
    // Starts at the oldest pitch of the context and stops at 1, because 0 is the pitch being
    // learned as the continuation.
    for (int i = usable; i >= 1; --i)
        context.append (historyFromEnd (i));

    // A missing context or pitch is created with count 0 and then raised to 1. The inner map takes
    // its memory from the same pool as the outer one.
    ++transitions[context][pitch];
}

int MarkovChain::generateFromModel() noexcept
{
    if (transitions.empty())
        return 60;

    auto& rng = getRandomEngine();

    auto found = transitions.find (getCurrentContext());
    // A context never learned borrows the continuations of a random known one, each context being
    // equally likely. Reaching it walks the map, which takes longer as the model grows.
    if (found == transitions.end())
    {
        const auto index = random::uniformInt<std::size_t> (rng, 0, transitions.size() - 1);
        found = std::next (transitions.begin(), (std::ptrdiff_t) index);
    }

    const auto& continuations = found->second;
    // Possible only after loading a saved context that has no continuations, since learning always
    // adds one.
    if (continuations.empty())
        return 0;

    const float t = getSetting ("temperature", temperature);

    int largest = 0;
    for (const auto& [pitch, count] : continuations)
        largest = std::max (largest, count);

    float sum = 0.0f;
    for (const auto& [pitch, count] : continuations)
        sum += continuationWeight (count, largest, t);

    // Weights of 1 for pitch 60 and 3 for pitch 64 sum to 4; a draw of 0.5 sets the target to 2,
    // the running total goes 1, 4, and 64 is returned.
    const float target = sum * random::unitFloat (rng);
    float running = 0.0f;
    for (const auto& [pitch, count] : continuations)
    {
        running += continuationWeight (count, largest, t);
        if (running >= target)
            return pitch;
    }
    // Reached when no running total meets the target, as with a weight that is not a number; gives
    // the highest pitch.
    return continuations.rbegin()->first;
}

void MarkovChain::reset()
{
    // sentPitches stays, so a note-off that arrives after the reset still finds the pitch its
    // note-on left with.
    clearHistory();
}

//==============================================================================
void MarkovChain::learnFromNotes (const std::vector<Note>& notes)
{
    const ScopedConnectionLock sl (*this);
    if (order < 0)
        return;

    const auto usable = (std::size_t) getUsableOrder();
    // At order 2 the pitches 60, 62, 64, 65 teach 60, 62 -> 64 and 62, 64 -> 65. A list no longer
    // than the order teaches nothing.
    for (std::size_t j = usable; j < notes.size(); ++j)
    {
        NoteContext context;
        for (std::size_t k = j - usable; k < j; ++k)
            context.append (notes[k].pitch);
        ++transitions[context][notes[j].pitch];
    }
}

void MarkovChain::clearModel()
{
    const ScopedConnectionLock sl (*this);
    // The nodes go back to the pool, which can reuse them for later learning; the buffer resource
    // below it reclaims nothing by itself.
    transitions.clear();
    clearHistory();
}

juce::ValueTree MarkovChain::getState() const
{
    // The clock thread may be learning: copy the model under the clock lock, build the tree after.
    std::vector<std::pair<NoteContext, std::vector<std::pair<int, int>>>> model;
    {
        const ScopedConnectionLock sl (*this);
        model.reserve (transitions.size());
        for (const auto& [context, continuations] : transitions)
            model.emplace_back (context, std::vector<std::pair<int, int>> (continuations.begin(), continuations.end()));
    }

    auto tree = Transformer::getState();
    tree.setProperty ("order", order.load(), nullptr);
    tree.setProperty ("mode", mode.load(), nullptr);
    tree.setProperty ("temperature", (double) temperature, nullptr);

    juce::ValueTree matrix ("TransitionMatrix");
    for (const auto& [context, continuations] : model)
    {
        juce::StringArray pieces;
        for (int i = 0; i < context.length; ++i)
            pieces.add (juce::String (context.pitches[(std::size_t) i]));

        // One child per context, its pitches as text such as "60,62", with a "T" child for each
        // continuation holding pitch and count. setState reads this same layout.
        juce::ValueTree child ("Context");
        child.setProperty ("pitches", pieces.joinIntoString (","), nullptr);
        for (const auto& [pitch, count] : continuations)
        {
            juce::ValueTree t ("T");
            t.setProperty ("p", pitch, nullptr);
            t.setProperty ("c", count, nullptr);
            child.appendChild (t, nullptr);
        }
        matrix.appendChild (child, nullptr);
    }
    tree.appendChild (matrix, nullptr);
    return tree;
}

void MarkovChain::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    // Only the upper end is limited here; a negative order is kept as saved and getUsableOrder
    // turns it into 0.
    order = std::min ((int) tree.getProperty ("order", 1), maxOrder);
    mode = tree.getProperty ("mode", 2);
    temperature = engine::outsidetext::readFiniteFloat (tree, "temperature", 0.5);

    transitions.clear();
    const auto matrix = tree.getChildWithName ("TransitionMatrix");
    for (const auto& child : matrix)
    {
        // The entry is made even when the child has no continuations. Children with the same
        // pitches merge into one entry, and a pitch listed twice keeps the later count.
        auto& continuations = transitions[parseContext (child["pitches"].toString())];
        for (const auto& t : child)
            continuations[(int) t.getProperty ("p", 60)] = (int) t.getProperty ("c", 1);
    }
}
} // namespace zarpo
