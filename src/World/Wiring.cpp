/*
 * Gives each wiring kind its own static name and index, so the three counters, starting at 0, stay
 * independent.
 */
#include "World/Wiring.h"

const std::string ElectricWiring::compName = "main:electricWiring";
uint64_t ElectricWiring::compIndex = 0;
const std::string FluidWiring::compName = "main:fluidWiring";
uint64_t FluidWiring::compIndex = 0;
const std::string DataWiring::compName = "main:dataWiring";
uint64_t DataWiring::compIndex = 0;

Wiring::Wiring(const uint8_t*, size_t) { }
