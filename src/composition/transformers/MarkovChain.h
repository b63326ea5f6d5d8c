#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

#include <array>
#include <map>
#include <memory_resource>
#include <vector>

namespace zarpo
{
/** Learns which pitch follows which short run of pitches in the notes passing through it, and can
    replace the pitch of each note-on by one drawn from that model. The model is saved. */
class MarkovChain : public Transformer
{
public:
    static constexpr int maxOrder = 8;

    /** Up to maxOrder pitches, oldest first, ordered element by element (a proper prefix first). */
    struct NoteContext
    {
        std::array<int, maxOrder> pitches {};
        int length = 0;

        /** Appends while there is room; pitches beyond maxOrder are dropped. */
        void append (int pitch) noexcept;

        bool operator< (const NoteContext& other) const noexcept;
        bool operator== (const NoteContext& other) const noexcept;
    };

    using Continuations = std::pmr::map<int, int>;      // pitch -> count
    using TransitionMap = std::pmr::map<NoteContext, Continuations>;

    MarkovChain();
    ~MarkovChain() override;

    bool hasNonDeterministicBehavior() const override { return true; }

    /** Learns and/or replaces the pitch of note-ons by mode; a note-off leaves with the pitch its
        note-on was sent with. Always true. [clock] allocates only for a context or pitch the
        model has not seen */
    bool transformNote (NoteEvent& event) override;
    /** Empties the pitch history; the model stays. */
    void reset() override;
    /** Copies the model under the clock lock, then builds the tree. */
    juce::ValueTree getState() const override;
    /** Reads the settings (order at most 8) and replaces the model by the saved one. */
    void setState (const juce::ValueTree& tree) override;

    /** The last order pitches of the history, padded at the front with 60. */
    NoteContext getCurrentContext() const noexcept;
    /** One pitch drawn from the model; 60 when the model is empty. [clock] */
    int generateFromModel() noexcept;
    /** Learns every run of order pitches in the list and what followed it; the history stays. */
    void learnFromNotes (const std::vector<Note>& notes);
    /** Empties the model and the history. Call under the clock lock. [msg] */
    void clearModel();

    bool isModelEmpty() const noexcept { return transitions.empty(); }
    const TransitionMap& getTransitions() const noexcept { return transitions; }

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> order { 1 };              // preceding pitches that form a context
    RelaxedAtomic<int> mode { 2 };               // 0 Learn, 1 Generate, 2 Both
    RelaxedAtomic<float> temperature { 0.5f };   // also the parameter "temperature", 0 to 1

private:
    int getUsableOrder() const noexcept;
    void learn (int pitch);
    void appendToHistory (int pitch) noexcept;
    /** The pitch i places before the newest one in the history (0 = newest). */
    int historyFromEnd (int i) const noexcept;
    void clearHistory() noexcept;

    /** The model's storage: a reserve taken on the message thread at construction, so that the
        clock thread learning new material does not reach the heap until the reserve is used up. */
    std::vector<std::byte> reserve;
    std::pmr::monotonic_buffer_resource reserveResource;
    std::pmr::unsynchronized_pool_resource pool;
    TransitionMap transitions;

    // Only the last pitches can ever be read again, so the history keeps no more than that.
    static constexpr int historyCapacity = 2 * maxOrder;
    std::array<int, historyCapacity> history {};
    int historyStart = 0, historyKept = 0;
    std::uint64_t historyLength = 0;    // pitches learned since the last reset, kept or not

    PerPitchFifo<std::uint8_t> sentPitches;
};
} // namespace zarpo
