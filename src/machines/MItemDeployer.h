#pragma once
// The machine of the item-deployer block: it uses every stack that a belt brings on the block
// beside it, as a player standing in its cell would, for 10 J a delivery, and passes what is left
// on to its output belt. Meta bits 0-1 hold the output side (the input is opposite), bits 2-3
// follow the output belt's clock, bit 5 picks the using side across the belt line. It acts in
// the world as an IWorldActor. It has no motor: the motor behind its feeding belt drives its
// output belt too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/IWorldActor.h"
#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MItemDeployer : public Machine, public IElectricMachine, public IBeltMachine, public IWorldActor {
public:
    static constexpr int32_t energyPerUse = 10;
    static constexpr uint8_t usingDirectionBit = 32;

    MItemDeployer(LocalWorld& world, glm::ivec3 pos);

    // Keeps meta bits 2-3 on the output belt's clock.
    void update() override;
    // No state of its own.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;
    // Spends 10 J whether or not the item does anything, uses it, and passes the rest on.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // For the input side: the output belt.
    void getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out) override;

    // The using side xor 1.
    Side getSideFacing2D() override;
    bool isUsingItemDirectly() override;

    Side getOutputSide();
    Side getInputSide();
    // Across the belt line: South or North for a West or East output, West or East for a South
    // or North output, the positive one when bit 5 is set.
    Side getUsingSide();

    static Side getUsingSide(uint8_t meta);

private:
    uint8_t readMeta();
};

} // namespace quarrytide
