#pragma once
// The block kind whose look, collision shape and ray-hit shape come from block sprites: one or
// more states, each an 8 x 8 x 8 voxel sprite with a collision mask; the meta byte of a cell
// selects the state (meta modulo the state count). The per-cell queries are valid once
// loadBlockSprites has run for the kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "blocks/Block.h"
#include "blocks/BlockSprite.h"
#include "blocks/TextureVoxelizer.h"

namespace quarrytide {

class IBlockSpriteDesigner;
class IScriptEngine;

class SpriteBlock : public Block {
public:
    // The description of one state.
    struct Sprite {
        // Face texture names in Side order: West, East, South, North, Bottom, Top.
        std::array<std::string, 6> textures;
        // Voxel boxes inside the 8 x 8 x 8 sprite (maximum exclusive) filled from the face
        // textures, in list order; the whole cube is (0, 0, 0) to (8, 8, 8).
        std::vector<BoundingBox<int>> boxes;
        std::string name;
        // Face textures of single boxes, by index into boxes; the others use textures.
        std::unordered_map<size_t, std::array<std::string, 6>> boxTextures;
    };

    // The icon texture name of a kind built from state names only.
    static constexpr const char* invalidIconTexture = "<invalid>";

    // A kind must have at least one state.
    SpriteBlock(std::string name, std::string displayName, float hardness, std::string iconTexture,
        std::vector<Sprite> sprites);
    // States given by name only: their art must come from a design script or a sprite directory.
    SpriteBlock(std::string name, std::string displayName, float hardness, const std::vector<std::string>& stateNames);
    ~SpriteBlock() override;

    void loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite) override;
    uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) override;
    // The voxel ray test against the state's collision mask; writes the colour of every mask
    // voxel it examines into hitColour and the face through which the hit voxel was entered
    // into side (left as passed when the first voxel examined is solid).
    bool isIntersectedByRay(
        World& world, glm::ivec3 pos, glm::dvec3 origin, glm::dvec3 dir, Side& side, RGBABytes& hitColour) override;
    bool isFullyOpaque() override;
    // The state's boxes moved to the cell; none while the cell's meta is not known.
    void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override;
    // The boxes of the state that meta selects.
    void getPlacedCollisionBoxes(
        LocalWorld& world, glm::ivec3 pos, uint8_t meta, std::vector<BoundingBox<double>>& out) override;

    // Called once by loadBlockSprites before the design script runs. Base: nothing.
    virtual void onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine);

    const std::vector<std::string>& getStateNames() const { return stateNames; }
    const std::vector<Sprite>& getSprites() const { return sprites; }
    const std::string& getIconTexture() const { return iconTexture; }
    // After loading: one entry per state, in state order.
    const std::vector<uint32_t>& getSpriteIds() const { return spriteIds; }
    const std::vector<std::vector<BoundingBox<double>>>& getStateCollisionBoxes() const { return collisionBoxes; }
    const std::vector<std::shared_ptr<BlockSprite>>& getBlockSprites() const { return blockSprites; }

    // The state that meta selects among count states: meta itself when below count, else meta
    // modulo count.
    static size_t selectState(uint8_t meta, size_t count) { return meta < count ? meta : meta % count; }

private:
    static std::array<uint32_t, 256> emptySpriteByMeta();
    // The sprite of a state from its first source: a blank for an unnamed state, the design
    // script, the state's sprite directory, the face textures of its boxes, or the dummy.
    BlockSprite makeStateSprite(
        size_t state, IBlockSpriteDesigner& designer, TextureVoxelizer::TextureCache& textures) const;
    // Records the state's opacity, sprite, atlas id and collision boxes.
    void addLoadedState(IBlockAtlas& atlas, BlockSprite sprite);
    // The ready-made icon, else the icon texture or the first state's side profile noised by the
    // icon bias texture or the first state's bias profile.
    void makeIcon(Bitmap& icon, bool dumping) const;
    // The boxes of the state that meta selects, moved to the cell.
    void appendStateBoxes(glm::ivec3 pos, uint8_t meta, std::vector<BoundingBox<double>>& out) const;

    std::vector<uint32_t> spriteIds;
    // The sprite id of every meta value, so that drawing a cell needs no division; empty space
    // until the sprites are loaded.
    std::array<uint32_t, 256> spriteByMeta = emptySpriteByMeta();
    std::vector<std::vector<BoundingBox<double>>> collisionBoxes;
    std::vector<std::string> stateNames;
    bool fullyOpaque = true;
    std::vector<Sprite> sprites;
    std::vector<std::shared_ptr<BlockSprite>> blockSprites;
    std::string iconTexture;
};

} // namespace quarrytide
