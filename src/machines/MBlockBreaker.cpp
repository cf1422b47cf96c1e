/*
 * Turns the block behind the machine into item drops and feeds them to a belt on the opposite
 * side. A tick recharges, breaks if the buffer is empty, offers the front drop to the belt,
 * advances the belt and then records the result in the meta. The buffer links breaking and
 * delivery, and it is what gets saved or handed out.
 */
#include "machines/MBlockBreaker.h"

#include <memory>
#include <optional>

#include "blocks/Block.h"
#include "foundation/Sound.h"
#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/BeltMotorComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MBlockBreaker::MBlockBreaker(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
    addComponent<BeltMotorComponent>();
}

void MBlockBreaker::update()
{
    // The breaker's chunk stays loaded while the breaker exists.
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    getComponent<ElectricComponent>().rechargeFrom(Side::Bottom, energyTarget);
    const Side output { *meta & 3 };
    const std::shared_ptr<Belt> belt = getComponent<BeltComponent>().getOutputBelt(output);
    // Waiting for an empty buffer limits it to the drops of one block, so a blocked belt stops the
    // breaking too.
    if (dropBuffer.empty())
        tryBreak(pos + Belt::unitVector(output.opposite()));
    // Tested anew after the break, so fresh drops can reach the belt in the same tick. A stack
    // with items left stays at the front for the next one.
    if (!dropBuffer.empty()) {
        belt->tryInsertAt(0, dropBuffer.front());
        if (dropBuffer.front().isEmpty())
            dropBuffer.pop_front();
    }
    const bool running = getComponent<BeltMotorComponent>().tryAdvance(belt);
    // Side 1, clock 6 and running give 1 | 8 | 16 = 25.
    const auto updated = static_cast<uint8_t>(output.value | ((belt->time & 3) << 2) | (running ? runningBit : 0));
    if (updated != *meta)
        world.setBlockMeta(pos, updated, false);
}

void MBlockBreaker::tryBreak(glm::ivec3 target)
{
    if (!world.canBreak(target))
        return;
    Block* const block = world.getBlockAt(target);
    if (!block || block->getId() == "main:air")
        return;
    ElectricComponent& electric = getComponent<ElectricComponent>();
    // The energy is checked last and taken just before the break, so a target that is refused
    // costs nothing.
    if (electric.getEnergy() < energyPerBreak)
        return;
    electric.drainEnergy(energyPerBreak);
    std::vector<ItemStack> drops;
    // The drops are collected while the block still stands in the world; it is replaced by air
    // afterwards.
    block->getHarvestedStacks(world, target, drops);
    world.playSound(*block->getBreakingSound(), target, glm::vec3(0.0f));
    world.setBlockAt(target, 0, 0, true);
    for (ItemStack& drop : drops) {
        if (!drop.isEmpty())
            dropBuffer.push_back(std::move(drop));
    }
}

void MBlockBreaker::serializeState(std::vector<uint8_t>& out) { serializeInto(out, dropBuffer); }

void MBlockBreaker::deserializeState(const uint8_t* data, size_t size)
{
    dropBuffer.clear();
    deserialize(data, size, dropBuffer);
    // Unknown kinds decode as empty stacks; the buffer holds only stacks with items.
    dropBuffer.remove_if([](const ItemStack& stack) { return stack.isEmpty(); });
}

void MBlockBreaker::takeContents(std::vector<ItemStack>& out)
{
    for (ItemStack& stack : dropBuffer)
        out.push_back(std::move(stack));
    // The moved stacks are still list entries, so they are cleared to keep them from being handed
    // out or saved again.
    dropBuffer.clear();
}

bool MBlockBreaker::canConnectElectricWire(Side side) { return side == Side::Bottom; }

void MBlockBreaker::onItemStackEntering(Side, ItemStack&) { }

// Gives the same side as output.opposite() in update: facing side 2 breaks on side 3.
Side MBlockBreaker::getBreakingSide() { return Side { (world.getBlockMeta(pos).value_or(0) & 3) ^ 1 }; }

} // namespace quarrytide
