/*
 * Copies the data inputs last known to the cable component into the block's meta byte on update,
 * keeping no fields of its own.
 */
#include "machines/MIndicatorLights.h"

#include <optional>

#include "machines/components/DataCableComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MIndicatorLights::MIndicatorLights(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<DataCableComponent>();
}

void MIndicatorLights::update()
{
    const uint8_t inputs = getComponent<DataCableComponent>().getLastKnownInputs().getBits();
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    // The comparison avoids a block write on ticks without a change.
    if (meta && *meta != inputs)
        world.setBlockMeta(pos, inputs, false);
}

void MIndicatorLights::serializeState(std::vector<uint8_t>&) { }

void MIndicatorLights::deserializeState(const uint8_t*, size_t) { }

Side MIndicatorLights::getDataInputSide() { return Side::Bottom; }

} // namespace quarrytide
