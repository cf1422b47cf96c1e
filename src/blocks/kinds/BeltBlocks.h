#pragma once
// The block kinds of belt logistics: the conveyor, whose blocks form belts in the world's belt
// manager; the belt motor, which drives a belt; the belt junction, which routes items; and the
// item extractor, which pulls items out of a machine onto a belt. A player's use of a conveyor or
// a motor acts by the collision-mask colour hit: red marks the rollers, green the belt surface.

#include <string>
#include <vector>

#include "blocks/IMachineBlock.h"
#include "blocks/kinds/MachineBlocks.h"
#include "machines/MBeltJunction.h"
#include "machines/MBeltMotor.h"
#include "machines/MItemExtractor.h"

namespace quarrytide {

class ConveyorBelt : public DiggableSpriteBlock {
public:
    explicit ConveyorBelt(std::string name);
    // The 32 states shared with the belt motor.
    static const std::vector<std::string>& getStateNames();

    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // Travels the way the placing actor faces.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta) override;
    void onWalkingOver(World& world, glm::ivec3 pos, PhysicsEntity& entity) override;
    // The sprite of the belt view covering pos, else the state of meta.
    uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) override;
    bool isSpriteFromWorldState() const override { return true; }
    // The atlas sprite id of the state, modulo the 32 states; belt views animate with these.
    // Valid once the sprites are loaded.
    uint32_t getBeltSpriteForMeta(uint32_t state) const;
};

class BeltMotor : public DiggableSpriteBlock, public MachineBlockMixin<MBeltMotor> {
public:
    explicit BeltMotor(std::string name);

    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    // While running, pushes the entity along the motor's direction at 1/48 block per tick.
    void onWalkingOver(World& world, glm::ivec3 pos, PhysicsEntity& entity) override;
    Sound& getBackgroundSound(uint8_t meta) override;
};

class BeltJunction : public DiggableSpriteBlock, public MachineBlockMixin<MBeltJunction> {
public:
    explicit BeltJunction(std::string name);
    static std::vector<Sprite> makeSprites();

    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The input face looks at the placer.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

class ItemExtractor : public DiggableSpriteBlock, public MachineBlockMixin<MItemExtractor> {
public:
    explicit ItemExtractor(std::string name);
    static std::vector<Sprite> makeSprites();

    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // Only against a side face of a casing or of a machine that lets extractors connect there;
    // the output then points away from it.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    Sound& getBackgroundSound(uint8_t meta) override;
};

} // namespace quarrytide
