/*
 * Supplies the default behaviour that block kinds inherit and selectively override. Several
 * defaults build on other virtual methods: getCollisionBoxes feeds the ray, overlap and placement
 * tests, and toItemStack feeds harvesting, so overriding one of these changes the results of the
 * others. The sound and grinding setters return the block itself so that calls can be chained.
 * Sounds are held as pointers that the block does not own.
 */
#include "blocks/Block.h"

#include <cstdio>
#include <random>
#include <utility>

#include "blocks/BlockEffect.h"
#include "entities/Entity.h"
#include "entities/MovementPhysics.h"
#include "entities/Player.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// Base of six signal values, 0xF0000010 to 0xF0000015, one for each side; onSignal turns them into
// onNeighborUpdated calls.
constexpr uint32_t deferredNeighborUpdate = 0xF0000010u;

// Gives the part after the first colon, so "main:air" becomes "air"; a name without a colon comes
// back whole. The view points into name and must not outlive it.
std::string_view pureNameOf(const std::string& name)
{
    const size_t colon = name.find(':');
    return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
}

// The box lists of the default ray and overlap tests: one vector per thread, lent out for the
// call so that the per-cell tests of physics and ray casts allocate nothing once it has grown. A
// nested call (a kind whose boxes ask another kind) gets a fresh vector instead.
thread_local std::vector<BoundingBox<double>> spareBoxes;

class BorrowedBoxes {
public:
    // The exchange leaves spareBoxes without storage, which is why a nested borrow cannot
    // overwrite the boxes the outer call is still reading.
    BorrowedBoxes()
        : boxes(std::exchange(spareBoxes, {}))
    {
        // Drops the last call's boxes but keeps the capacity, which is what saves the allocation.
        boxes.clear();
    }
    ~BorrowedBoxes()
    {
        // Nested borrows end innermost first, and the larger allocation is kept: an inner vector
        // of capacity 4 is stored, then an outer one of capacity 16 replaces it.
        if (boxes.capacity() > spareBoxes.capacity())
            spareBoxes = std::move(boxes);
    }
    BorrowedBoxes(const BorrowedBoxes&) = delete;
    BorrowedBoxes& operator=(const BorrowedBoxes&) = delete;

    std::vector<BoundingBox<double>> boxes;
};

std::string formatHardness(float hardness)
{
    // Room for any finite float: the largest has 39 digits, then a point and 6 decimals, plus a
    // sign and the end zero.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(hardness));
    return text;
}

std::string flagText(bool value) { return value ? "1" : "0"; }
} // namespace

Block::Block(std::string name, std::string displayName, float hardness)
    : breakingSound(&Sound::NONE)
    , placingSound(&Sound::NONE)
    , fallingSound(&Sound::NONE)
    , name(std::move(name))
    , displayName(std::move(displayName))
    , hardness(hardness)
{
    // The parameter has been moved from by now, so the tests go through methods that read the
    // member. They ignore the namespace and respect case: "main:stoneBrick" and "main:ironOre"
    // match, "main:ore" does not.
    if (isPrefixed("stone") || isSuffixed("Ore") || isSuffixed("OreX") || isSuffixed("OreMantle"))
        withStoneSounds();
}

Block::~Block() = default;

std::string Block::getPureName() const { return std::string(pureNameOf(name)); }

bool Block::isPrefixed(const std::string& prefix) const { return pureNameOf(name).starts_with(prefix); }

bool Block::isSuffixed(const std::string& suffix) const { return pureNameOf(name).ends_with(suffix); }

Block& Block::withSoundSet(Sound& placing, Sound& breaking, Sound& falling, std::initializer_list<Sound*> footsteps)
{
    placingSound = &placing;
    breakingSound = &breaking;
    fallingSound = &falling;
    // Footsteps are added while the three sounds above are replaced, so a block given two sound
    // sets picks from the footsteps of both.
    footstepSounds.insert(footstepSounds.end(), footsteps);
    return *this;
}

Block& Block::withStoneSounds()
{
    return withSoundSet(Sound::placingStone, Sound::rockBreak, Sound::stoneFootsteps2,
        { &Sound::stoneFootsteps1, &Sound::stoneFootsteps2 });
}

Block& Block::withDustSounds()
{
    return withSoundSet(Sound::placingDust, Sound::breakingDust, Sound::fallOnDust,
        { &Sound::dustFootsteps1, &Sound::dustFootsteps2, &Sound::dustFootsteps3 });
}

Block& Block::withWoodSounds()
{
    return withSoundSet(Sound::woodKnock, Sound::woodBreak, Sound::woodKnock,
        { &Sound::woodFootsteps1, &Sound::woodFootsteps2, &Sound::woodFootsteps3 });
}

Block& Block::withMetalSounds()
{
    return withSoundSet(Sound::placingMetal, Sound::breakingMetal, Sound::fallingOnMetal, { &Sound::metalFootsteps1 });
}

Block& Block::withGlassSounds()
{
    return withSoundSet(Sound::placingGlass, Sound::breakingGlass, Sound::fallingOnGlass, { &Sound::glassFootsteps1 });
}

Block& Block::withFootstepSound(Sound& sound)
{
    footstepSounds.push_back(&sound);
    return *this;
}

Block& Block::withPlacingSound(Sound& sound)
{
    placingSound = &sound;
    return *this;
}

Block& Block::withBreakingSound(Sound& sound)
{
    breakingSound = &sound;
    return *this;
}

Block& Block::withFallingSound(Sound& sound)
{
    fallingSound = &sound;
    return *this;
}

Block& Block::withSoundsFrom(const Block& other)
{
    breakingSound = other.breakingSound;
    placingSound = other.placingSound;
    // Assigned rather than appended, so the block's own footstep sounds are dropped.
    footstepSounds = other.footstepSounds;
    fallingSound = other.fallingSound;
    return *this;
}

Sound* Block::getRandomFootstepSound() const
{
    // An empty list has to leave here, because size() - 1 below would wrap round to a huge index.
    if (footstepSounds.empty())
        return &Sound::NONE;
    std::random_device device;
    std::mt19937 engine(device());
    // Both ends are included, so three sounds give picks from 0 to 2.
    std::uniform_int_distribution<size_t> pick(0, footstepSounds.size() - 1);
    return footstepSounds[pick(engine)];
}

Block& Block::grindsTo(std::string itemName)
{
    // Only the name is kept; getGrindingOutput builds the stack each time it is asked.
    grindingOutputName = std::move(itemName);
    return *this;
}

// The first box in list order that the ray hits decides the side, so the order in which a kind
// adds its boxes matters. On a miss side is left unchanged, and the colour argument is not touched
// in either case.
bool Block::isIntersectedByRay(World& world, glm::ivec3 pos, glm::dvec3 origin, glm::dvec3 dir, Side& side, RGBABytes&)
{
    BorrowedBoxes scratch;
    getCollisionBoxes(world, pos, scratch.boxes);
    for (const BoundingBox<double>& box : scratch.boxes) {
        if (const std::optional<Side> hit = box.getSideIntersectedByRay(origin, dir)) {
            side = *hit;
            return true;
        }
    }
    return false;
}

bool Block::isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box)
{
    BorrowedBoxes scratch;
    getCollisionBoxes(world, pos, scratch.boxes);
    for (const BoundingBox<double>& own : scratch.boxes) {
        if (box.intersects(own))
            return true;
    }
    return false;
}

// The default block has no reaction of its own and passes the use on to the held item; with an
// empty hand nothing happens.
void Block::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes&)
{
    ItemStack& held = player.holdingStack();
    if (held.item)
        held.item->onUse(world, player, held, pos, side);
}

ItemStack Block::toItemStack(int count)
{
    ItemStack stack("main:block", count);
    // Blocks share the item "main:block", and the stack itself records which block it stands for.
    // The cast gives null when the item is absent or of another type, and the stack is then
    // returned without a block.
    if (auto* const blockItem = dynamic_cast<BlockItem*>(stack.item))
        blockItem->setBlockInStack(stack, *this);
    return stack;
}

void Block::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>& out)
{
    // Without a block item registered (a tool or test without the item catalogue) breaking
    // yields nothing rather than an empty stack to drop.
    ItemStack stack = toItemStack(1);
    if (!stack.isEmpty())
        out.push_back(std::move(stack));
}

bool Block::canManuallyDig() { return false; }

glm::vec3 Block::getLightColor(uint8_t) { return glm::vec3(0.0f); }

float Block::getLightVariance(uint8_t) { return 0.0f; }

glm::ivec3 Block::getLightOffset(uint8_t) { return glm::ivec3(4); }

// Follows the virtual isFullyOpaque, so a kind such as AirBlock that overrides only that changes
// this answer too.
bool Block::concealsFluidBelow() { return isFullyOpaque(); }

bool Block::isFluidInteractable() { return false; }

bool Block::isFluid() { return false; }

void Block::onNeighborUpdated(LocalWorld&, glm::ivec3, Side) { }

ItemStack Block::getGrindingOutput()
{
    if (grindingOutputName.empty())
        return ItemStack();
    return ItemStack(grindingOutputName, 1);
}

void Block::onPlaced(LocalWorld&, Chunk&, glm::ivec3) { }

void Block::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    // Only the six values that name a side: a signal read from a damaged world file may hold any
    // of the reserved values, and a side outside 0 to 5 indexes past every table of sides.
    const uint32_t side = signal - deferredNeighborUpdate;
    // The subtraction is unsigned, so this one test also rejects signals below the base:
    // 0xF0000012 gives side 2, while 0xF000000F wraps to 0xFFFFFFFF.
    if (side < 6)
        onNeighborUpdated(world, pos, Side { static_cast<int32_t>(side) });
}

void Block::getCollisionBoxes(World&, glm::ivec3 pos, std::vector<BoundingBox<double>>& out)
{
    const glm::dvec3 corner(pos);
    // Adds to the caller's list without clearing it. The box fills the cell: position (2, 5, 3)
    // gives (2, 5, 3) to (3, 6, 4).
    out.push_back({ corner, corner + glm::dvec3(1.0) });
}

// The meta is not passed on, so a kind whose boxes depend on it has to override this for
// isFreeOfEntities to test the right ones.
void Block::getPlacedCollisionBoxes(LocalWorld& world, glm::ivec3 pos, uint8_t, std::vector<BoundingBox<double>>& out)
{
    getCollisionBoxes(world, pos, out);
}

bool Block::isFreeOfEntities(LocalWorld& world, glm::ivec3 pos, uint8_t meta)
{
    std::vector<BoundingBox<double>> boxes;
    getPlacedCollisionBoxes(world, pos, meta, boxes);
    // A block without boxes cannot collide, so the walk over the entities is skipped.
    if (boxes.empty())
        return true;
    bool free = true;
    world.forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        // The callback returns nothing and cannot end the walk, so testing free first spares the
        // remaining entities the collision test.
        if (free && entity->wouldCollideWith(boxes))
            free = false;
    });
    return free;
}

bool Block::canReplaceWithPlacedBlock() { return false; }

bool Block::canPlace(LocalWorld&, IWorldActor&, glm::ivec3, Side, uint8_t&) { return true; }

bool Block::isProtectorOf(World&, glm::ivec3, glm::ivec3) { return false; }

Sound& Block::getBackgroundSound(uint8_t) { return Sound::NONE; }

Sound& Block::getManualDiggingSound() { return Sound::NONE; }

std::vector<Block::Detail> Block::getDetails()
{
    // The flags come from virtual calls and show what the actual kind answers. The sound names are
    // read without a null test because the constructor starts the pointers at Sound::NONE and the
    // setters take references.
    return {
        { "grindingOutputName", grindingOutputName },
        { "breakingSound", breakingSound->name },
        { "placingSound", placingSound->name },
        { "name", name },
        { "hardness", formatHardness(hardness) },
        { "canManuallyDig", flagText(canManuallyDig()) },
        { "concealsFluidBelow", flagText(concealsFluidBelow()) },
        { "isFluidInteractable", flagText(isFluidInteractable()) },
        { "canReplaceWithPlacedBlock", flagText(canReplaceWithPlacedBlock()) },
    };
}

void Block::onRemoved(LocalWorld&, Chunk&, glm::ivec3, uint8_t) { }

// Returns a reference to one shared object, so kinds that do not override this have the same
// physics instance.
MovementPhysics& Block::getMovementPhysicsInside() { return AirMovementPhysics::instance; }

void Block::onWalkingOver(World&, glm::ivec3, PhysicsEntity&) { }

void Block::onEntering(World&, PhysicsEntity&) { }

void Block::onLeaving(World&, PhysicsEntity&) { }

// Adds nothing, so the caller's list stays as it was.
void Block::getEffects(uint8_t, glm::vec3, std::vector<std::shared_ptr<BlockEffect>>&) { }

bool Block::canSweepAway() { return false; }

} // namespace quarrytide
