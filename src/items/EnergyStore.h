#pragma once
// The charge of an item that stores electric energy (the battery, the electric drill): joules
// from 0 to the kind's capacity. A charge found outside that range (damaged bytes) is brought
// back into it first, and amounts below 1 move nothing, so no charge ever leaves the range.

#include <algorithm>

namespace quarrytide::energyStore {

// Takes up to amount out of the charge; returns what was taken.
inline int pull(int& charge, int capacity, int amount)
{
    charge = std::clamp(charge, 0, capacity);
    if (amount <= 0)
        return 0;
    const int taken = std::min(charge, amount);
    charge -= taken;
    return taken;
}

// Adds up to amount without passing the capacity; returns what was accepted.
inline int push(int& charge, int capacity, int amount)
{
    charge = std::clamp(charge, 0, capacity);
    if (amount <= 0)
        return 0;
    const int accepted = std::min(capacity - charge, amount);
    charge += accepted;
    return accepted;
}

} // namespace quarrytide::energyStore
