#include "entities/Player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/Settings.h"

namespace {
// Box corners are computed in 64 bits and clamped, so a player near the end of the coordinate
// range or a huge view distance gives a box that stops at the range instead of wrapping.
int clampToInt(int64_t value)
{
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t floorToChunk(int64_t value) { return value & ~int64_t(15); }
} // namespace

Player::Player(World& world, std::string typeName, uint64_t id, std::string userName)
    : PhysicsEntity(world, std::move(typeName), id, glm::dvec3(0.0), glm::vec3(0.0f))
    , name(std::move(userName))
    , view(world)
{
}

BoundingBox<int> Player::getViewBox() const
{
    const int64_t horizontal = int64_t(settings.horizontalViewDistance) * 16;
    const int64_t vertical = int64_t(settings.verticalViewDistance) * 16;
    const int64_t fx = static_cast<int64_t>(std::floor(position.x));
    const int64_t fy = static_cast<int64_t>(std::floor(position.y));
    const int64_t fz = static_cast<int64_t>(std::floor(position.z));
    BoundingBox<int> box;
    box.min = { clampToInt(floorToChunk(fx - horizontal)), clampToInt(floorToChunk(fy - horizontal)),
        clampToInt(floorToChunk(fz - vertical)) };
    box.max = { clampToInt(floorToChunk(fx) + horizontal + 16), clampToInt(floorToChunk(fy) + horizontal + 16),
        clampToInt(floorToChunk(fz + vertical) + 16) };
    return box;
}
