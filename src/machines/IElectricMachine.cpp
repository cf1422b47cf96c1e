#include "machines/IElectricMachine.h"

bool IElectricMachine::canDrainEnergyFromSide(Side) { return false; }
