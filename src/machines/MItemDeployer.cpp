/*
 * Spends energy on an arriving stack, uses the stack on a neighbouring cell and hands the rest to
 * the output belt. The belt line and the using direction are decoded from the block's meta byte at
 * each call, so the object stores no orientation. update writes the belt's clock into that byte
 * and leaves the direction bits alone.
 */
#include "machines/MItemDeployer.h"

#include <optional>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/Item.h"
#include "items/ItemStack.h"
#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MItemDeployer::MItemDeployer(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
}

void MItemDeployer::update()
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    const std::shared_ptr<Belt> belt = getComponent<BeltComponent>().getOutputBelt(Side { *meta & 3 });
    // 0xF3 clears bits 2-3 and keeps the rest: meta 0x21 with belt time 6 gives 6 & 3 = 2, shifted
    // to 8, so 0x29 is stored.
    const auto updated = static_cast<uint8_t>((*meta & 0xF3) | ((belt->time & 3) << 2));
    if (updated != *meta)
        world.setBlockMeta(pos, updated, false);
}

void MItemDeployer::serializeState(std::vector<uint8_t>&) { }

void MItemDeployer::deserializeState(const uint8_t*, size_t) { }

bool MItemDeployer::canConnectElectricWire(Side side) { return side == Side::Bottom; }

void MItemDeployer::onItemStackEntering(Side, ItemStack& stack)
{
    if (stack.isEmpty())
        return;
    ElectricComponent& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(Side::Bottom, energyPerUse);
    // Without the full 10 J the stack is neither used nor passed on.
    if (!electric.tryConsume(energyPerUse))
        return;
    const Side usingSide = getUsingSide();
    const Side clickedFace = usingSide.opposite();
    // Names the side of the deployer whose neighbouring cell the item is used on.
    Log::debug(formatString("usingSide=$+", usingSide));
    stack.item->onUse(world, *this, stack, pos + Belt::unitVector(usingSide), clickedFace);
    if (stack.isEmpty())
        return;
    getComponent<BeltComponent>().getOutputBelt(getOutputSide())->tryInsertAt(0, stack);
}

void MItemDeployer::getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out)
{
    if (side == getInputSide())
        out.push_back(getComponent<BeltComponent>().getOutputBelt(side.opposite()));
}

Side MItemDeployer::getSideFacing2D() { return getUsingSide().opposite(); }

bool MItemDeployer::isUsingItemDirectly() { return true; }

Side MItemDeployer::getOutputSide() { return Side { readMeta() & 3 }; }

Side MItemDeployer::getInputSide() { return getOutputSide().opposite(); }

Side MItemDeployer::getUsingSide() { return getUsingSide(readMeta()); }

// Bit 1 tells the two belt axes apart, the xor with 2 switches to the other axis, and bit 5 picks
// the side on it. Meta 0x21 gives (1 | 0) ^ 2 = 3; meta 0x02 gives (0 | 2) ^ 2 = 0.
Side MItemDeployer::getUsingSide(uint8_t meta) { return Side { (((meta >> 5) & 1) | (meta & 2)) ^ 2 }; }

// The deployer's chunk stays loaded while the deployer exists.
uint8_t MItemDeployer::readMeta() { return world.getBlockMeta(pos).value_or(0); }

} // namespace quarrytide
