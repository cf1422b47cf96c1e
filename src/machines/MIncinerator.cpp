/*
 * Burns belt stacks on arrival: energy is fetched and paid at the moment a stack enters, so the
 * class needs no update.
 */
#include "machines/MIncinerator.h"

#include "foundation/Sound.h"
#include "items/ItemStack.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MIncinerator::MIncinerator(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
}

void MIncinerator::serializeState(std::vector<uint8_t>&) { }

void MIncinerator::deserializeState(const uint8_t*, size_t) { }

bool MIncinerator::canConnectElectricWire(Side side) { return side == Side::Bottom; }

void MIncinerator::onItemStackEntering(Side, ItemStack& stack)
{
    if (stack.isEmpty())
        return;
    ElectricComponent& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(Side::Bottom, energyPerStack);
    // The wire is drawn on first, but this payment decides; on failure the caller's stack is left
    // untouched.
    if (!electric.tryConsume(energyPerStack))
        return;
    // The parameter refers to the caller's stack, so emptying it is what destroys the items.
    stack = ItemStack();
    world.playSound(Sound::incinerate, pos, glm::vec3(0.0f));
}

} // namespace quarrytide
