#pragma once
// The machine of the block-placer block: it places the block items that a belt brings into the
// cell on its placing side (the whole meta byte), one block per delivery for 10 J, acting in the
// world as an IWorldActor so that block kinds see the placer where they would see a player.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/IWorldActor.h"
#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MBlockPlacer : public Machine, public IElectricMachine, public IBeltMachine, public IWorldActor {
public:
    static constexpr int32_t energyPerBlock = 10;

    MBlockPlacer(LocalWorld& world, glm::ivec3 pos);

    // No state of its own.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;
    // Places one block of a block item stack; energy is taken only once the placement is accepted.
    void onItemStackEntering(Side side, ItemStack& stack) override;

    // The side facing back from the placing side: the placing side xor 1.
    Side getSideFacing2D() override;
    bool isUsingItemDirectly() override;

    // The whole meta as a side; nothing for a meta above 5 (a damaged block), which places nothing.
    std::optional<Side> getPlacingSide();
};

} // namespace quarrytide
