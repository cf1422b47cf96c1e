/*
 * Runs a prepaid light timer: update buys time when litTicks is 0, spends one tick and mirrors the
 * result in the block's meta, while the serializing pair carries unspent ticks over a save.
 */
#include "machines/MElectricLamp.h"

#include <algorithm>

#include "machines/components/ElectricComponent.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MElectricLamp::MElectricLamp(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
}

void MElectricLamp::update()
{
    // Buying and counting down happen in the same update: 0 becomes 20, then 19, and the twentieth
    // lit update leaves 0, so the next one pays again without a dark tick between. The top face is
    // tried when the bottom could not pay.
    if (litTicks == 0 && (tryPayFrom(Side::Bottom) || tryPayFrom(Side::Top)))
        litTicks = ticksPerJoule;
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    uint8_t shown = static_cast<uint8_t>(*meta & ~litBit);
    if (litTicks > 0) {
        --litTicks;
        shown = static_cast<uint8_t>(shown | litBit);
    }
    if (shown != *meta)
        world.setBlockMeta(pos, shown, false);
}

void MElectricLamp::serializeState(std::vector<uint8_t>& out) { serializeInto(out, litTicks); }

void MElectricLamp::deserializeState(const uint8_t* data, size_t size)
{
    // A damaged count would keep a lamp lit or dark for ever; the lamp needs at most 20.
    int32_t decoded = litTicks;
    if (deserialize(data, size, decoded))
        litTicks = std::clamp(decoded, 0, ticksPerJoule);
}

bool MElectricLamp::canConnectElectricWire(Side side) { return side == Side::Bottom || side == Side::Top; }

bool MElectricLamp::tryPayFrom(Side side)
{
    ElectricComponent& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(side, 1);
    return electric.tryConsume(1);
}

} // namespace quarrytide
