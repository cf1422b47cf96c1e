#pragma once
// The machine of the incinerator block: it destroys every stack that a belt brings, whatever its
// size, for 10 J from a wire at its Bottom face. Without the energy the stack stays on the belt.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MIncinerator : public Machine, public IElectricMachine, public IBeltMachine {
public:
    static constexpr int32_t energyPerStack = 10;

    MIncinerator(LocalWorld& world, glm::ivec3 pos);

    // No state of its own: the electric component keeps the energy.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;
    void onItemStackEntering(Side side, ItemStack& stack) override;
};

} // namespace quarrytide
