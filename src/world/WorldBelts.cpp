// The belt views of a world: copies of the belts, advanced between updates on their own, that
// entities stand on and that the chunk window draws through one voxel-tree sprite per belt.

#include "world/World.h"

#include "world/BeltViewTable.h"

#include <mutex>
#include <shared_mutex>

#include "entities/PhysicsEntity.h"
#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
// Items ride 1/8 of a block per belt step and a belt steps every 6th tick.
constexpr double beltSpeed = 1.0 / 48.0;
} // namespace

// Holds the lock exclusively because advancing changes views that the readers below walk under a
// shared lock. A view that is not running stays where it is.
void World::advanceBeltViews()
{
    const std::unique_lock lock(beltViews->lock);
    for (auto& [id, view] : beltViews->views) {
        if (view.running)
            view.advance();
    }
}

// Looks for running belts under pos; a stopped belt leaves the entity's velocity alone. The loop
// does not end at a match, so if two running belts covered pos, the one visited last would decide.
void World::onWalkingOverBelt(glm::ivec3 pos, PhysicsEntity& entity)
{
    const std::shared_lock lock(beltViews->lock);
    for (const auto& [id, view] : beltViews->views) {
        if (!view.running || !view.belt.getBlockOffset(pos))
            continue;
        glm::dvec3 velocity { 0.0 };
        // Only the belt's own axis gets a speed: a belt running towards negative x gives (-1/48,
        // 0, 0), which is 1/8 of a block spread over 6 ticks.
        velocity[view.belt.direction.axis()] = view.belt.direction.isPositive() ? beltSpeed : -beltSpeed;
        entity.conveyorVelocity = velocity;
    }
}

// Stopped belts count here too, unlike in onWalkingOverBelt(). A position without a belt gives 0,
// while a belt without a sprite is a broken invariant and crashes.
uint32_t World::getBeltSprite(glm::ivec3 pos)
{
    const std::shared_lock lock(beltViews->lock);
    for (const auto& [id, view] : beltViews->views) {
        if (!view.belt.getBlockOffset(pos))
            continue;
        const auto sprite = beltViews->spriteIds.find(id);
        if (sprite == beltViews->spriteIds.end())
            crash("World::getBeltSprite: A sprite was not allocated to an existing belt.");
        return sprite->second;
    }
    return 0;
}

void World::serializeBeltViews(std::vector<uint8_t>& out)
{
    const std::shared_lock lock(beltViews->lock);
    encodeBeltViewTable(out, beltViews->views);
}

size_t World::readBeltViewTable(const uint8_t* data, size_t length)
{
    // One exclusive lock covers both decoding and sprite assignment, so with an observer present
    // no reader can find a decoded view that still lacks its sprite.
    const std::unique_lock lock(beltViews->lock);
    const size_t used = decodeBeltViewTable(data, length, beltViews->views);
    for (const auto& [id, view] : beltViews->views)
        assignBeltViewSprite(id);
    return used;
}

// Takes no lock itself; the callers here hold it exclusively. An id that already has a sprite
// keeps it, so running this over all views again is harmless.
void World::assignBeltViewSprite(uint64_t id)
{
    if (!observer || beltViews->spriteIds.contains(id))
        return;
    beltViews->spriteIds.emplace(id, observer->onBeltViewAdded());
}

// Changes the sprite table without locking, so the caller has to hold the lock exclusively. With
// an observer set, each removed view must have had a sprite.
void World::eraseBeltViewSprite(uint64_t id)
{
    if (!observer)
        return;
    const auto sprite = beltViews->spriteIds.find(id);
    if (sprite == beltViews->spriteIds.end())
        crash("Sanity check failed: a belt view without a sprite was removed");
    observer->onBeltViewRemoved(sprite->second);
    beltViews->spriteIds.erase(sprite);
}

void World::updateBeltAnimations(IWorldPainter& painter)
{
    const std::shared_lock lock(beltViews->lock);
    for (auto& [id, view] : beltViews->views) {
        const auto sprite = beltViews->spriteIds.find(id);
        if (sprite == beltViews->spriteIds.end())
            crash(formatString("$+:$+: $+: Assertion '$+' failed", __FILE__, __LINE__, "updateBeltAnimations",
                "it != beltViewSpriteIds.end()"));
        view.updateAnimation(painter, sprite->second);
    }
}

void World::drawBelts(IWorldPainter& painter)
{
    const std::shared_lock lock(beltViews->lock);
    for (auto& [id, view] : beltViews->views)
        view.draw(painter);
}

// Views that came in while there was no observer were skipped by assignBeltViewSprite(); this pass
// gives them their sprites, which updateBeltAnimations() insists on.
void World::onWindowInitDone()
{
    const std::unique_lock lock(beltViews->lock);
    for (const auto& [id, view] : beltViews->views)
        assignBeltViewSprite(id);
}

} // namespace quarrytide
