/*
 * Advances the belt leaving the side stored in the block's meta and mirrors that belt's clock and
 * running state back into the same meta. Both the tick and arriving items read the side from the
 * meta, so each write has to preserve it. Items go straight onto the belt and wait for no tick.
 */
#include "machines/MBeltMotor.h"

#include <memory>
#include <optional>

#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/BeltMotorComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MBeltMotor::MBeltMotor(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
    addComponent<BeltMotorComponent>();
}

void MBeltMotor::update()
{
    // The motor's chunk stays loaded while the motor exists.
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    const std::shared_ptr<Belt> belt = getComponent<BeltComponent>().getOutputBelt(getOutputSide(*meta));
    // The clock is read after this call, so the meta shows the belt as this tick leaves it.
    const bool running = getComponent<BeltMotorComponent>().tryAdvance(belt);
    const uint8_t updated = makeMeta(*meta, belt->time, running);
    // Writing only on a difference spares the world a block change in ticks where the phase and
    // the running bit stand still.
    if (updated != *meta)
        world.setBlockMeta(pos, updated, false);
}

void MBeltMotor::serializeState(std::vector<uint8_t>&) { }

void MBeltMotor::deserializeState(const uint8_t*, size_t) { }

bool MBeltMotor::canConnectElectricWire(Side side) { return side == Side::Bottom; }

void MBeltMotor::onItemStackEntering(Side side, ItemStack& stack)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    const Side output = getOutputSide(*meta);
    // The belt reports itself at the motor's next update.
    getComponent<BeltComponent>().getOutputBelt(output)->tryInsertAt(getEntryPosition(output, side), stack);
}

Side MBeltMotor::getOutputSide(uint8_t meta) { return Side { meta & 3 }; }

uint8_t MBeltMotor::makeMeta(uint8_t meta, uint32_t clock, bool running)
{
    // Rebuilds the byte from the side alone, so old phase and running bits cannot linger: side 2,
    // clock 7 and running give 2 + 12 + 16 = 30.
    return static_cast<uint8_t>((meta & 3) + 4 * (clock & 3) + (running ? runningBit : 0));
}

int32_t MBeltMotor::getEntryPosition(Side output, Side side)
{
    if (side == output)
        return 7;
    if (side == output.opposite())
        return 0;
    return 2;
}

} // namespace quarrytide
