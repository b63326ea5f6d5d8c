#include "audio/SyllablePublisher.h"

#include <algorithm>

namespace zarpo
{
const std::shared_ptr<const SyllableList> SyllablePublisher::empty = std::make_shared<const SyllableList>();

SyllablePublisher::SyllablePublisher()
{
    owned.fill (empty);
    for (auto& list : published)
        list.store (empty.get());
}

void SyllablePublisher::publish (int index, std::shared_ptr<const SyllableList> list)
{
    if (index < 0 || index >= numLists)
        return;
    if (list == nullptr)
        list = empty;
    auto old = std::move (owned[(size_t) index]);
    owned[(size_t) index] = std::move (list);
    published[(size_t) index].store (owned[(size_t) index].get());
    if (old != empty)
        retired.push_back (std::move (old));
    reclaim();
}

void SyllablePublisher::copy (int to, int from)
{
    if (from >= 0 && from < numLists)
        publish (to, owned[(size_t) from]);
}

std::shared_ptr<const SyllableList> SyllablePublisher::get (int index) const
{
    return index >= 0 && index < numLists ? owned[(size_t) index] : empty;
}

size_t SyllablePublisher::reclaim()
{
    // A reader marks its list and then checks that the list is still published, so a list that
    // is no longer published and named by no reader slot can never be read again.
    auto isRead = [this] (const SyllableList* list)
    {
        return std::any_of (readers.begin(), readers.end(), [list] (const auto& slot) { return slot.load() == list; });
    };
    retired.erase (std::remove_if (retired.begin(), retired.end(), [&] (const auto& list) { return ! isRead (list.get()); }),
                   retired.end());
    return retired.size();
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
const SyllableList& SyllablePublisher::acquire (int index, int reader) noexcept
{
    auto& mark = readers[(size_t) reader];
    if (index < 0 || index >= numLists)
    {
        mark.store (nullptr);
        return *empty;
    }
    const auto& list = published[(size_t) index];
    for (;;)
    {
        const auto* seen = list.load();
        mark.store (seen);
        // Still published after the mark: msg has not retired it unseen, so it stays alive.
        if (list.load() == seen)
            return *seen;
    }
}

void SyllablePublisher::release (int reader) noexcept
{
    readers[(size_t) reader].store (nullptr);
}
} // namespace zarpo
