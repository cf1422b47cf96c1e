#pragma once
// The interface of machines that take part in the electric network. A machine without it is
// not part of any wire network.

#include "foundation/Side.h"

namespace quarrytide {

class IElectricMachine {
public:
    virtual ~IElectricMachine() = default;

    // Whether a wire touching side joins the machine to the electric network.
    virtual bool canConnectElectricWire(Side side) = 0;
    // Whether the network may take energy out of the machine's buffer through side. Default:
    // false, as for a machine that only consumes.
    virtual bool canDrainEnergyFromSide(Side side);
};

} // namespace quarrytide
