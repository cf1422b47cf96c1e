/*
 * Answers 0 units both ways, so a machine overrides just the direction it supports.
 */
#include "machines/IFluidMachine.h"

namespace quarrytide {

int IFluidMachine::getMaxFluidToAccept(std::optional<Side>, const std::string&) { return 0; }

int IFluidMachine::getMaxFluidToRelease(std::optional<Side>, const std::string&) { return 0; }

} // namespace quarrytide
