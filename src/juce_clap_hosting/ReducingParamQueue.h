#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace clap::helpers
{
/** Hands parameter values from one producer thread to one consumer thread, keeping one entry per
    key between two consumptions (a newer value for a key replaces or merges into the older one).
    Whole tables change hands through atomic pointers; no lock is taken, and after setCapacity
    nothing allocates. Keys are unsigned integers. [one producer, one consumer at a time] */
template <typename K, typename V>
class ReducingParamQueue
{
public:
    ReducingParamQueue() { setCapacity (256); }

    ReducingParamQueue (const ReducingParamQueue&) = delete;
    ReducingParamQueue& operator= (const ReducingParamQueue&) = delete;

    /** At most this many distinct keys per hand-over; further new keys are dropped until the next
        consumption. Not while either side is running. [msg] */
    void setCapacity (size_t maxKeys)
    {
        for (auto& table : tables)
            table.reset (maxKeys);
        free = &tables[1];
        producer = &tables[0];
        consumer = nullptr;
    }

    /** Producer side: the newest value for the key. */
    void set (const K& key, const V& value) noexcept
    {
        auto replace = [] (V& old, const V& newer) { old = newer; };
        producer.load()->put (key, value, replace);
    }

    /** Producer side: merges the value into the one waiting for the key, if any. */
    template <typename Merge>
    void setOrUpdate (const K& key, const V& value, Merge&& merge) noexcept
    {
        producer.load()->put (key, value, merge);
    }

    /** Producer side: offers what was set so far to the consumer. While the consumer has not taken
        the last offer, values keep collecting (and reducing) on the producer's side until a later
        call offers them, so a producer calls this again from time to time. */
    void producerDone() noexcept
    {
        if (consumer.load() != nullptr || producer.load()->count == 0)
            return;
        auto* offered = producer.load();
        producer = free.load();
        free = nullptr;
        consumer = offered;
    }

    /** Consumer side: calls f (key, value) for each offered entry, in the order the keys arrived. */
    template <typename F>
    void consume (F&& f) noexcept
    {
        auto* table = consumer.load();
        if (table == nullptr)
            return;
        table->forEach (f);
        table->clear();
        free = table;
        consumer = nullptr;
    }

private:
    /** Open-addressed table of fixed size, remembering the arrival order of its keys. */
    struct Table
    {
        struct Slot
        {
            K key {};
            V value {};
            bool used = false;
        };

        void reset (size_t maxKeys)
        {
            size_t size = 16;
            while (size < maxKeys * 2)
                size *= 2;
            slots.assign (size, Slot {});
            order.assign (maxKeys, 0);
            count = 0;
        }

        template <typename Merge>
        void put (const K& key, const V& value, Merge&& merge) noexcept
        {
            const size_t mask = slots.size() - 1;
            for (size_t i = hash (key) & mask;; i = (i + 1) & mask)
            {
                auto& slot = slots[i];
                if (slot.used && slot.key == key)
                {
                    merge (slot.value, value);
                    return;
                }
                if (! slot.used)
                {
                    if (count >= order.size())
                        return;
                    slot.used = true;
                    slot.key = key;
                    slot.value = value;
                    order[count++] = i;
                    return;
                }
            }
        }

        template <typename F>
        void forEach (F& f) noexcept
        {
            for (size_t n = 0; n < count; ++n)
                f (slots[order[n]].key, slots[order[n]].value);
        }

        void clear() noexcept
        {
            for (size_t n = 0; n < count; ++n)
                slots[order[n]].used = false;
            count = 0;
        }

        static size_t hash (const K& key) noexcept { return (size_t) ((uint64_t) key * 0x9E3779B97F4A7C15ull >> 17); }

        std::vector<Slot> slots;
        std::vector<size_t> order;
        size_t count = 0;
    };

    Table tables[2];
    std::atomic<Table*> free { nullptr }, producer { nullptr }, consumer { nullptr };
};
} // namespace clap::helpers
