#pragma once
// A flat map for the signal scheduler's indices: open addressing with linear probing in one
// array, so a lookup costs one or two cache lines where a node-based map costs a bucket, a node
// and its neighbours. Erasing shifts the following entries back, so no tombstones pile up under
// the scheduler's constant cancel-and-reschedule traffic.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrytide {

// Hasher answers a 64-bit hash of a key; the index spreads it over the array by a multiply, so a
// plain hash of consecutive keys is enough. vacant is a value no entry ever holds: it marks the
// free slots. A pointer to a value stays valid until the next assign or erase.
template <typename Key, typename Value, typename Hasher, Value vacant> class SignalSchedulerIndex {
public:
    // The value stored for the key, or null.
    Value* find(const Key& key)
    {
        if (count == 0)
            return nullptr;
        for (size_t at = home(key);; at = (at + 1) & mask()) {
            Slot& slot = slots[at];
            if (slot.value == vacant)
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }
    const Value* find(const Key& key) const { return const_cast<SignalSchedulerIndex*>(this)->find(key); }

    // The value stored for the key, set to initial (never vacant) first if the key had none.
    Value& findOrAdd(const Key& key, const Value& initial)
    {
        if ((count + 1) * 2 > slots.size())
            grow();
        for (size_t at = home(key);; at = (at + 1) & mask()) {
            Slot& slot = slots[at];
            if (slot.value == vacant) {
                slot = { key, initial };
                ++count;
                return slot.value;
            }
            if (slot.key == key)
                return slot.value;
        }
    }

    void erase(const Key& key)
    {
        if (count == 0)
            return;
        size_t hole = home(key);
        for (;; hole = (hole + 1) & mask()) {
            if (slots[hole].value == vacant)
                return;
            if (slots[hole].key == key)
                break;
        }
        // A later entry of the run whose home is not between the hole and itself would be cut off
        // from its home by the hole, so it moves into the hole.
        for (size_t at = (hole + 1) & mask(); !(slots[at].value == vacant); at = (at + 1) & mask()) {
            const size_t wanted = home(slots[at].key);
            const bool reachable = hole <= at ? (hole < wanted && wanted <= at) : (hole < wanted || wanted <= at);
            if (reachable)
                continue;
            slots[hole] = slots[at];
            hole = at;
        }
        slots[hole].value = vacant;
        --count;
    }

    void clear()
    {
        slots.clear();
        count = 0;
    }

    size_t size() const { return count; }

    // Calls visit(key, value) for every entry, in no particular order.
    template <typename Visit> void forEach(const Visit& visit) const
    {
        for (const Slot& slot : slots) {
            if (!(slot.value == vacant))
                visit(slot.key, slot.value);
        }
    }

private:
    struct Slot {
        Key key {};
        Value value = vacant;
    };

    static constexpr size_t initialSize = 16;

    size_t mask() const { return slots.size() - 1; }

    size_t home(const Key& key) const
    {
        // The top bits of a Fibonacci multiply: every bit of the hash reaches them.
        return static_cast<size_t>((Hasher {}(key)*0x9E3779B97F4A7C15ull) >> shift);
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots);
        const size_t size = old.empty() ? initialSize : old.size() * 2;
        slots.assign(size, Slot {});
        shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
        count = 0;
        for (const Slot& slot : old) {
            if (!(slot.value == vacant))
                findOrAdd(slot.key, slot.value);
        }
    }

    std::vector<Slot> slots;
    unsigned shift = 64;
    size_t count = 0;
};

} // namespace quarrytide
