#pragma once
// The firebox of the fuel-fired machines (the pots and the steam generator): it takes one fuel
// item whenever the last one has burnt out, adds heat while fuel burns and loses a share of its
// heat every tick. The heat is a count from 0, not a temperature in kelvins.

#include <cstdint>

#include "items/ItemStack.h"

namespace quarrytide {

struct FuelHeater {
    uint32_t temperature = 0;
    // Ticks of burning left from the current fuel item.
    uint32_t fuelCurrent = 0;
    // The burn time of the last fuel item taken.
    uint32_t fuelBatch = 0;

    // One tick: refuel from the slot when the fire is out, burn and heat, then cool by the
    // integer part of factor times the heat (at least 1). Answers whether fuel burned.
    bool update(ItemStack& fuelSlot, uint32_t heatStep, float coolingFactor);
    // The heat lost in one tick at the given heat.
    static uint32_t coolingLoss(uint32_t temperature, float coolingFactor);
};

} // namespace quarrytide
