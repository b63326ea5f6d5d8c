#include "core/tuning/PublishedTuning.h"

namespace zarpo
{
PublishedTuning::PublishedTuning (std::unique_ptr<const Tunings::Tuning> initial) : owned (std::move (initial))
{
    current.store (owned.get());
}

PublishedTuning::~PublishedTuning() = default;

void PublishedTuning::replace (std::unique_ptr<const Tunings::Tuning> next)
{
    retired.push_back (std::move (owned));
    owned = std::move (next);
    current.store (owned.get());

    // Every access here is sequentially consistent: a reader that was not counted yet when the
    // count reads zero loads the pointer after the store above, so it cannot reach a retired
    // tuning.
    if (readers.load() == 0)
        retired.clear();
}
} // namespace zarpo
