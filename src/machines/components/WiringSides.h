#pragma once
// How the electric, fluid and data cable components keep their machine's faces registered as
// machine ports of their wiring kind: each face that starts to count is reported placed, each
// that stops counting is reported removed, and the mask of reported faces is kept by the
// component (bit s for side s) and saved with it.

#include <cstdint>
#include <string>

#include "foundation/Log.h"
#include "foundation/Side.h"
#include "machines/Machine.h"

namespace quarrytide {

class Wiring;

// The machine seen as the interface that its wiring component works through. Giving such a
// component to a machine without the interface is a fault of the machine kind.
template <typename Interface> Interface& requireMachineInterface(Machine& machine, const char* componentName)
{
    auto* const found = dynamic_cast<Interface*>(&machine);
    if (!found)
        crash(std::string("Sanity check failed: a machine without the interface of its ") + componentName);
    return *found;
}

// Reports the faces of wanted that the mask lacks as placed and those of the mask that wanted
// lacks as removed, in Side order, and updates the mask; the mask stays while the machine's
// chunk has no wiring of the kind.
void applyWiringSides(Machine& machine, uint64_t componentIndex, uint8_t& connectedSides, uint8_t wanted);

// Asks counts(side) of every face in Side order and reports the differences from the mask. Every
// machine does this every tick and the answers rarely change, so the wiring is looked up only
// when they do.
template <typename Counts>
void reportWiringSides(Machine& machine, uint64_t componentIndex, uint8_t& connectedSides, Counts&& counts)
{
    uint8_t wanted = 0;
    for (const Side side : Side::all) {
        if (counts(side))
            wanted = static_cast<uint8_t>(wanted | (1 << side.value));
    }
    if (wanted != connectedSides)
        applyWiringSides(machine, componentIndex, connectedSides, wanted);
}

// Reports every face of the mask removed; the mask itself is left as it is.
void withdrawWiringSides(Machine& machine, uint64_t componentIndex, uint8_t connectedSides);

} // namespace quarrytide
