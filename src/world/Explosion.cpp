#include "world/Explosion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blocks/Block.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// One axis of the box centre +- radius, kept inside the coordinates that exist.
struct Range {
    int64_t low;
    int64_t high;
};

Range rangeAround(int32_t centre, int32_t radius)
{
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    return Range { std::max<int64_t>(int64_t(centre) - radius, lowest),
        std::min<int64_t>(int64_t(centre) + radius, highest) };
}

// The origin of the chunk holding a coordinate: rounded down to a multiple of 16, also below 0.
int64_t chunkOrigin(int64_t coordinate) { return coordinate & ~int64_t(15); }
} // namespace

Explosion::Explosion(LocalWorld& world, glm::ivec3 centre, double power, int32_t radius)
    : world(world)
    , centre(centre)
    , power(power)
    , radius(radius)
{
    // The box is empty, although its ends may still fall into one chunk.
    if (radius < 0)
        return;
    const Range x = rangeAround(centre.x, radius);
    const Range y = rangeAround(centre.y, radius);
    const Range z = rangeAround(centre.z, radius);
    for (int64_t chunkZ = chunkOrigin(z.low); chunkZ <= chunkOrigin(z.high); chunkZ += 16) {
        for (int64_t chunkY = chunkOrigin(y.low); chunkY <= chunkOrigin(y.high); chunkY += 16) {
            for (int64_t chunkX = chunkOrigin(x.low); chunkX <= chunkOrigin(x.high); chunkX += 16) {
                const glm::ivec3 origin(chunkX, chunkY, chunkZ);
                chunks.push_back(world.requestChunk(origin, nullptr, 0.0f));
            }
        }
    }
}

bool Explosion::isReady() const
{
    return std::all_of(chunks.begin(), chunks.end(), [](const ChunkHandle& chunk) { return chunk->isReady(); });
}

void Explosion::explode()
{
    const Range x = rangeAround(centre.x, radius);
    const Range y = rangeAround(centre.y, radius);
    const Range z = rangeAround(centre.z, radius);
    for (int64_t posZ = z.low; posZ <= z.high; ++posZ) {
        for (int64_t posY = y.low; posY <= y.high; ++posY) {
            for (int64_t posX = x.low; posX <= x.high; ++posX) {
                const int64_t dx = posX - centre.x;
                const int64_t dy = posY - centre.y;
                const int64_t dz = posZ - centre.z;
                const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
                if (distance > static_cast<float>(radius))
                    continue;
                const glm::ivec3 pos(posX, posY, posZ);
                Block* const block = world.getBlockAt(pos);
                if (!block)
                    crash("Explosion affecting an unloaded chunk.");
                // 0 at the centre, the full power at the rim; a radius of 0 gives NaN, which
                // removes nothing.
                const double strength = static_cast<double>(distance) / radius * power;
                if (strength >= block->getHardness())
                    world.setBlockAt(pos, 0, 0, true);
            }
        }
    }
    world.playSound(Sound::explosion, centre, glm::vec3(0.0f));
}

} // namespace quarrytide
