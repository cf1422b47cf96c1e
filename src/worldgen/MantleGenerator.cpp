#include "worldgen/MantleGenerator.h"

#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
constexpr uint64_t mantleKey = 0x242E5B1A33BE67F7;
constexpr int floorZ = -128;

// An air block and the side of it on which a solid neighbour lies.
struct Candidate {
    glm::ivec3 position;
    int side;
};

glm::ivec3 stepToward(int side)
{
    glm::ivec3 step(0);
    step[side >> 1] = (side & 1) ? 1 : -1;
    return step;
}

// The last layer of each axis is never a candidate position; its blocks still count as
// neighbours.
std::vector<Candidate> findCandidates(const Chunk& chunk)
{
    std::vector<Candidate> candidates;
    for (int z = 0; z < 15; ++z) {
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 15; ++x) {
                const glm::ivec3 position(x, y, z);
                if (chunk.getBlockId(position) != 0)
                    continue;
                for (int side = 0; side < 6; ++side) {
                    const glm::ivec3 neighbour = position + stepToward(side);
                    if (Chunk::isLocalPosition(neighbour) && chunk.getBlockId(neighbour) != 0)
                        candidates.push_back({ position, side });
                }
            }
        }
    }
    return candidates;
}
} // namespace

MantleGenerator::MantleGenerator(SurvivalWorldGenerator& generator)
    : generator(generator)
    , node(generator.getRootNode()(mantleKey))
{
}

void MantleGenerator::generate(Chunk& chunk) const
{
    const int originZ = chunk.getBase().z;
    if (originZ > floorZ)
        return;
    if (originZ < floorZ) {
        placeCrystal(chunk);
        return;
    }
    // The floor overwrites whatever is there, tunnel air included.
    const int ringwoodite = generator.getWorld().getBlockId("main:ringwoodite");
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                chunk.setBlockId({ x, y, z }, ringwoodite);
        }
    }
}

void MantleGenerator::placeCrystal(Chunk& chunk) const
{
    const std::vector<Candidate> candidates = findCandidates(chunk);
    if (candidates.empty())
        return;
    const glm::ivec3 origin = chunk.getBase();
    const uint64_t columnKey
        = static_cast<uint64_t>(static_cast<uint32_t>(origin.x)) << 32 | static_cast<uint32_t>(origin.y);
    const GeneratorNode crystalNode = GeneratorNode(node.permute(columnKey))(static_cast<uint32_t>(origin.z));
    // Quartz, emerald and lapis 20, 30 and 50 times in a hundred.
    const uint64_t kind = crystalNode.getSeed() % 100;
    const char* name = kind <= 19 ? "main:quartzCrystal" : (kind <= 49 ? "main:emeraldCrystal" : "main:lapisCrystal");
    const Candidate& chosen = candidates[crystalNode[0] % candidates.size()];
    chunk.setBlockId(chosen.position, generator.getWorld().getBlockId(name));
    // The meta says the face of the solid block the crystal grows on.
    chunk.setMeta(chosen.position, static_cast<uint8_t>(chosen.side));
}

} // namespace quarrytide
