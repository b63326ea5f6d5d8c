/*
 * Runs one writer against one reader and fails if a read mixes two writes. Each write stores the
 * same number as start and length, so a pair that differs is torn.
 */
#include <gtest/gtest.h>

#include "engine/SeqLockedRange.h"

#include <thread>

namespace zarpo::engine
{
TEST (SeqLockedRange, AReaderNeverSeesHalfOfAWrite)
{
    SeqLockedRange range (0.0, 0.0);
    constexpr int lastWrite = 200000;
    std::atomic<bool> torn { false };
    std::thread reader ([&]
    {
        double start = -1.0, length = -1.0;
        // Runs until the final value has been read, which ends the reader without a separate stop
        // flag.
        while (start != (double) lastWrite)
            if (range.tryRead (start, length) && start != length)
                torn = true;
    });
    for (int k = 1; k <= lastWrite; ++k)
        range.write ((double) k, (double) k);
    reader.join();
    EXPECT_FALSE (torn);
}
} // namespace zarpo::engine
