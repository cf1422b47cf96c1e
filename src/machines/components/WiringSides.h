#pragma once
// How the electric, fluid and data cable components keep their machine's faces registered as
// machine ports of their wiring kind: each face that starts to count is reported placed, each
// that stops counting is reported removed, and the mask of reported faces is kept by the
// component (bit s for side s) and saved with it.

#include <cstdint>
#include <functional>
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

// The machine chunk's wiring component at a registration index; null while there is none.
Wiring* getMachineWiring(Machine& machine, uint64_t componentIndex);

// Compares every face, in Side order, with the mask and reports the differences.
void reportWiringSides(
    Machine& machine, uint64_t componentIndex, uint8_t& connectedSides, const std::function<bool(Side)>& counts);

// Reports every face of the mask removed; the mask itself is left as it is.
void withdrawWiringSides(Machine& machine, uint64_t componentIndex, uint8_t connectedSides);

}  // namespace quarrytide
