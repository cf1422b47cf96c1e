/*
 * Digs a shaft cell by cell. On each tick update takes supplies from the slots, lifts mined items
 * waiting in mineQueue, then turns energy into progress until the current block's work is covered
 * and it breaks. Drilling waits while anything is left in the queue, so full slots or missing
 * energy hold the rig up instead of losing items. Lifting and drilling pay from the same electric
 * component, refilled through the multiblock's energy input.
 */
#include "machines/MMiningRig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <glm/common.hpp>

#include "blocks/Block.h"
#include "entities/MiningRigEntity.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/Item.h"
#include "items/ItemFilter.h"
#include "machines/MachineSlots.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
constexpr const char* laserItem = "main:laser";
constexpr const char* steelIngotItem = "main:steelIngot";
constexpr int lastShaftIndex = MMiningRig::shaftSize - 1;
// The frame's top ring, where the axles run, in structure axes.
constexpr int ringHeight = 4;

// The work of a block: its hardness rounded up, from 0 up to the largest int (a hardness beyond
// it, or not a number, takes that long).
int32_t workOf(float hardness)
{
    const float rounded = std::ceil(hardness);
    // Written as a negation so that NaN, which compares false, also ends here; casting NaN or a
    // value of 2^31 or more to int would be undefined. A hardness of 1.5 passes and becomes 2.
    if (!(rounded < static_cast<float>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return std::max(static_cast<int32_t>(rounded), 0);
}
} // namespace

MMiningRig::MMiningRig(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(slotCount)
{
    addComponent<BeltComponent>();
    addComponent<MultiBlockComponent>();
    addComponent<ElectricComponent>();
}

MMiningRig::~MMiningRig() = default;

void MMiningRig::update()
{
    stats.depth = -drillCell.z;
    spawnEntityOnce();
    takeLaser();
    if (!takePipe())
        return;
    const glm::ivec3 drillPos = getDrillPos();
    Block* const block = world.getBlockAt(drillPos);
    if (!block)
        return;
    checkMineQueue();
    if (!mineQueue.empty())
        return;
    const int32_t work = workOf(block->getHardness());
    // Drilling happens only while progress falls short, so progress carried over can break a block
    // without paying energy. With one laser, work 6 takes two ticks (4, then 8) and leaves 2 for
    // the next block.
    if (progress < work && !drill())
        return;
    if (progress < work)
        return;
    progress -= work;
    breakBlock(*block, drillPos);
    advanceDrillCell();
    checkMineQueue();
}

void MMiningRig::takeContents(std::vector<ItemStack>& out)
{
    Machine::takeContents(out);
    for (ItemStack& item : mineQueue)
        appendMerged(out, std::move(item));
    // The stacks were moved from; clearing keeps a second call from handing them out again.
    mineQueue.clear();
    for (; lasers > initialLasers; --lasers)
        appendMerged(out, ItemStack(laserItem, 1));
}

void MMiningRig::spawnEntityOnce()
{
    if (!entity)
        entity = world.spawn<MiningRigEntity>(pos);
}

void MMiningRig::takeLaser()
{
    if (lasers >= maxLasers)
        return;
    ItemStack* const slot = findSlotOf(laserItem);
    if (!slot)
        return;
    slot->extractOne();
    ++lasers;
}

// Steel becomes pipe only once pipe is at 0. The rest of a layer can still be drilled without any,
// since advanceDrillCell spends a unit only on leaving the layer; stopping at the last cell keeps
// pipe from falling below 0. The initial 32 units cover 32 layers, and one ingot adds 24.
bool MMiningRig::takePipe()
{
    if (pipe != 0)
        return true;
    if (ItemStack* const slot = findSlotOf(steelIngotItem)) {
        slot->extractOne();
        pipe += pipePerSteelIngot;
        return true;
    }
    return !(drillCell.x == lastShaftIndex && drillCell.y == lastShaftIndex);
}

bool MMiningRig::drill()
{
    ElectricComponent& electric = getComponent<ElectricComponent>();
    const int32_t energy = energyPerLaser * lasers;
    electric.rechargeFrom(getComponent<MultiBlockComponent>().getEnergyInput(), energy);
    // Payment comes before progress, and a failed one leaves progress unchanged. One laser pays 6
    // for 4 progress, 64 lasers pay 384 for 256.
    if (!electric.tryConsume(energy))
        return false;
    // Saturates, so that drilling on a block harder than any int never overflows.
    const int64_t advanced = int64_t { progress } + int64_t { progressPerLaser } * lasers;
    progress = static_cast<int32_t>(std::min<int64_t>(advanced, std::numeric_limits<int32_t>::max()));
    return true;
}

void MMiningRig::breakBlock(Block& block, glm::ivec3 drillPos)
{
    // The rig owns its shaft: it breaks what stands there without asking the chunk's watchers.
    std::vector<ItemStack> drops;
    block.getHarvestedStacks(world, drillPos, drops);
    world.setBlockAt(drillPos, 0, 0, true);
    // The count stops at the largest int rather than wrap.
    if (stats.blocksMined < std::numeric_limits<int32_t>::max())
        ++stats.blocksMined;
    for (ItemStack& drop : drops) {
        // A drop of three becomes three queue entries, so each item is lifted and paid for singly.
        while (!drop.isEmpty())
            mineQueue.push_back(drop.extractOne());
    }
}

void MMiningRig::advanceDrillCell()
{
    if (drillCell.x < lastShaftIndex) {
        ++drillCell.x;
        return;
    }
    drillCell.x = 0;
    if (drillCell.y < lastShaftIndex) {
        ++drillCell.y;
        return;
    }
    // The layer's 25 cells are done: z goes down by one and a unit of pipe is spent, which
    // takePipe made sure of earlier in the tick.
    drillCell.y = 0;
    --drillCell.z;
    --pipe;
}

void MMiningRig::checkMineQueue()
{
    // Priced by the drill's present layer, not the one an item came from.
    const int32_t cost = liftEnergyAt(drillCell.z);
    ElectricComponent& electric = getComponent<ElectricComponent>();
    const std::shared_ptr<ElectricLink> input = getComponent<MultiBlockComponent>().getEnergyInput();
    size_t lifted = 0;
    for (; lifted < mineQueue.size(); ++lifted) {
        ItemStack& item = mineQueue[lifted];
        if (item.isEmpty())
            continue;
        electric.rechargeFrom(input, cost);
        if (!electric.tryConsume(cost))
            break;
        insertStack(item);
        if (!item.isEmpty()) {
            // The energy was paid before it was known whether the item fits, so it goes back; the
            // item keeps its place because lifted is not advanced.
            electric.addEnergy(cost);
            break;
        }
    }
    mineQueue.erase(mineQueue.begin(), mineQueue.begin() + static_cast<std::ptrdiff_t>(lifted));
}

ItemStack* MMiningRig::findSlotOf(const char* itemId)
{
    const std::string_view wanted(itemId);
    for (int slot = 0; slot < slots.count(); ++slot) {
        ItemStack& stack = slots[slot];
        if (!stack.isEmpty() && stack.item->getId() == wanted)
            return &stack;
    }
    return nullptr;
}

// Each cell borders the one before it, so the drill never jumps. Cell (4, 0, 0) gives offset (5,
// 1, -1) and the next, (0, 1, 0), is mirrored to (5, 2, -1). Odd layers mirror both axes: (4, 4,
// 0) gives (5, 5, -1) and the next cell, (0, 0, -1), gives (5, 5, -2), straight below.
glm::ivec3 MMiningRig::drillOffsetOf(glm::ivec3 drillCell)
{
    int x = drillCell.y % 2 != 0 ? lastShaftIndex - drillCell.x : drillCell.x;
    int y = drillCell.y;
    // Compared with 0, not 1, because z is negative and -1 % 2 is -1 in C++.
    if (drillCell.z % 2 != 0) {
        x = lastShaftIndex - x;
        y = lastShaftIndex - y;
    }
    return { x + 1, y + 1, drillCell.z - 1 };
}

glm::ivec3 MMiningRig::getDrillPos()
{
    return pos + getComponent<MultiBlockComponent>().getCasingRelativePos(drillOffsetOf(drillCell));
}

BoundingBox<int> MMiningRig::getDrillAreaBB()
{
    MultiBlockComponent& multiBlock = getComponent<MultiBlockComponent>();
    const glm::ivec3 first = pos + multiBlock.getCasingRelativePos({ 1, 1, ringHeight });
    const glm::ivec3 last = pos + multiBlock.getCasingRelativePos({ shaftSize, shaftSize, ringHeight });
    // The mapped corners may come in either order on an axis, so they are sorted before 1 is added
    // for the exclusive maximum.
    return { glm::min(first, last), glm::max(first, last) + 1 };
}

// Integer division makes steps of five layers: layers 0 to -4 cost 50, layer -5 costs 51 and layer
// -32 costs 56.
int32_t MMiningRig::liftEnergyAt(int32_t layer) { return baseLiftEnergy + (-layer) / liftDepthStep; }

bool MMiningRig::isShaftCell(glm::ivec3 drillCell)
{
    return drillCell.x >= 0 && drillCell.x <= lastShaftIndex && drillCell.y >= 0 && drillCell.y <= lastShaftIndex
        && drillCell.z <= 0 && drillCell.z >= -maxShaftDepth;
}

void MMiningRig::serializeState(std::vector<uint8_t>& out)
{
    const std::vector<uint8_t> statBytes = serialize(stats.depth, stats.blocksMined);
    slots.serialize(out);
    serializeInto(out, drillCell, mineQueue, pipe, lasers, progress, statBytes);
}

void MMiningRig::deserializeState(const uint8_t* data, size_t size)
{
    size_t used = slots.deserialize(data, size, "MMiningRig", pos);
    if (!used || used == size)
        return;
    // Decodes the next field into value; false at the first one missing or failing.
    const auto next = [&](auto& value) {
        const size_t length = deserialize(data + used, size - used, value);
        used += length;
        return length != 0;
    };
    const auto refuse = [this](std::string_view field, auto value) {
        Log::warn(formatString("MMiningRig at $+: the saved $+ $+ is out of range; it stays as constructed", pos,
            std::string(field), value));
    };
    glm::ivec3 savedCell;
    if (!next(savedCell))
        return;
    // A refused value has still used up its bytes, so the fields after it are read from the right
    // place.
    if (isShaftCell(savedCell))
        drillCell = savedCell;
    else
        refuse("drill cell", savedCell);
    if (!next(mineQueue))
        return;
    int32_t savedPipe = 0;
    if (!next(savedPipe))
        return;
    if (savedPipe >= 0)
        pipe = savedPipe;
    else
        refuse("pipe", savedPipe);
    int32_t savedLasers = 0;
    if (!next(savedLasers))
        return;
    if (savedLasers >= 0 && savedLasers <= maxLasers)
        lasers = savedLasers;
    else
        refuse("laser count", savedLasers);
    if (!next(progress))
        return;
    // Work done towards the next block is never negative; from below 0 the rig would drill for
    // ever before breaking anything.
    progress = std::max(progress, 0);
    std::vector<uint8_t> statBytes;
    if (!next(statBytes))
        return;
    deserializeValuesWhilePresent(statBytes.data(), statBytes.size(), 0, { &stats.depth, &stats.blocksMined });
    stats.blocksMined = std::max(stats.blocksMined, 0);
}

bool MMiningRig::isAllowedStackInSlot(int, ItemStack) { return true; }

void MMiningRig::onItemStackEntering(Side, ItemStack& stack) { insertStack(stack); }

ItemStack MMiningRig::tryExtractItem(Side, ItemFilter& filter, unsigned)
{
    for (int slot = 0; slot < slots.count(); ++slot) {
        ItemStack& stack = slots[slot];
        // Steel and lasers still in the slots are offered as well, so a matching filter can take
        // them before the rig does.
        if (!stack.isEmpty() && filter.matches(stack))
            return stack.extractOne();
    }
    return {};
}

bool MMiningRig::canConnectExtractor(Side) { return true; }

bool MMiningRig::canConnectElectricWire(Side) { return true; }

} // namespace quarrytide
