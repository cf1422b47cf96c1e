#pragma once
// The base of the cable block kinds: electric wires, fluid pipes and data cables, thin blocks
// that join up with their neighbours. A cell's meta byte is its connection mask (bit s set: the
// cell connects across side s), which picks one of 64 generated sprites and the collision boxes.
// Placing or removing a cable reports it to its kind's wiring component of the chunk's level-0
// node; which neighbours a cable joins, and which network it belongs to, the derived kind decides.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Chunk;
class LocalWorld;
class Wiring;

class PipelineBlock : public SpriteBlock {
public:
    // One sprite per connection mask.
    static constexpr size_t maskCount = 64;

    // texturePattern names the face textures with "$+" standing for "<side>/<variant>" and the
    // icon with "icon"; a pattern without "$+" names one texture for all of them. inset is the
    // distance in voxels from each face of the cell to the pipe's core.
    PipelineBlock(std::string name, std::string displayName, const char* texturePattern, int inset);
    ~PipelineBlock() override;

    // The descriptions of the 64 masks, mask m at index m, named by m in six binary digits
    // (Top first, West last).
    static std::vector<Sprite> makeSprites(const char* texturePattern, int inset);

    bool canManuallyDig() override;
    bool isFullyOpaque() override;
    // Sets or clears the bit of that side without notifying anything; the network is not told.
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    // Writes the mask without notification, then reports the cell to its network.
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    // The core and one arm per connected side, following the mask rather than the voxel art;
    // none while the cell's meta cannot be read.
    void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override;
    // The boxes of the mask that onPlaced will write: the connections the cell would make now.
    void getPlacedCollisionBoxes(
        LocalWorld& world, glm::ivec3 pos, uint8_t meta, std::vector<BoundingBox<double>>& out) override;
    void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta) override;

    // The kind's wiring component of the chunk's level-0 node; null while the node has none.
    virtual Wiring* getWiringFor(Chunk& chunk) = 0;
    // Whether the cable at pos joins whatever is on side.
    virtual bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) = 0;

    int getInset() const { return inset; }

private:
    // The sides the cable at pos joins, as meta bits.
    int connectionMask(LocalWorld& world, glm::ivec3 pos);
    void appendMaskBoxes(glm::ivec3 pos, int mask, std::vector<BoundingBox<double>>& out) const;

    const int inset;
    // In cell coordinates: the core, then the arm of each side in Side order.
    std::array<BoundingBox<double>, 7> localBoxes;
};

} // namespace quarrytide
