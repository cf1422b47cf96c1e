#pragma once
// The machine of the block-breaker block: it breaks the block on the side opposite its facing
// side (meta bits 0-1) for 10 J, keeps the drops in a buffer and puts them one item a tick onto
// its output belt, which leaves on the facing side and which it drives like a belt motor. It
// breaks again only once the buffer is empty. Meta bits 2-3 follow the belt's clock, bit 4 is
// set on ticks when its motor ran.

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include <glm/vec3.hpp>

#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MBlockBreaker : public Machine, public IElectricMachine, public IBeltMachine {
public:
    static constexpr int32_t energyPerBreak = 10;
    static constexpr int32_t energyTarget = 1000;
    static constexpr uint8_t runningBit = 16;

    MBlockBreaker(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The drop buffer as a list of stacks, front first.
    void serializeState(std::vector<uint8_t>& out) override;
    // The list-of-stacks codec: a stack that fails ends the reading, keeping those before it.
    void deserializeState(const uint8_t* data, size_t size) override;

    // The drops still buffered, front first.
    void takeContents(std::vector<ItemStack>& out) override;

    bool canConnectElectricWire(Side side) override;
    // A breaker takes nothing from belts.
    void onItemStackEntering(Side side, ItemStack& stack) override;

    Side getBreakingSide();
    const std::list<ItemStack>& getDropBuffer() const { return dropBuffer; }

private:
    // Breaks the target when it is breakable, not air, and 10 J are stored.
    void tryBreak(glm::ivec3 target);

    std::list<ItemStack> dropBuffer;
};

} // namespace quarrytide
