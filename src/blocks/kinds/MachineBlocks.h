/*
 * Declares block classes that pair a block base with a machine type through the mixin's template
 * argument. Per-cell state lives outside these objects: methods take a position or a meta byte,
 * and the data members hold only what is fixed for the whole kind. The meta byte is the link
 * between the parts: canPlace can write it through its reference parameter, and light, sound and
 * effects are later worked out from it alone. Where a class leaves out an override, the inherited
 * behaviour applies, so a missing declaration is as much a decision as a present one.
 */
#pragma once
// The block kinds of the single-cell machines: each creates its cell's machine, chooses the meta
// byte on placement, opens the machine's panel or turns the block with a screwdriver on use,
// drops its block item and what the machine holds, and shows its sprite states, light and sound
// from the meta byte. The construction table is the one kind without a machine. Panels are
// opened by registry name with the machine's position.

#include <memory>
#include <string>
#include <vector>

#include "blocks/BasicBlock.h"
#include "blocks/IMachineBlock.h"
#include "blocks/SpriteBlock.h"
#include "blocks/kinds/BarrelTier.h"
#include "machines/MAccumulator.h"
#include "machines/MBarrel.h"
#include "machines/MBlockBreaker.h"
#include "machines/MBlockPlacer.h"
#include "machines/MCombustionGenerator.h"
#include "machines/MCrate.h"
#include "machines/MDynamo.h"
#include "machines/MElectricLamp.h"
#include "machines/MEngineeringTable.h"
#include "machines/MFluidDispenser.h"
#include "machines/MGrindingBowl.h"
#include "machines/MIncinerator.h"
#include "machines/MIndicatorLights.h"
#include "machines/MItemDeployer.h"
#include "machines/MLogicBox.h"
#include "machines/MOilRefinery.h"
#include "machines/MPot.h"
#include "machines/MPump.h"
#include "machines/MQuartzClock.h"
#include "machines/MSolarPanel.h"
#include "machines/MSteamGenerator.h"

namespace quarrytide {

// A sprite-state machine kind that a player digs by hand.
class DiggableSpriteBlock : public SpriteBlock {
public:
    using SpriteBlock::SpriteBlock;
    // Hand digging is granted here for every sprite kind below, so a kind that should need a tool
    // has to override this again or derive from SpriteBlock directly.
    bool canManuallyDig() override { return true; }
};

// The same grant for kinds without sprite states. It is a second class because BasicBlock's
// constructors must be inherited in place of SpriteBlock's.
class DiggableBasicBlock : public BasicBlock {
public:
    using BasicBlock::BasicBlock;
    bool canManuallyDig() override { return true; }
};

// The machine comes in as a second base beside the block base, so one object answers both as block
// and as the maker of MAccumulator machines.
class Accumulator : public DiggableSpriteBlock, public MachineBlockMixin<MAccumulator> {
public:
    explicit Accumulator(std::string name);
    // Static, so that a constructor can call it while still building the arguments for its base
    // class, when no object exists yet. The other makeSprites functions follow the same rule.
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    // The meta byte is a non-const reference: the method both answers whether the block may stand
    // here and hands back the state that it chose.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

// The extra IBarrelBlock base lets code ask for a barrel's tier without depending on this class.
class Barrel : public DiggableSpriteBlock, public MachineBlockMixin<MBarrel>, public IBarrelBlock {
public:
    // One class serves several barrels that differ in names, hardness and tier. Base classes are
    // built before the tier member, so base arguments must be worked out from the parameter;
    // getTexName is static and takes the tier for that reason.
    Barrel(std::string name, std::string displayName, float hardness, BarrelTier tier);
    // "wooden", "steel", or "lead" for any other tier.
    static std::string getTexName(BarrelTier tier);
    BarrelTier getBarrelTier() const override { return tier; }
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;

    // Const, because the tier belongs to the kind and not to a cell: changing a placed barrel's
    // tier means putting another block there.
    const BarrelTier tier;
};

// Without the machine mixin there is no machine whose contents could drop, so the inherited
// harvest rule is kept and only the use is overridden.
class ConstructTable : public DiggableBasicBlock {
public:
    explicit ConstructTable(std::string name);
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
};

// A crate has neither sprite states nor a placement rule of its own, so the plain block base is
// enough; its contents belong to the machine at its position.
class Crate : public DiggableBasicBlock, public MachineBlockMixin<MCrate> {
public:
    explicit Crate(std::string name);
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
};

class GrindingBowl : public DiggableBasicBlock, public MachineBlockMixin<MGrindingBowl> {
public:
    explicit GrindingBowl(std::string name);
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // Needs the position as well as the world, because the stacks lie in that cell's machine and
    // not in this shared block object.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
};

// Its use is the held item's.
class Incinerator : public DiggableBasicBlock, public MachineBlockMixin<MIncinerator> {
public:
    // Neither use nor harvest is overridden in this class, so both follow the bases.
    explicit Incinerator(std::string name);
};

class BlockBreaker : public DiggableSpriteBlock, public MachineBlockMixin<MBlockBreaker> {
public:
    explicit BlockBreaker(std::string name);
    // Returns a reference, so the list has to outlive the call; a local vector would leave the
    // caller with a dangling reference.
    static const std::vector<std::string>& getStateNames();
    // A use does nothing, whatever the player holds.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

// Unlike BlockBreaker it declares no harvest override, so the inherited rule decides what drops.
class BlockPlacer : public DiggableSpriteBlock, public MachineBlockMixin<MBlockPlacer> {
public:
    explicit BlockPlacer(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

class CombustionGenerator : public DiggableSpriteBlock, public MachineBlockMixin<MCombustionGenerator> {
public:
    explicit CombustionGenerator(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    // Light and sound receive only the meta byte, with no world or position. A change in the
    // machine therefore shows only once it has been written to the cell's meta.
    glm::vec3 getLightColor(uint8_t meta) override;
    glm::ivec3 getLightOffset(uint8_t meta) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    // The result is a reference and cannot be null, so a silent state needs a real object such as
    // Sound::NONE.
    Sound& getBackgroundSound(uint8_t meta) override;
};

class Dynamo : public DiggableSpriteBlock, public MachineBlockMixin<MDynamo> {
public:
    explicit Dynamo(std::string name);
    static std::vector<Sprite> makeSprites();
    // Any use cranks: the machine recharges and the crank turns one state.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
};

// The starting state is set in onPlaced, which has no meta parameter, so it must be written to the
// world after the block is there instead of being chosen in canPlace.
class ElectricLamp : public DiggableSpriteBlock, public MachineBlockMixin<MElectricLamp> {
public:
    // Valid indices are 0 to 6. A meta byte can hold up to 255, so an index taken from one must be
    // masked or checked first.
    static const char* const colorNames[7];

    explicit ElectricLamp(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    glm::vec3 getLightColor(uint8_t meta) override;
    // A new lamp is white and not lit.
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
};

// Overrides the sound but none of the light methods, so its working state is heard without
// changing the inherited light.
class EngineeringTable : public DiggableSpriteBlock, public MachineBlockMixin<MEngineeringTable> {
public:
    explicit EngineeringTable(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    Sound& getBackgroundSound(uint8_t meta) override;
};

// Offers no sprite or state list of its own, in contrast to most kinds here, so its states have to
// be supplied by the constructor.
class FluidDispenser : public DiggableSpriteBlock, public MachineBlockMixin<MFluidDispenser> {
public:
    explicit FluidDispenser(std::string name);
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // Points away from the block it is placed against.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

// Its use is the held item's.
class IndicatorLights : public DiggableSpriteBlock, public MachineBlockMixin<MIndicatorLights> {
public:
    explicit IndicatorLights(std::string name);
    static std::vector<Sprite> makeSprites();
};

// Placement and use are its own, while the harvest rule is inherited, as with BlockPlacer.
class ItemDeployer : public DiggableSpriteBlock, public MachineBlockMixin<MItemDeployer> {
public:
    explicit ItemDeployer(std::string name);
    static const std::vector<std::string>& getStateNames();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

class LogicBox : public DiggableSpriteBlock, public MachineBlockMixin<MLogicBox> {
public:
    explicit LogicBox(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

// Has no placement override, so the starting meta is not chosen in this class.
class OilRefinery : public DiggableSpriteBlock, public MachineBlockMixin<MOilRefinery> {
public:
    explicit OilRefinery(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
};

class Pot : public DiggableSpriteBlock, public MachineBlockMixin<MPot> {
public:
    // The flag picks between two kinds served by one class. It is passed on to makeSprites as an
    // argument because the member is not yet set while the base is being built.
    Pot(std::string name, bool iron);
    static std::vector<Sprite> makeSprites(bool iron);
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    glm::vec3 getLightColor(uint8_t meta) override;
    // Goes with getLightColor and getLightOffset: all three must read the same meta bits, or a pot
    // that is out could still flicker.
    float getLightVariance(uint8_t meta) override;
    glm::ivec3 getLightOffset(uint8_t meta) override;
    // Seven eighths of a block tall, whatever the sprite.
    void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override;
    Sound& getBackgroundSound(uint8_t meta) override;
    // Effects carry state, as PotEffect remembers how far it has emitted, so they are handed out
    // as shared pointers that can be kept between updates. The position is a float vector, the
    // form in which an effect stores its origin.
    void getEffects(uint8_t meta, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out) override;

    // Fixed for the kind, so an iron pot and its counterpart are two separate block objects.
    const bool iron;
};

class Pump : public DiggableSpriteBlock, public MachineBlockMixin<MPump> {
public:
    explicit Pump(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
};

class QuartzClock : public DiggableSpriteBlock, public MachineBlockMixin<MQuartzClock> {
public:
    explicit QuartzClock(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
};

// Its use is the held item's.
class SolarPanel : public DiggableSpriteBlock, public MachineBlockMixin<MSolarPanel> {
public:
    // Adds only a constructor; everything else about the block comes from its bases.
    explicit SolarPanel(std::string name);
};

// Combines placement, harvest, light and sound overrides, so a change to its meta layout has to be
// carried through all of them together.
class SteamGenerator : public DiggableSpriteBlock, public MachineBlockMixin<MSteamGenerator> {
public:
    explicit SteamGenerator(std::string name);
    static std::vector<Sprite> makeSprites();
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    glm::vec3 getLightColor(uint8_t meta) override;
    float getLightVariance(uint8_t meta) override;
    glm::ivec3 getLightOffset(uint8_t meta) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    Sound& getBackgroundSound(uint8_t meta) override;
};

} // namespace quarrytide
