/*
 * Refuses draining by default, so a machine that supplies energy must override this.
 */
#include "machines/IElectricMachine.h"

namespace quarrytide {

bool IElectricMachine::canDrainEnergyFromSide(Side) { return false; }

} // namespace quarrytide
