#pragma once
// The view of a new flat world, for the benchmarks of chunks streaming into the window: every
// chunk below z = 0 inside a player's view box is loaded and filled, one layer of one kind on top,
// 15 of a second below, a third further down, air above. Each kind draws every block with one
// atlas node, as most block kinds do, so a solid chunk takes the full 585 octree nodes.

#include <memory>
#include <string>

#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/Block.h"
#include "blocks/IBlockAtlas.h"
#include "entities/Player.h"

namespace quarrytide {

namespace flatGroundStreaming {

// Draws every state with one atlas node.
class AtlasSpriteKind : public Block {
public:
    AtlasSpriteKind(const std::string& name, uint32_t sprite)
        : Block(name, name, 1.0f)
        , sprite(sprite)
    {
    }
    void loadBlockSprites(IBlockAtlas&, Bitmap&, VoxelSprite&) override { }
    uint32_t getBlockSprite(glm::ivec3, uint8_t, World&) override { return sprite; }
    bool isFullyOpaque() override { return true; }

    const uint32_t sprite;
};

inline std::string groundKindName(int i) { return "main:bench_ground_kind" + std::to_string(i); }

inline void registerGroundKinds()
{
    for (int i = 0; i < 3; ++i)
        benchKinds::registerBlockOnce(std::make_unique<AtlasSpriteKind>(groundKindName(i), 20u + uint32_t(i)));
}

// A player standing at (8, 8, 8) with both view distances set.
inline std::shared_ptr<Player> makeBenchPlayer(benchWorld::Setup& setup, int distance)
{
    auto player = std::make_shared<Player>(*setup.world, "main:player", 1, "bench");
    player->position = { 8.0, 8.0, 8.0 };
    player->setViewDistance(distance, distance);
    return player;
}

// Loads and fills the ground of the player's view box; the setup keeps those chunks loaded.
inline void loadGround(benchWorld::Setup& setup, const Player& player)
{
    const BoundingBox<int> box = player.getViewBox();
    const int top = setup.world->getBlockId(groundKindName(0));
    const int middle = setup.world->getBlockId(groundKindName(1));
    const int bottom = setup.world->getBlockId(groundKindName(2));
    for (int z = box.min.z; z < 0; z += 16) {
        for (int y = box.min.y; y < box.max.y; y += 16) {
            for (int x = box.min.x; x < box.max.x; x += 16) {
                Chunk& chunk = setup.load({ x, y, z });
                for (int layer = 0; layer < 16; ++layer)
                    chunk.fillLayer(layer, z == -16 ? (layer == 15 ? top : middle) : bottom);
            }
        }
    }
}

// The chunks of the view box at a distance (both ways): (2d + 1)^3.
constexpr size_t viewBoxChunks(int distance)
{
    return size_t(2 * distance + 1) * (2 * distance + 1) * (2 * distance + 1);
}

} // namespace flatGroundStreaming

} // namespace quarrytide
