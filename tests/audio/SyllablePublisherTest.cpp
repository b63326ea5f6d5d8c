/*
 * Follows the lifetime of published syllable lists with weak pointers while numbered readers hold
 * and release them. Publishing replaces a list, acquire marks it as in use by a reader, and
 * release only drops that mark. The memory itself goes on the publishing side, in reclaim or a
 * later publish.
 */
#include "audio/SyllablePublisher.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
std::shared_ptr<const SyllableList> listOf (size_t n)
{
    return std::make_shared<const SyllableList> (n);
}
} // namespace

TEST (SyllablePublisher, AReplacedListIsFreedOnlyOnceNoReaderNamesIt)
{
    SyllablePublisher publisher;
    auto first = listOf (3);
    std::weak_ptr<const SyllableList> watch = first;
    // Ownership is moved in, so the weak pointer sees only what the publisher itself keeps alive.
    publisher.publish (0, std::move (first));

    const auto& read = publisher.acquire (0, 5);
    EXPECT_EQ (read.size(), 3u);

    publisher.publish (0, listOf (1));
    EXPECT_FALSE (watch.expired()) << "reader 5 still sings it";
    EXPECT_EQ (read.size(), 3u);
    EXPECT_EQ (publisher.acquire (0, 6).size(), 1u) << "a new reader gets the new list";

    publisher.release (5);
    EXPECT_FALSE (watch.expired()) << "nothing is freed on the reader's side";
    EXPECT_EQ (publisher.reclaim(), 0u);
    EXPECT_TRUE (watch.expired()) << "freed by the next message-thread pass";
}

TEST (SyllablePublisher, ACopiedListLivesWhileAnyIndexPublishesIt)
{
    SyllablePublisher publisher;
    auto shared = listOf (2);
    std::weak_ptr<const SyllableList> watch = shared;
    publisher.publish (1, std::move (shared));
    publisher.copy (2, 1);
    publisher.publish (1, nullptr);
    publisher.reclaim();
    EXPECT_FALSE (watch.expired());
    EXPECT_EQ (publisher.get (2)->size(), 2u);
    EXPECT_EQ (publisher.get (1), SyllablePublisher::empty);
    publisher.publish (2, nullptr);
    // Index 2 held the last use and no reader has the list, so this publish frees it without a
    // call to reclaim.
    EXPECT_TRUE (watch.expired());
}

TEST (SyllablePublisher, ReadingAllocatesNothingAndOutsideIndicesReadTheEmptyList)
{
    SyllablePublisher publisher;
    publisher.publish (0, listOf (4));
    testing::ScopedAllocationCount count;
    EXPECT_EQ (publisher.acquire (0, 0).size(), 4u);
    EXPECT_TRUE (publisher.acquire (-1, 1).empty());
    EXPECT_TRUE (publisher.acquire (SyllablePublisher::numLists, 2).empty());
    // Releasing is inside the count too, as it belongs to the reader's side.
    publisher.release (0);
    EXPECT_EQ (count.get().total(), 0);
}
} // namespace zarpo
