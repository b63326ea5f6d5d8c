#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace zarpo
{
/** A list of points in fixed-size chunks that never move, so growing it copies no stored point.

    Growth comes in two halves: prepare() allocates on the calling thread without touching the
    list; adopt() hands the chunks over by moving pointers only, short enough for a spin lock.
    Nothing else allocates: push_back and insert need a spare slot and refuse without one. */
template <typename Point, std::size_t chunkPoints = 4096>
class ChunkedPointList
{
public:
    static_assert ((chunkPoints & (chunkPoints - 1)) == 0, "chunk size must be a power of two");
    using Chunk = std::array<Point, chunkPoints>;

    /** Chunks and directory room made ready outside any lock. */
    struct Growth
    {
        std::vector<std::unique_ptr<Chunk>> chunks;
        std::vector<std::unique_ptr<Chunk>> directory;   // empty unless the list needs a bigger one
    };

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t capacity() const noexcept { return directory.size() * chunkPoints; }

    Point& operator[] (std::size_t i) noexcept { return (*directory[i / chunkPoints])[i % chunkPoints]; }
    const Point& operator[] (std::size_t i) const noexcept { return (*directory[i / chunkPoints])[i % chunkPoints]; }
    const Point& front() const noexcept { return (*this)[0]; }
    const Point& back() const noexcept { return (*this)[count - 1]; }

    /** False, and nothing stored, when no slot is spare. */
    bool push_back (const Point& p) noexcept
    {
        if (count >= capacity())
            return false;
        (*this)[count++] = p;
        return true;
    }

    /** Stores p at index, moving the points from there on up by one; false without a spare slot. */
    bool insert (std::size_t index, const Point& p) noexcept
    {
        if (count >= capacity() || index > count)
            return false;
        for (auto i = count; i > index; --i)
            (*this)[i] = (*this)[i - 1];
        (*this)[index] = p;
        ++count;
        return true;
    }

    void erase (std::size_t index) noexcept
    {
        if (index >= count)
            return;
        for (auto i = index; i + 1 < count; ++i)
            (*this)[i] = (*this)[i + 1];
        --count;
    }

    /** Empties the list; its chunks stay for reuse. */
    void clear() noexcept { count = 0; }

    /** The first index whose point is not before `probe` by `less` (the list sorted by it). */
    template <typename Less>
    std::size_t upperBound (const Point& probe, Less less) const noexcept
    {
        std::size_t low = 0, high = count;
        while (low < high)
        {
            const auto mid = low + (high - low) / 2;
            if (less (probe, (*this)[mid]))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }

    /** Chunks for at least `spare` more points than `size` (allocates; touches no list). */
    static Growth prepare (std::size_t size, std::size_t spare, std::size_t currentChunks, std::size_t directoryCapacity)
    {
        Growth growth;
        const auto wantedChunks = (size + spare + chunkPoints - 1) / chunkPoints;
        for (auto n = currentChunks; n < wantedChunks; ++n)
            growth.chunks.push_back (std::make_unique<Chunk>());
        if (wantedChunks > directoryCapacity)
            growth.directory.reserve (wantedChunks * 2);
        return growth;
    }

    std::size_t chunkCount() const noexcept { return directory.size(); }
    std::size_t directoryCapacity() const noexcept { return directory.capacity(); }

    /** Takes the prepared chunks by moving pointers; the points stay where they are. When the
        directory must grow and growth holds none big enough, nothing is taken (false). What is
        left in growth (the old directory) is freed by its owner, outside any lock. */
    bool adopt (Growth& growth) noexcept
    {
        const auto needed = directory.size() + growth.chunks.size();
        if (needed > directory.capacity())
        {
            if (growth.directory.capacity() < needed)
                return false;
            for (auto& chunk : directory)
                growth.directory.push_back (std::move (chunk));
            std::swap (growth.directory, directory);
        }
        for (auto& chunk : growth.chunks)
            directory.push_back (std::move (chunk));
        growth.chunks.clear();
        return true;
    }

    /** Exchanges the contents of two lists; moves no point. */
    void swap (ChunkedPointList& other) noexcept
    {
        std::swap (directory, other.directory);
        std::swap (count, other.count);
    }

private:
    std::vector<std::unique_ptr<Chunk>> directory;
    std::size_t count = 0;
};
} // namespace zarpo
