#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/Syllable.h"

namespace zarpo
{
/** The vocal instrument's syllable lists as the voices read them: one immutable list per lyric
    state, replaced on the message thread and read in place by the voices, each of which marks the
    list it reads in a reader slot of its own. A replaced list is freed on the message thread once
    no reader slot names it, so a voice neither allocates nor frees.

    publish, move, get and reclaim run on msg, serialised by the owner (its lyric mutex); acquire
    and release are real-time. */
class SyllablePublisher
{
public:
    static constexpr int numLists = 16;
    static constexpr int numReaders = 32;

    /** Every list empty. */
    SyllablePublisher();

    /** Gives a list its new syllables (null: none) and retires the old ones. [msg] */
    void publish (int index, std::shared_ptr<const SyllableList>);
    /** List to takes over list from's syllables, which from keeps as well. [msg] */
    void copy (int to, int from);
    /** The syllables of a list, never null. [msg] */
    std::shared_ptr<const SyllableList> get (int index) const;
    /** Frees the retired lists that no reader slot names any more; how many stay. [msg] */
    size_t reclaim();

    /** The list marked in the reader's slot, so that it outlives the read until release; an
        index outside the lists reads the empty list. Allocates nothing and never waits. [audio] */
    const SyllableList& acquire (int index, int reader) noexcept;
    void release (int reader) noexcept;

    /** The list every list without syllables shares; lives for the whole program. */
    static const std::shared_ptr<const SyllableList> empty;

private:
    // msg: the owning references
    std::array<std::shared_ptr<const SyllableList>, numLists> owned;
    std::vector<std::shared_ptr<const SyllableList>> retired;
    // written by msg, read by the readers
    std::array<std::atomic<const SyllableList*>, numLists> published {};
    // written by each reader, scanned by msg
    std::array<std::atomic<const SyllableList*>, numReaders> readers {};
};
} // namespace zarpo
