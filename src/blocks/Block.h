#pragma once
// One block kind: a single shared object per kind ("main:stone", "main:air"), created once by the
// block registry and read by every world and thread. A cell holds only a per-world block number
// and a meta byte; everything a kind does with a cell is a virtual operation that receives the
// world, the position and, where it matters, the meta byte, whose meaning each kind decides.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/BoundingBox.h"
#include "foundation/Material.h"
#include "foundation/RGBABytes.h"
#include "foundation/Side.h"

namespace quarrytide {

class BlockEffect;
class Chunk;
class IBlockAtlas;
class Model;
class ItemStack;
class IWorldActor;
class LocalWorld;
class MovementPhysics;
class PhysicsEntity;
class Bitmap;
class Player;
class Sound;
class VoxelSprite;
class World;

class Block {
public:
    // One line of a kind's debug description.
    struct Detail {
        std::string key;
        std::string value;

        bool operator==(const Detail&) const = default;
    };

    // Applies the stone rule: a pure name that begins with "stone" or ends with "Ore", "OreX" or
    // "OreMantle" gets the stone sounds, whatever the derived kind.
    Block(std::string name, std::string displayName, float hardness);
    virtual ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // The internal name, "main:" and a lowerCamelCase word.
    const std::string& getId() const { return name; }
    const std::string& getDisplayName() const { return displayName; }
    float getHardness() const { return hardness; }

    // The part of the name after its first ':'; the whole name when it has none.
    std::string getPureName() const;
    // Whether the pure name begins (ends) with the text; an empty text always matches.
    bool isPrefixed(const std::string& prefix) const;
    bool isSuffixed(const std::string& suffix) const;

    // Sound sets for the catalogue: each sets the placing, breaking and falling sounds and appends
    // its footsteps after those already there. All setters return the kind so that calls chain.
    Block& withStoneSounds();
    Block& withDustSounds();
    Block& withWoodSounds();
    Block& withMetalSounds();
    Block& withGlassSounds();
    Block& withFootstepSound(Sound& sound);
    Block& withPlacingSound(Sound& sound);
    Block& withBreakingSound(Sound& sound);
    Block& withFallingSound(Sound& sound);
    // Copies the breaking, placing and falling sounds and replaces the footstep list by other's.
    Block& withSoundsFrom(const Block& other);
    Sound* getBreakingSound() const { return breakingSound; }
    Sound* getPlacingSound() const { return placingSound; }
    Sound* getFallingSound() const { return fallingSound; }
    const std::vector<Sound*>& getFootstepSounds() const { return footstepSounds; }
    // One of the footstep sounds, chosen uniformly with a generator of the call's own; NONE when
    // the kind has none.
    Sound* getRandomFootstepSound() const;

    // count of the block item ("main:block") carrying this kind; valid once items are registered.
    ItemStack toItemStack(int count);

    // Sets the internal name of the item that grinding this block yields.
    Block& grindsTo(std::string itemName);

    // --- The operations the world, physics, machines and renderer ask, in table order. ---

    // Builds the kind's sprites into the atlas, its 8 x 8 icon and 8 x 8 x 8 item sprite, and
    // whatever collision data the kind keeps. Runs once per kind, before any per-cell query.
    virtual void loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite) = 0;
    // The atlas reference that draws the cell with this meta.
    virtual uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) = 0;
    // Whether getBlockSprite reads world state beyond its meta byte, so that only the world's
    // thread may ask it. Base: false.
    virtual bool isSpriteFromWorldState() const { return false; }
    // Whether a ray that reaches the cell hits the block. origin is where the ray enters the
    // cell, side is preset to the face entered. Base: the first collision box, in list order,
    // that the ray meets decides the side; hitColour is left alone.
    virtual bool isIntersectedByRay(
        World& world, glm::ivec3 pos, glm::dvec3 origin, glm::dvec3 dir, Side& side, RGBABytes& hitColour);
    // Whether a world-space box touches one of the cell's collision boxes; touching counts.
    virtual bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box);
    // A player used the block. Base: the held item, when there is one, is used on it.
    virtual void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour);
    // Appends what breaking the block yields. Base: one item of the block itself.
    virtual void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out);
    virtual bool canManuallyDig();
    // Whether the block fills its cell opaquely on all six faces.
    virtual bool isFullyOpaque() = 0;
    // The light emitted in this state: (0, 0, 0) emits none.
    virtual glm::vec3 getLightColor(uint8_t meta);
    virtual float getLightVariance(uint8_t meta);
    // The light's position inside the cell in eighths of a block; (4, 4, 4) is the centre.
    virtual glm::ivec3 getLightOffset(uint8_t meta);
    // Base: isFullyOpaque().
    virtual bool concealsFluidBelow();
    virtual bool isFluidInteractable();
    virtual bool isFluid();
    // The neighbour across side of the cell at pos changed. Base: nothing.
    virtual void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side);
    // An empty stack when the kind cannot be ground, else one of grindingOutputName.
    virtual ItemStack getGrindingOutput();
    // The cell has just become this kind, with notification. Base: nothing.
    virtual void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos);
    // A scheduled signal came due. Base: a deferred neighbour update (0xF0000010 plus a side)
    // becomes onNeighborUpdated; every other value is ignored.
    virtual void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal);
    // Appends the cell's collision boxes in world block units. Base: the cell's unit cube.
    virtual void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out);
    // The collision boxes this kind will have at pos once placed there with meta, while the cell
    // still holds what it replaces. Base: getCollisionBoxes, for kinds whose boxes do not depend
    // on the cell's meta.
    virtual void getPlacedCollisionBoxes(
        LocalWorld& world, glm::ivec3 pos, uint8_t meta, std::vector<BoundingBox<double>>& out);
    // Whether no entity of the world overlaps the boxes this kind would have at pos with meta.
    bool isFreeOfEntities(LocalWorld& world, glm::ivec3 pos, uint8_t meta);
    // Whether placing a block into this cell simply replaces this one.
    virtual bool canReplaceWithPlacedBlock();
    // Whether the actor may place this kind at pos against side; may choose the new cell's meta.
    // Only asks: the world is not changed here, since a caller may still decide not to place
    // (onPlaced does what placing adds).
    virtual bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta);
    // Whether this block at pos counts the cell other as one of its parts.
    virtual bool isProtectorOf(World& world, glm::ivec3 pos, glm::ivec3 other);
    // The medium inside the block, which sets friction, gravity and the player's movement rule.
    // Base: air. The result outlives the call.
    virtual MovementPhysics& getMovementPhysicsInside();
    // A sound the cell emits continuously in this state.
    virtual Sound& getBackgroundSound(uint8_t meta);
    virtual Sound& getManualDiggingSound();
    // The debug description: nine details in a fixed order.
    virtual std::vector<Detail> getDetails();
    // The cell stopped being this kind (the chunk already holds the new one). Base: nothing.
    virtual void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta);
    virtual void onWalkingOver(World& world, glm::ivec3 pos, PhysicsEntity& entity);
    // An entity starts or stops touching blocks of this kind.
    virtual void onEntering(World& world, PhysicsEntity& entity);
    virtual void onLeaving(World& world, PhysicsEntity& entity);
    // Appends the visual effects of a cell in this state; pos is the cell inside its chunk.
    virtual void getEffects(uint8_t meta, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out);
    // Whether flowing fluid destroys the block and takes its place.
    virtual bool canSweepAway();

    // The 8 x 8 icon, filled by the client's loading task; empty on a server.
    Material icon;
    // The colour on the map; the loading task sets it from the icon.
    glm::vec4 averageColor { 1.0f, 0.0f, 1.0f, 1.0f };
    // The block drawn as a held or dropped item, built by the client's loading task from the
    // kind's item sprite; null on a server.
    std::shared_ptr<Model> itemModel;

protected:
    std::string grindingOutputName;
    // Never null: silence is Sound::NONE.
    Sound* breakingSound;
    Sound* placingSound;
    std::vector<Sound*> footstepSounds;
    Sound* fallingSound;

private:
    // Sets the three sounds of a set and appends its footsteps.
    Block& withSoundSet(Sound& placing, Sound& breaking, Sound& falling, std::initializer_list<Sound*> footsteps);

    const std::string name;
    const std::string displayName;
    const float hardness;
};

} // namespace quarrytide
