#pragma once
// The barrel: stores up to 100000 units of one fluid. Pipes fill and empty it through its top,
// and fluid items are emptied into it and filled from it. The first fluid that it agrees to take
// becomes its fluid for its whole life, also when it runs empty. Which fluids it may hold
// depends on the tier of its block kind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/kinds/BarrelTier.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

// The block side of a barrel: the tier of the metal it is made of.
class IBarrelBlock {
public:
    virtual ~IBarrelBlock() = default;

    virtual BarrelTier getBarrelTier() const = 0;
};

class MBarrel : public Machine, public SlottedInventory, public IFluidMachine {
public:
    static constexpr int inputSlot = 0;
    static constexpr int outputSlot = 1;
    static constexpr int32_t capacity = 100000;

    MBarrel(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // The input slot takes an item holding a fluid the barrel may hold now (its own, or any its
    // tier holds while it has none), the output slot a fluid item with room for the barrel's
    // fluid (any fluid item while the barrel has none); either slot an empty stack.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Only the top takes a pipe.
    bool canConnectFluidPipe(Side side) override;
    // Binds the barrel to the fluid when it has none yet, whether or not any is then poured.
    int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid) override;
    int getMaxFluidToRelease(std::optional<Side> side, const std::string& fluid) override;

    // Empty while the barrel has no fluid yet.
    std::string getFluidName();
    int getFluidAmount();
    // Whether the block here is a barrel whose tier holds the registered fluid.
    bool canStoreFluid(const std::string& fluid);
};

} // namespace quarrytide
