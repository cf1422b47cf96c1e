#pragma once
// The interface of machines that take part in the fluid pipe network. A machine without it is
// not part of any pipe network.

#include <optional>
#include <string>

#include "foundation/Side.h"

namespace quarrytide {

class IFluidMachine {
public:
    virtual ~IFluidMachine() = default;

    // Whether a fluid pipe touching side joins the machine to the fluid network.
    virtual bool canConnectFluidPipe(Side side) = 0;
    // How many units of the fluid the machine takes now through side (no side: from a held
    // item). Default: 0.
    virtual int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid);
    // How many units of the fluid the machine gives now through side (no side: into an item).
    // Default: 0.
    virtual int getMaxFluidToRelease(std::optional<Side> side, const std::string& fluid);
};

} // namespace quarrytide
