#pragma once
// The dynamo: a hand-cranked source of a few joules. Each use of its block fills its buffer to 5
// J, which the network takes through the bottom face.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MDynamo : public Machine, public IElectricMachine {
public:
    static constexpr int32_t capacity = 5;

    MDynamo(LocalWorld& world, glm::ivec3 pos);

    // The energy is the electric component's state; the dynamo keeps none of its own.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    // One crank: the buffer becomes full.
    void recharge();
    int getEnergy();
};

} // namespace quarrytide
