/*
 * Defines the global fluid registry, whose registerAllFluids adds nothing.
 */
#include "World/FluidRegistry.h"

FluidRegistry fluidRegistry;

void FluidRegistry::registerAllFluids() { }
