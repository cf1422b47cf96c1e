/*
 * Implements placing, use, walking and sprite choice for the belt kinds. canPlace stores a
 * horizontal side in the low two bits of meta, and the later callbacks read the direction back
 * from there. The conveyor hands its work to the world's belt manager, while the motor acts on the
 * output belt of its own machine. Higher meta bits carry the motor's belt phase and the running
 * flags of motor and extractor, so code that changes meta must keep these fields apart.
 */
#include "blocks/kinds/BeltBlocks.h"

#include <memory>
#include <utility>

#include "blocks/IBlockAtlas.h"
#include "blocks/kinds/MachineBlockRules.h"
#include "entities/IWorldActor.h"
#include "entities/PhysicsEntity.h"
#include "entities/Player.h"
#include "foundation/RGBABytes.h"
#include "foundation/Sound.h"
#include "machines/IBeltMachine.h"
#include "machines/belts/Belt.h"
#include "machines/belts/BeltManager.h"
#include "machines/components/BeltComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// An entity carried at this speed crosses one block in 48 ticks.
constexpr double beltSpeed = 1.0 / 48.0;

// Any amount of red counts. Callers test it before green, so a colour with both acts as rollers.
bool hitsRollers(const RGBABytes& colour) { return colour.r != 0; }

bool hitsBeltSurface(const RGBABytes& colour) { return colour.g != 0; }

// The belt surface seen from above takes one item of the held stack; anywhere else the held
// item is used as on any block.
void putOnBeltOrUseHeldItem(
    Block& kind, LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    // Once the surface is hit from above, the use ends here whatever tryInsertInto did; the held
    // item is not used as well.
    if (hitsBeltSurface(hitColour) && side == Side::Top) {
        world.getBeltManager().tryInsertInto(pos, Side::Top, player.holdingStack());
        return;
    }
    // The qualified call skips virtual dispatch. A plain kind.onInteract would enter the override
    // that called this function and recurse without end.
    kind.Block::onInteract(world, player, pos, side, hitColour);
}

uint8_t beltFacingMeta(IWorldActor& actor) { return static_cast<uint8_t>(actor.getSideFacing2D().value); }
} // namespace

// Conveyor belt

ConveyorBelt::ConveyorBelt(std::string name)
    : DiggableSpriteBlock(std::move(name), "Conveyor Belt", 60.0f, getStateNames())
{
    withMetalSounds();
}

const std::vector<std::string>& ConveyorBelt::getStateNames()
{
    // Built on the first call and then shared by both kinds. Being static, the function can be
    // called in the constructor's base initializer, before the object exists.
    static const std::vector<std::string> names = activityPhaseStateNames();
    return names;
}

void ConveyorBelt::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    if (hitsRollers(hitColour)) {
        world.getBeltManager().tryAdvanceBelt(pos);
        return;
    }
    putOnBeltOrUseHeldItem(*this, world, player, pos, side, hitColour);
}

bool ConveyorBelt::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = beltFacingMeta(actor);
    return true;
}

void ConveyorBelt::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos)
{
    // Reads back the meta chosen in canPlace. The mask drops the bits above the direction, so 6
    // would give 6 & 3 = 2, south.
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    world.getBeltManager().addBeltSegment(pos, Side { meta & 3 });
}

void ConveyorBelt::onRemoved(LocalWorld& world, Chunk&, glm::ivec3 pos, uint8_t)
{
    world.getBeltManager().removeBeltSegment(pos);
}

void ConveyorBelt::onWalkingOver(World& world, glm::ivec3 pos, PhysicsEntity& entity)
{
    world.onWalkingOverBelt(pos, entity);
}

uint32_t ConveyorBelt::getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world)
{
    // Zero means that no belt view supplies a sprite here, and the block's own state is drawn
    // instead.
    const uint32_t beltSprite = world.getBeltSprite(pos);
    return beltSprite != 0 ? beltSprite : SpriteBlock::getBlockSprite(pos, meta, world);
}

uint32_t ConveyorBelt::getBeltSpriteForMeta(uint32_t state) const
{
    const std::vector<uint32_t>& ids = getSpriteIds();
    // Before loading there are no ids, and the modulo below would divide by zero. With 32 ids,
    // state 35 gives id 3.
    if (ids.empty())
        return IBlockAtlas::emptySpace;
    return ids[state % ids.size()];
}

// Belt motor

BeltMotor::BeltMotor(std::string name)
    : DiggableSpriteBlock(std::move(name), "Belt Motor", 60.0f, ConveyorBelt::getStateNames())
{
    withMetalSounds();
}

void BeltMotor::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    // Turning the rollers by hand moves the output belt one step. Without a machine or an output
    // belt, nothing happens.
    if (hitsRollers(hitColour)) {
        const std::shared_ptr<Machine> machine = world.getMachine(pos);
        if (!machine)
            return;
        const uint8_t meta = world.getBlockMeta(pos).value_or(0);
        const std::shared_ptr<Belt> belt = machine->getComponent<BeltComponent>().getOutputBelt(Side { meta & 3 });
        if (!belt)
            return;
        belt->advance(world);
        world.onBeltUpdated(*belt, false);
        // The time is read after the advance, so the meta shows the new phase. Bits 0 and 1 keep
        // the direction and bits 2 and 3 take the phase: direction 2 at time 5 gives (1 << 2) | 2
        // = 6. The result is at most 15, which leaves the running flag 16 off.
        world.setBlockMeta(pos, static_cast<uint8_t>(((belt->time & 3) << 2) | (meta & 3)), false);
        return;
    }
    putOnBeltOrUseHeldItem(*this, world, player, pos, side, hitColour);
}

bool BeltMotor::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = beltFacingMeta(actor);
    return true;
}

void BeltMotor::onWalkingOver(World& world, glm::ivec3 pos, PhysicsEntity& entity)
{
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    if ((meta & 16) == 0)
        return;
    // Bit 1 picks the sign and bit 2 the axis, matching the Side order. Meta 19 is 16 + 3, running
    // north, and gives (0, 1/48, 0). The velocity is assigned, not added to the old one.
    const double speed = (meta & 1) != 0 ? beltSpeed : -beltSpeed;
    entity.conveyorVelocity = (meta & 2) != 0 ? glm::dvec3(0.0, speed, 0.0) : glm::dvec3(speed, 0.0, 0.0);
}

Sound& BeltMotor::getBackgroundSound(uint8_t meta) { return (meta & 16) != 0 ? Sound::motor : Sound::NONE; }

// Belt junction

BeltJunction::BeltJunction(std::string name)
    : DiggableSpriteBlock(std::move(name), "Belt Junction", 90.0f, "beltJunction/icon", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> BeltJunction::makeSprites()
{
    return MachineStates {
        {}, {}, [](int state) { return "input" + sideName(state); },
        [](int state, std::array<std::string, 6>& faces) {
            faces = { "beltJunction/outputNeg", "beltJunction/outputPos", "beltJunction/outputNeg",
                "beltJunction/outputPos", "beltJunction/data", "beltJunction/top/" + std::to_string(state) };
            // These two overwrite the defaults set above, so they must follow them. Sides come in
            // opposite pairs, and ^ 1 gives the partner: state 0 has its input west and
            // outputDefault east.
            faces[static_cast<size_t>(state)] = "beltJunction/input";
            faces[static_cast<size_t>(state ^ 1)] = "beltJunction/outputDefault";
        }
    }.build(4);
}

void BeltJunction::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    // The screwdriver goes first; the panel opens only when it did not handle the use.
    if (turnWithScrewdriver(world, player, pos, ScrewdriverRule::four))
        return;
    openMachinePanel(world, player, pos, "main:BeltJunctionController");
}

bool BeltJunction::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    // An actor facing north (3) gets 3 ^ 1 = 2, an input on the south.
    meta = static_cast<uint8_t>(actor.getSideFacing2D().value ^ 1);
    return true;
}

// Item extractor

ItemExtractor::ItemExtractor(std::string name)
    : DiggableSpriteBlock(std::move(name), "Item Extractor", 60.0f, "itemExtractor/side", makeSprites())
{
    withMetalSounds();
}

std::vector<SpriteBlock::Sprite> ItemExtractor::makeSprites()
{
    return MachineStates {
        sideBottomTop("itemExtractor/side", "itemExtractor/electricInput", "itemExtractor/data"), {},
        [](int state) { return "output" + sideName(state & 3); },
        [](int state, std::array<std::string, 6>& faces) {
            // The value 4 in the state does not alter the look: states 1 and 5 both have their
            // output east.
            faces[static_cast<size_t>(state & 3)] = "itemExtractor/output";
        }
    }.build(8);
}

void ItemExtractor::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, "main:ItemExtractorController");
}

bool ItemExtractor::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side side, uint8_t& meta)
{
    // The two direction bits of meta can hold just the four horizontal sides.
    if (side.axis() == 2)
        return false;
    const glm::ivec3 source = pos + Belt::unitVector(side);
    Block* const sourceBlock = world.getBlockAt(source);
    if (!sourceBlock)
        return false;
    const Side away = side.opposite();
    // A casing is accepted by its name suffix alone, before any machine is looked up. A source to
    // the west (0) gives an output to the east, meta 1.
    if (sourceBlock->isSuffixed("Casing")) {
        meta = static_cast<uint8_t>(away.value);
        return true;
    }
    const std::shared_ptr<Machine> machine = world.getMachine(source);
    auto* const beltMachine = dynamic_cast<IBeltMachine*>(machine.get());
    // The cast of a null machine is null too, so a source without a machine is refused here. Meta
    // is left untouched on every refusal.
    if (!beltMachine || !beltMachine->canConnectExtractor(away))
        return false;
    meta = static_cast<uint8_t>(away.value);
    return true;
}

Sound& ItemExtractor::getBackgroundSound(uint8_t meta) { return (meta & 4) != 0 ? Sound::motor : Sound::NONE; }

} // namespace quarrytide
