// The belt views of a world: copies of the belts, advanced between updates on their own, that
// entities stand on and that the chunk window draws through one voxel-tree sprite per belt.

#include "world/World.h"

#include <mutex>
#include <shared_mutex>

#include "entities/PhysicsEntity.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
// Items ride 1/8 of a block per belt step and a belt steps every 6th tick.
constexpr double beltSpeed = 1.0 / 48.0;
} // namespace

void World::advanceBeltViews()
{
    const std::unique_lock lock(beltViewLock);
    for (auto& [id, view] : beltViews) {
        if (view.running)
            view.advance();
    }
}

void World::onWalkingOverBelt(glm::ivec3 pos, PhysicsEntity& entity)
{
    const std::shared_lock lock(beltViewLock);
    for (const auto& [id, view] : beltViews) {
        if (!view.running || !view.belt.getBlockOffset(pos))
            continue;
        glm::dvec3 velocity { 0.0 };
        velocity[view.belt.direction.axis()] = view.belt.direction.isPositive() ? beltSpeed : -beltSpeed;
        entity.beltVelocity = velocity;
    }
}

uint32_t World::getBeltSprite(glm::ivec3 pos)
{
    const std::shared_lock lock(beltViewLock);
    for (const auto& [id, view] : beltViews) {
        if (!view.belt.getBlockOffset(pos))
            continue;
        const auto sprite = beltViewSpriteIds.find(id);
        if (sprite == beltViewSpriteIds.end())
            crash("World::getBeltSprite: A sprite was not allocated to an existing belt.");
        return sprite->second;
    }
    return 0;
}

void World::assignBeltViewSprite(uint64_t id)
{
    if (!observer || beltViewSpriteIds.contains(id))
        return;
    beltViewSpriteIds.emplace(id, observer->onBeltViewAdded());
}

void World::eraseBeltViewSprite(uint64_t id)
{
    if (!observer)
        return;
    const auto sprite = beltViewSpriteIds.find(id);
    if (sprite == beltViewSpriteIds.end())
        crash("Sanity check failed: a belt view without a sprite was removed");
    observer->onBeltViewRemoved(sprite->second);
    beltViewSpriteIds.erase(sprite);
}

void World::onWindowInitDone()
{
    const std::unique_lock lock(beltViewLock);
    for (const auto& [id, view] : beltViews)
        assignBeltViewSprite(id);
}

}  // namespace quarrytide
