/*
 * Defines the blocks for machines and work tables, whose visible state is one meta byte per cell.
 * Constructors prepare the texture states up front, numbered by the same bits as the meta byte, so
 * a kind's state list, screwdriver rule, canPlace, light and sound have to agree on those bits.
 * Where a kind can be turned and also has a panel, the screwdriver is tried first and ends the
 * use. Sides are numbered in pairs, 0/1, 2/3 and 4/5, so value ^ 1 is the opposite side.
 */
#include "blocks/kinds/MachineBlocks.h"

#include <utility>

#include "blocks/kinds/MachineBlockRules.h"
#include "blocks/kinds/ParticleEffects.h"
#include "entities/IWorldActor.h"
#include "entities/Player.h"
#include "foundation/Sound.h"
#include "items/ItemRecipe.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
uint8_t facingMeta(IWorldActor& actor) { return static_cast<uint8_t>(actor.getSideFacing2D().value); }

// Flipping bit 0 gives the opposite side of the same pair: 2 becomes 3 and 1 becomes 0.
uint8_t facingAwayMeta(IWorldActor& actor) { return static_cast<uint8_t>(actor.getSideFacing2D().value ^ 1); }

// Bit 2 lies just above the two low bits that hold a side, or a pot's temperature step; metas 4 to
// 7 are lit.
bool isLit(uint8_t meta) { return (meta & 4) != 0; }

// The centre of the face opposite a generator's output side, where its front shows.
glm::ivec3 generatorFrontVoxel(uint8_t meta)
{
    // away is 1 when the output is the lower side of its pair, which puts the front at the far
    // edge, 8. Meta 0 gives (8, 4, 4) and meta 3 gives (4, 0, 4). The lit bit plays no part.
    const int away = 1 - (meta & 1);
    return (meta & 2) != 0 ? glm::ivec3(4, 8 * away, 4) : glm::ivec3(8 * away, 4, 4);
}

// Output on the side of bits 0-1, front (lit or not) opposite: both generators' states.
MachineStates generatorStates(const std::string& machine, const std::string& sideTexture)
{
    // machine is copied into the lambda because the returned builder outlives this call. State 6
    // is 4 + 2: output on side 2 and the lit front on side 3.
    return { sideBottomTop(sideTexture, sideTexture, machine + "/top"), {},
        [](int state) { return "output" + sideName(state & 3) + (state < 4 ? "Off" : "On"); },
        [machine](int state, std::array<std::string, 6>& faces) {
            faces[static_cast<size_t>(state & 3)] = machine + "/output";
            faces[static_cast<size_t>((state & 3) ^ 1)] = machine + (state < 4 ? "/front" : "/frontOn");
        } };
}

std::string inputStateName(int state) { return "input" + sideName(state); }
} // namespace

// Accumulator

Accumulator::Accumulator(std::string name)
    : DiggableSpriteBlock(std::move(name), "Accumulator", 30.0f, "accumulatorOutput", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> Accumulator::makeSprites()
{
    const std::string output = "accumulator/output";
    return MachineStates {
        { output, output, output, output, output, output }, {}, inputStateName,
        [](int state, std::array<std::string, 6>& faces) { faces[static_cast<size_t>(state)] = "accumulator/input"; }
    }.build(6);
}

void Accumulator::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    // Without the return, a turn would also open the panel. Rule six lets the input reach the
    // bottom and top as well.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::six))
        return;
    openMachinePanel(world, player, pos, "main:AccumulatorController");
}

void Accumulator::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

bool Accumulator::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    // Placement is never refused here; the call serves to fill in meta, with the input side
    // opposite the one that the actor faces.
    meta = facingAwayMeta(actor);
    return true;
}

// Barrel

namespace {
std::vector<SpriteBlock::Sprite> barrelSprites(const std::string& word)
{
    const std::string base = "barrel/" + word;
    // Coordinates count eighths of a cell, so the barrel is set in by one eighth on its four sides
    // and stands full height. It has a single state, since nothing in this class writes its meta.
    return { { sideBottomTop(base + "/side", base + "/bottom", base + "/top"), { { { 1, 1, 0 }, { 7, 7, 8 } } },
        "default", {} } };
}
} // namespace

Barrel::Barrel(std::string name, std::string displayName, float hardness, BarrelTier tier)
    : DiggableSpriteBlock(std::move(name), std::move(displayName), hardness, "barrel/" + getTexName(tier) + "/side",
        barrelSprites(getTexName(tier)))
    , tier(tier)
{
    if (tier == BarrelTier::Wooden)
        withWoodSounds();
    else
        withMetalSounds();
}

std::string Barrel::getTexName(BarrelTier tier)
{
    switch (tier) {
    case BarrelTier::Wooden:
        return "wooden";
    case BarrelTier::Steel:
        return "steel";
    default:
        return "lead";
    }
}

void Barrel::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, "main:BarrelController");
}

void Barrel::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

// Construction table

ConstructTable::ConstructTable(std::string name)
    : DiggableBasicBlock(std::move(name), "Construction Table", 15.0f,
        sideBottomTop("constructTableSide", "constructTableBottom", "constructTableTop"), wholeCube,
        "constructTableTop")
{
    withWoodSounds();
}

void ConstructTable::onInteract(LocalWorld&, Player& player, glm::ivec3, Side, const RGBABytes&)
{
    // No machine is looked up here: the panel receives the recipe level in place of a position.
    player.connectController(
        "main:ConstructionTableController", static_cast<int32_t>(ItemRecipe::Level::ConstructionTable));
}

// Crate

Crate::Crate(std::string name)
    : DiggableBasicBlock(
        std::move(name), "Crate", 90.0f, sideBottomTop("crateSide", "crateTopBottom", "crateTopBottom"), wholeCube, "")
{
    withWoodSounds();
}

void Crate::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, "main:CrateController");
}

void Crate::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

// Grinding bowl

GrindingBowl::GrindingBowl(std::string name)
    : DiggableBasicBlock(std::move(name), "Grinding bowl", 60.0f,
        sideBottomTop("grindingBowlSide", "clay", "grindingBowlTop"), { { 0, 0, 0 }, { 8, 8, 4 } }, "")
{
}

void GrindingBowl::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, "main:GrindingBowlController");
}

void GrindingBowl::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

// Incinerator

Incinerator::Incinerator(std::string name)
    : DiggableBasicBlock(std::move(name), "Incinerator", 90.0f,
        sideBottomTop("incinerator/side", "incinerator/bottom", "incinerator/top"), wholeCube, "incinerator/icon")
{
    withMetalSounds();
}

// Block breaker

BlockBreaker::BlockBreaker(std::string name)
    : DiggableSpriteBlock(std::move(name), "Block Breaker", 60.0f, getStateNames())
{
    withMetalSounds();
}

const std::vector<std::string>& BlockBreaker::getStateNames()
{
    // The static list is built on the first call and lives to the end of the program, so the
    // returned reference stays valid and all block breakers share it.
    static const std::vector<std::string> names = activityPhaseStateNames();
    return names;
}

// The empty override swallows every use, a screwdriver's included, so this class offers no way to
// turn the block once it is placed.
void BlockBreaker::onInteract(LocalWorld&, Player&, glm::ivec3, Side, const RGBABytes&) { }

void BlockBreaker::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

bool BlockBreaker::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = facingMeta(actor);
    return true;
}

// Block placer

BlockPlacer::BlockPlacer(std::string name)
    : DiggableSpriteBlock(std::move(name), "Block Placer", 60.0f, "blockPlacer/icon", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> BlockPlacer::makeSprites()
{
    return MachineStates {
        sideBottomTop("blockPlacer/side", "blockPlacer/bottom", "blockPlacer/top"), {},
        [](int state) { return "placing" + sideName(state); },
        [](int state, std::array<std::string, 6>& faces) { faces[static_cast<size_t>(state)] = "blockPlacer/placing"; }
    }.build(4);
}

void BlockPlacer::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    turnWithScrewdriver(world, player, pos, ScrewdriverRule::four);
}

bool BlockPlacer::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = facingMeta(actor);
    return true;
}

// Combustion generator

CombustionGenerator::CombustionGenerator(std::string name)
    : DiggableSpriteBlock(std::move(name), "Combustion generator", 90.0f, "combustionGenerator/front", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> CombustionGenerator::makeSprites()
{
    return generatorStates("combustionGenerator", "combustionGenerator/side").build(8);
}

void CombustionGenerator::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    // fourKeep leaves bit 2 alone, so a lit generator stays lit while its output moves: meta 7
    // turns to 4. Rule four would clear the bit, and with it the light and the sound.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::fourKeep))
        return;
    openMachinePanel(world, player, pos, "main:CombustionGeneratorController");
}

void CombustionGenerator::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

glm::vec3 CombustionGenerator::getLightColor(uint8_t meta)
{
    return isLit(meta) ? glm::vec3(0.0f, 0.2f, 0.5f) : glm::vec3(0.0f);
}

glm::ivec3 CombustionGenerator::getLightOffset(uint8_t meta) { return generatorFrontVoxel(meta); }

bool CombustionGenerator::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = facingAwayMeta(actor);
    return true;
}

Sound& CombustionGenerator::getBackgroundSound(uint8_t meta) { return isLit(meta) ? Sound::combustion : Sound::NONE; }

// Dynamo

Dynamo::Dynamo(std::string name)
    : DiggableSpriteBlock(std::move(name), "Dynamo", 60.0f, "dynamo/icon", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> Dynamo::makeSprites()
{
    // One crank box per state, a quarter turn apart round the shaft: low x, high y, high x, low y.
    // The order must follow the states, or the crank would jump as the meta counts up.
    static const BoundingBox<int> cranks[4] = {
        { { 0, 3, 6 }, { 3, 5, 8 } },
        { { 3, 5, 6 }, { 5, 8, 8 } },
        { { 5, 3, 6 }, { 8, 5, 8 } },
        { { 3, 0, 6 }, { 5, 3, 8 } },
    };
    std::vector<Sprite> states = MachineStates { sideBottomTop("dynamo/side", "dynamo/bottom", "dynamo/side"), {},
        [](int state) { return "state" + std::to_string(state); }, nullptr }
                                     .build(4);
    // Each state gets a base plate two eighths thick, a shaft from there to the top and its own
    // crank. cranks has four entries, so the loop relies on build(4).
    for (size_t state = 0; state < states.size(); ++state)
        states[state].boxes = { { { 0, 0, 0 }, { 8, 8, 2 } }, { { 3, 3, 2 }, { 5, 5, 8 } }, cranks[state] };
    return states;
}

void Dynamo::onInteract(LocalWorld& world, Player&, glm::ivec3 pos, Side, const RGBABytes&)
{
    // Only an MDynamo at pos counts: with no machine, or another kind, the use ends before the
    // crank moves.
    auto* const dynamo = dynamic_cast<MDynamo*>(world.getMachine(pos).get());
    if (!dynamo)
        return;
    dynamo->recharge();
    // A missing meta counts as 0. The & 3 wraps state 3 round to 0, so repeated use takes the
    // crank full circle.
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    world.setBlockMeta(pos, static_cast<uint8_t>((meta + 1) & 3), false);
}

// Electric lamp

const char* const ElectricLamp::colorNames[7] = { "red", "green", "yellow", "blue", "magenta", "cyan", "white" };

ElectricLamp::ElectricLamp(std::string name)
    : DiggableSpriteBlock(std::move(name), "Electric Lamp", 15.0f, "electricLamp/off/white", makeSprites())
{
    withGlassSounds();
}

std::vector<SpriteBlock::Sprite> ElectricLamp::makeSprites()
{
    // The colour bits are 1 for red, 2 for green and 4 for blue, and colorNames lists their sums
    // from 1 up, hence colour - 1: 5 is magenta. Colour 0 takes the first name, which keeps the
    // index from going to -1.
    const auto colourName = [](int state) -> std::string {
        const int colour = state & 7;
        return colorNames[colour == 0 ? 0 : colour - 1];
    };
    // Base faces can stay empty because fill() writes all six. State 13 is 8 + 5: named magentaOn,
    // with the texture electricLamp/on/magenta.
    return MachineStates {
        {}, {}, [colourName](int state) { return colourName(state) + (state < 8 ? "Off" : "On"); },
        [colourName](int state, std::array<std::string, 6>& faces) {
            faces.fill("electricLamp/" + std::string(state < 8 ? "off" : "on") + "/" + colourName(state));
        }
    }.build(16);
}

void ElectricLamp::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    // The colour rule leaves bit 3 alone, so a lamp changes colour without going on or off: 15
    // becomes 9, white to red, still lit.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::colour))
        return;
    Block::onInteract(world, player, pos, side, hitColour);
}

glm::vec3 ElectricLamp::getLightColor(uint8_t meta)
{
    if ((meta & 8) == 0)
        return glm::vec3(0.0f);
    // A colour bit that is not set still gives 0.15, so no channel of a lit lamp is fully dark:
    // meta 14 is 8 + 6 and gives (0.15, 1, 1), cyan.
    const auto channel = [meta](int bit) { return (meta & (1 << bit)) != 0 ? 1.0f : 0.15f; };
    return { channel(0), channel(1), channel(2) };
}

// Meta 7 is colour 7 with bit 3 clear: a new lamp starts white and off.
void ElectricLamp::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos) { world.setBlockMeta(pos, 7, false); }

// Engineering table

EngineeringTable::EngineeringTable(std::string name)
    : DiggableSpriteBlock(std::move(name), "Engineering Table", 90.0f, "engineeringTable/top", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> EngineeringTable::makeSprites()
{
    return MachineStates {
        sideBottomTop("engineeringTable/side", "engineeringTable/bottom", "engineeringTable/top"), {}, inputStateName,
        [](int state, std::array<std::string, 6>& faces) {
            faces[static_cast<size_t>(state)] = "engineeringTable/electricInput";
        }
    }.build(4);
}

void EngineeringTable::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    // Bit 2 selects the working sound, so the turn has to keep it: meta 6 becomes 7 and the table
    // goes on sounding.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::fourKeep))
        return;
    openMachinePanel(world, player, pos, "main:EngineeringTableController");
}

void EngineeringTable::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

bool EngineeringTable::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = facingAwayMeta(actor);
    return true;
}

Sound& EngineeringTable::getBackgroundSound(uint8_t meta) { return isLit(meta) ? Sound::construct : Sound::NONE; }

// Fluid dispenser

FluidDispenser::FluidDispenser(std::string name)
    : DiggableSpriteBlock(std::move(name), "Fluid Dispenser", 60.0f,
        std::vector<std::string> {
            "outputWest", "outputEast", "outputSouth", "outputNorth", "outputBottom", "outputTop" })
{
    withMetalSounds();
}

void FluidDispenser::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    turnWithScrewdriver(world, player, pos, ScrewdriverRule::six);
}

bool FluidDispenser::canPlace(LocalWorld&, IWorldActor&, glm::ivec3, Side side, uint8_t& meta)
{
    // The side passed in decides, not the actor: the output goes on the opposite one, so side 5
    // gives meta 4. The constructor lists the state names in side order, which makes 4
    // outputBottom.
    meta = static_cast<uint8_t>(side.value ^ 1);
    return true;
}

// Indicator lights

IndicatorLights::IndicatorLights(std::string name)
    : DiggableSpriteBlock(std::move(name), "Indicator Lights", 60.0f, "indicatorLights/state15", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> IndicatorLights::makeSprites()
{
    return MachineStates {
        {}, {}, [](int state) { return "state" + std::to_string(state); },
        [](int state, std::array<std::string, 6>& faces) {
            // All six faces are assigned here, which is why the base faces are left empty. Only
            // the four sides change with the state.
            faces
                = sideBottomTop("indicatorLights/state" + std::to_string(state), "casing/tin/data", "casing/tin/blank");
        }
    }.build(16);
}

// Item deployer

ItemDeployer::ItemDeployer(std::string name)
    : DiggableSpriteBlock(std::move(name), "Item Deployer", 90.0f, getStateNames())
{
    withMetalSounds();
}

const std::vector<std::string>& ItemDeployer::getStateNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        // Bits 0-1 are the side, bits 2-3 the phase, bit 4 the activity and bit 5 the sign. State
        // 54 is 32 + 16 + 4 + 2: active, side 2, phase 1, Pos. A name's place in the list is its
        // state number, so the loop must count up from 0.
        for (int state = 0; state < 64; ++state)
            list.push_back(((state & 16) == 0 ? "inactive" : "active") + sideName(state & 3)
                + std::to_string((state >> 2) & 3) + (state < 32 ? "Neg" : "Pos"));
        return list;
    }();
    return names;
}

void ItemDeployer::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    // Flipping bit 5 swaps Neg and Pos and leaves side, phase and activity alone: 54 becomes 22.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::bit5))
        return;
    Block::onInteract(world, player, pos, side, hitColour);
}

bool ItemDeployer::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = facingMeta(actor);
    return true;
}

// Logic box

LogicBox::LogicBox(std::string name)
    : DiggableSpriteBlock(std::move(name), "Logic Box", 90.0f, "logicBox/side", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> LogicBox::makeSprites()
{
    const std::string side = "logicBox/side";
    // The state is the input side, while the name tells the output side, state ^ 1: state 2 takes
    // data in on side 2 and is named for side 3.
    return MachineStates {
        { side, side, side, side, side, side }, {}, [](int state) { return "output" + sideName(state ^ 1); },
        [](int state, std::array<std::string, 6>& faces) {
            faces[static_cast<size_t>(state)] = "logicBox/dataInput";
            faces[static_cast<size_t>(state ^ 1)] = "logicBox/dataOutput";
        }
    }.build(6);
}

void LogicBox::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::six))
        return;
    openMachinePanel(world, player, pos, "main:LogicBoxController");
}

bool LogicBox::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = facingAwayMeta(actor);
    return true;
}

// Oil refinery

OilRefinery::OilRefinery(std::string name)
    : DiggableSpriteBlock(std::move(name), "Oil Refinery", 30.0f, "oilRefinery/side", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> OilRefinery::makeSprites()
{
    // Input and output sit on opposite horizontal faces, both derived from the state. The electric
    // input is the bottom face in all four states, so turning the block does not move it.
    return MachineStates {
        sideBottomTop("oilRefinery/side", "oilRefinery/electricInput", "oilRefinery/top"), {}, inputStateName,
        [](int state, std::array<std::string, 6>& faces) {
            faces[static_cast<size_t>(state)] = "oilRefinery/input";
            faces[static_cast<size_t>(state ^ 1)] = "oilRefinery/output";
        }
    }.build(4);
}

void OilRefinery::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    // Rule four clears every bit above the side bits; a flag added there would be lost at the next
    // turn.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::four))
        return;
    openMachinePanel(world, player, pos, "main:OilRefineryController");
}

void OilRefinery::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

// Pot

Pot::Pot(std::string name, bool iron)
    : DiggableSpriteBlock(std::move(name), iron ? "Iron Pot" : "Stone Pot", 60.0f,
        "pot/" + std::string(iron ? "iron" : "stone") + "/side0", makeSprites(iron))
    , iron(iron)
{
    if (iron)
        withMetalSounds();
    else
        withStoneSounds();
}

std::vector<SpriteBlock::Sprite> Pot::makeSprites(bool iron)
{
    const std::string material = iron ? "iron" : "stone";
    // From the bottom up: a foot, a neck set in by one eighth, a floor, then four walls round an
    // open hollow. The first two walls run the full depth and the other two only from 1 to 7, so
    // the corners do not overlap.
    const std::vector<BoundingBox<int>> boxes = { { { 0, 0, 0 }, { 8, 8, 1 } }, { { 1, 1, 1 }, { 7, 7, 2 } },
        { { 0, 0, 2 }, { 8, 8, 3 } }, { { 0, 0, 3 }, { 1, 8, 7 } }, { { 7, 0, 3 }, { 8, 8, 7 } },
        { { 1, 0, 3 }, { 7, 1, 7 } }, { { 1, 7, 3 }, { 7, 8, 7 } } };
    // Bits 0-1 are the temperature step and bit 2 the fire: state 6 is lit-temp2 with the texture
    // side6. The boxes go to the builder, so all eight states share one shape.
    return MachineStates {
        {}, boxes,
        [](int state) { return (state < 4 ? "unlit" : "lit") + std::string("-temp") + std::to_string(state & 3); },
        [material](int state, std::array<std::string, 6>& faces) {
            faces = sideBottomTop(
                "pot/" + material + "/side" + std::to_string(state), "planks", "pot/" + material + "/top");
        }
    }.build(8);
}

void Pot::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, iron ? "main:IronPotController" : "main:StonePotController");
}

void Pot::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

glm::vec3 Pot::getLightColor(uint8_t meta)
{
    // The glow follows the temperature step and not the lit bit: an unlit pot at step 2 still
    // gives (0.4, 0.24, 0), and a lit one at step 0 gives no light.
    const float level = static_cast<float>(meta & 3);
    return { 0.2f * level, 0.12f * level, 0.0f };
}

float Pot::getLightVariance(uint8_t meta) { return isLit(meta) ? 0.1f : 0.0f; }

glm::ivec3 Pot::getLightOffset(uint8_t) { return { 4, 4, 1 }; }

void Pot::getCollisionBoxes(World&, glm::ivec3 pos, std::vector<BoundingBox<double>>& out)
{
    // One solid box stands in for the seven drawn ones, so the hollow counts as filled for
    // collisions. Its height, 0.875, is 7 / 8 of a cell, the top of the walls.
    const glm::dvec3 corner(pos);
    out.push_back({ corner, corner + glm::dvec3(1.0, 1.0, 0.875) });
}

Sound& Pot::getBackgroundSound(uint8_t meta) { return isLit(meta) ? Sound::fire : Sound::NONE; }

void Pot::getEffects(uint8_t meta, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out)
{
    if (isLit(meta))
        out.push_back(std::make_shared<PotEffect>(pos, effectClockMs()));
}

// Pump

Pump::Pump(std::string name)
    : DiggableSpriteBlock(std::move(name), "Pump", 90.0f, "pump/side", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> Pump::makeSprites()
{
    const std::string side = "pump/side";
    // Shifts by four, so states 0 to 5 put the input on sides 4, 5, 0, 1, 2 and 3: state 0 takes
    // in at the bottom and puts out at the top. Code that needs the input side from the state must
    // apply the same shift.
    const auto inputSide = [](int state) { return (state + 4) % 6; };
    return MachineStates {
        { side, side, side, side, side, side }, {},
        [inputSide](int state) { return "input" + sideName(inputSide(state)); },
        [inputSide](int state, std::array<std::string, 6>& faces) {
            const int input = inputSide(state);
            faces[static_cast<size_t>(input ^ 1)] = "pump/output";
            faces[static_cast<size_t>(input)] = "pump/input";
            // The electric input needs a face off the line between input and output: the bottom,
            // 4, when that line is horizontal, and side 3 when input and output take up 4 and 5.
            faces[input >= 4 ? 3 : 4] = "pump/electricInput";
        }
    }.build(6);
}

void Pump::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::six))
        return;
    openMachinePanel(world, player, pos, "main:PumpController");
}

// Quartz clock

QuartzClock::QuartzClock(std::string name)
    : DiggableSpriteBlock(std::move(name), "Quartz Clock", 90.0f, "quartzClock/top", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> QuartzClock::makeSprites()
{
    return MachineStates {
        sideBottomTop("quartzClock/side", "quartzClock/bottom", "quartzClock/top"), {}, inputStateName,
        [](int state, std::array<std::string, 6>& faces) {
            faces[static_cast<size_t>(state)] = "quartzClock/dataOutput";
        }
    }.build(4);
}

void QuartzClock::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::fourKeep))
        return;
    openMachinePanel(world, player, pos, "main:QuartzClockController");
}

void QuartzClock::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

bool QuartzClock::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    // The data output goes on the side that the actor faces, without the flip that the generators
    // use.
    meta = facingMeta(actor);
    return true;
}

// Solar panel

SolarPanel::SolarPanel(std::string name)
    : DiggableSpriteBlock(std::move(name), "Solar Panel", 30.0f, std::vector<std::string> { "default" })
{
    withGlassSounds();
    // These two come after the glass set so that the metal sounds are the ones that stand for
    // placing and breaking.
    withPlacingSound(Sound::placingMetal);
    withBreakingSound(Sound::breakingMetal);
}

// Steam generator

SteamGenerator::SteamGenerator(std::string name)
    : DiggableSpriteBlock(std::move(name), "Steam generator", 90.0f, "steamGenerator/front", makeSprites())
{
    withStoneSounds();
}

std::vector<SpriteBlock::Sprite> SteamGenerator::makeSprites()
{
    return generatorStates("steamGenerator", "brownBricks").build(8);
}

void SteamGenerator::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    // Bit 2 must survive the turn, as light, variance and sound all read it: meta 5 becomes 6,
    // still lit.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::fourKeep))
        return;
    openMachinePanel(world, player, pos, "main:SteamGeneratorController");
}

void SteamGenerator::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

glm::vec3 SteamGenerator::getLightColor(uint8_t meta)
{
    return isLit(meta) ? glm::vec3(0.5f, 0.2f, 0.0f) : glm::vec3(0.0f);
}

float SteamGenerator::getLightVariance(uint8_t meta) { return isLit(meta) ? 0.1f : 0.0f; }

// The light sits at the front, opposite the output, and so moves when the block is turned: meta 4
// gives (8, 4, 4) and meta 5 gives (0, 4, 4).
glm::ivec3 SteamGenerator::getLightOffset(uint8_t meta) { return generatorFrontVoxel(meta); }

bool SteamGenerator::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    // With the output opposite the side that the actor faces, the front ends up on the faced side.
    // Bit 2 is clear, so a new generator starts unlit.
    meta = facingAwayMeta(actor);
    return true;
}

Sound& SteamGenerator::getBackgroundSound(uint8_t meta) { return isLit(meta) ? Sound::fire : Sound::NONE; }

} // namespace quarrytide
