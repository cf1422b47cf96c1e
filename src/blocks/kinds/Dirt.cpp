/*
 * Turns dirt into grass through delayed signals. Placement and neighbour changes only book a
 * check, which onSignal runs later. A check that can read its cells but finds no grass books
 * nothing further, so the next one waits for another placement or neighbour change.
 */
#include "blocks/kinds/Dirt.h"

#include <array>

#include "blocks/kinds/PlantSupport.h"
#include "foundation/Sound.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Dirt::Dirt(std::string name)
    : BasicBlock(std::move(name), "Dirt", 90.0f, "dirt")
{
    withDustSounds();
    digManually(Sound::dirtDigging);
}

Dirt::~Dirt() = default;

void Dirt::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side) { scheduleGrassCheck(world, pos); }

void Dirt::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos) { scheduleGrassCheck(world, pos); }

void Dirt::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    if (signal != grassCheckSignal) {
        Block::onSignal(world, pos, signal);
        return;
    }
    checkForGrass(world, pos);
}

void Dirt::scheduleGrassCheck(LocalWorld& world, glm::ivec3 pos)
{
    // The delay is 21600 to 86399 ticks. Each neighbour change draws it anew, so frequent changes
    // keep pushing the check back.
    PlantSupport::rescheduleSignal(world, pos, grassCheckSignal, grassCheckMinDelay, grassCheckDelaySpan);
}

void Dirt::checkForGrass(LocalWorld& world, glm::ivec3 pos)
{
    Block* const cover = world.getBlockAt(pos + glm::ivec3(0, 0, 1));
    // An unavailable cell says nothing about cover, so the check is repeated after a delay of 1
    // instead of the long random one.
    if (!cover) {
        world.sendSignal(pos, grassCheckSignal, 1);
        return;
    }
    if (cover->isFullyOpaque())
        return;
    // Only the four sides at the same height: a diagonal grass block never spreads.
    static constexpr std::array<glm::ivec3, 4> sideways { glm::ivec3(-1, 0, 0), glm::ivec3(0, -1, 0),
        glm::ivec3(0, 1, 0), glm::ivec3(1, 0, 0) };
    for (const glm::ivec3 offset : sideways) {
        const Block* const neighbour = world.getBlockAt(pos + offset);
        // One unavailable side postpones the check even if a later side in the order holds grass.
        if (!neighbour) {
            world.sendSignal(pos, grassCheckSignal, 1);
            return;
        }
        if (neighbour->getId() == "main:grass") {
            world.setBlockAt(pos, "main:grass", 0, true);
            return;
        }
    }
}

} // namespace quarrytide
