/*
 * Moves items from a source machine onto the extractor's own belt, at most one per update. update
 * finds the source behind the block, extracts when the switch, the belt and the energy allow it,
 * and then advances the belt. The owner of a casing comes from a cached position that the chunk
 * monitor's callback clears. The panel and the data verbs change the switch, filter and mode that
 * the next update reads.
 */
#include "machines/MItemExtractor.h"

#include <cstdlib>

#include <glm/common.hpp>

#include "blocks/Block.h"
#include "blocks/kinds/Casing.h"
#include "items/ItemFilter.h"
#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/BeltMotorComponent.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MItemExtractor::MItemExtractor(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
    addComponent<DataCableComponent>();
    addComponent<BeltMotorComponent>();
    // Hears the block changes that may give a casing another owner.
    addComponent<ChunkMonitorComponent>().addBlockChangedCallback(
        [this](glm::ivec3 changed, Block&, uint8_t, Block&, uint8_t) { forgetCasingOwnerNear(changed); });
}

// Defined here because the header only forward-declares ItemFilter, and destroying the unique_ptr
// member needs the complete type.
MItemExtractor::~MItemExtractor() = default;

void MItemExtractor::update()
{
    // Loading sets the type and the list without building a filter, so it has to happen before
    // this first build.
    if (!filter)
        filter = computeFilter();
    // The extractor's chunk stays loaded while the extractor exists.
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    const Side output { *meta & 3 };
    const std::shared_ptr<Belt> belt = getComponent<BeltComponent>().getOutputBelt(output);
    const std::shared_ptr<Machine> source = findSource(output);
    auto* const beltSource = dynamic_cast<IBeltMachine*>(source.get());
    // The flag goes up before the call, so the modes are asked for once, from the first source
    // found, even if that source adds none.
    if (beltSource && !modeSpecsLoaded) {
        modeSpecsLoaded = true;
        beltSource->getExtractionModes(output, modeSpecs);
    }
    const bool beltClear = !belt->hasItems() || belt->absolutePosition(belt->items.front()) >= clearPosition;
    if (switchedOn && beltSource && beltClear)
        tryExtract(*beltSource, output, *belt);
    // Advancing does not depend on the switch or on a source, so items already on the belt can
    // keep moving after extraction stops.
    const bool running = getComponent<BeltMotorComponent>().tryAdvance(belt);
    const auto updated = static_cast<uint8_t>(output.value + (running ? runningBit : 0));
    if (updated != *meta)
        world.setBlockMeta(pos, updated, false);
}

// Needs the filter to be set. The new element's position is stored less the belt's clock, in
// unsigned arithmetic: at time 100 it is 5 - 100, which wraps to 4294967201, and adding the clock
// gives 5 again.
void MItemExtractor::tryExtract(IBeltMachine& source, Side output, Belt& belt)
{
    ElectricComponent& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(Side::Bottom, energyPerItem);
    // Energy is checked before the source is touched and drained only once an item is out, so a
    // source with nothing to give costs nothing.
    if (electric.getEnergy() < energyPerItem)
        return;
    ItemStack item = source.tryExtractItem(output, *filter, modeCode);
    if (item.isEmpty())
        return;
    electric.drainEnergy(energyPerItem);
    // Sources hand out one item at a time; a belt element holds exactly one.
    belt.items.insert(
        belt.items.begin(), Belt::Element { static_cast<uint32_t>(entryPosition) - belt.time, item.extractOne() });
    ++belt.version;
}

std::shared_ptr<Machine> MItemExtractor::findSource(Side output)
{
    const glm::ivec3 behind = pos - Belt::unitVector(output);
    Block* const block = world.getBlockAt(behind);
    std::shared_ptr<Machine> machine
        = block && block->isSuffixed("Casing") ? findCasingOwner(behind) : world.getMachine(behind);
    if (!dynamic_cast<IBeltMachine*>(machine.get()))
        return nullptr;
    return machine;
}

std::shared_ptr<Machine> MItemExtractor::findCasingOwner(glm::ivec3 casing)
{
    // A remembered empty owner is an answer too and saves repeating the search.
    if (casingOwner && casingOwner->casing == casing)
        return casingOwner->owner ? world.getMachine(*casingOwner->owner) : nullptr;
    // A cell whose chunk is not ready asks for that chunk and counts as no owner.
    const std::optional<glm::ivec3> owner = Casing::findOwner(world, casing, Casing::UnreadyCells::Skip);
    rememberCasingOwner(casing, owner);
    return owner ? world.getMachine(*owner) : nullptr;
}

void MItemExtractor::rememberCasingOwner(glm::ivec3 casing, std::optional<glm::ivec3> owner)
{
    // The mask rounds down to a chunk corner, below zero too: for a casing at x = 3 the reach of
    // 15 gives -12, which becomes -16, and 18, which becomes 16, so the chunks at -16, 0 and 16
    // are visited.
    const glm::ivec3 low = (casing - casingReach) & ~15;
    const glm::ivec3 high = (casing + casingReach) & ~15;
    std::vector<ChunkHandle> handles;
    for (int z = low.z; z <= high.z; z += 16) {
        for (int y = low.y; y <= high.y; y += 16) {
            for (int x = low.x; x <= high.x; x += 16) {
                ChunkHandle handle = world.requestChunk({ x, y, z }, nullptr, 0.0f);
                // An answer that skipped unready cells is not kept: their blocks may own the casing.
                if (!handle->isReady())
                    return;
                handles.push_back(std::move(handle));
            }
        }
    }
    // Watching starts only after all chunks proved ready, so an early return leaves no new watches
    // behind.
    ChunkMonitorComponent& monitor = getComponent<ChunkMonitorComponent>();
    for (const ChunkHandle& handle : handles) {
        if (!monitor.isMonitoring(*handle))
            monitor.monitor(handle);
    }
    casingOwner = CasingOwner { casing, owner };
}

void MItemExtractor::forgetCasingOwnerNear(glm::ivec3 changed)
{
    if (!casingOwner)
        return;
    // Whole chunks are watched, which is more than the cube: for a casing at x = 3 a change at x =
    // 18 is 15 away and clears the answer, one at 19 does not.
    const glm::ivec3 distance = glm::abs(changed - casingOwner->casing);
    if (distance.x <= casingReach && distance.y <= casingReach && distance.z <= casingReach)
        casingOwner.reset();
}

void MItemExtractor::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, switchedOn, static_cast<uint8_t>(filterType), filterStacks, modeCode);
}

void MItemExtractor::deserializeState(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    switchedOn = data[0] != 0;
    if (size < 2)
        return;
    const auto type = static_cast<FilterType>(data[1]);
    // A type that names no filter (a damaged file) takes every item, as a new extractor does.
    filterType = isValidFilterType(type) ? type : FilterType::All;
    size_t used = 2;
    // Read into a local list first, so a failed or overlong one leaves filterStacks as it was.
    std::vector<ItemStack> stacks;
    const size_t stackBytes = deserialize(data + used, size - used, stacks);
    if (!stackBytes || stacks.size() > maxFilterStacks)
        return;
    filterStacks = std::move(stacks);
    used += stackBytes;
    if (size - used >= sizeof(modeCode))
        deserialize(data + used, size - used, modeCode);
}

bool MItemExtractor::canConnectElectricWire(Side side) { return side == Side::Bottom; }

Side MItemExtractor::getDataInputSide() { return Side::Top; }

void MItemExtractor::onDataInputVerb(const std::string& verb) { applySwitchVerb(verb, switchedOn, "MItemExtractor"); }

std::unique_ptr<ItemFilter> MItemExtractor::computeFilter() const
{
    switch (filterType) {
    case FilterType::Only:
        return std::make_unique<ItemFilterByStack>(filterStacks);
    case FilterType::Except:
        return std::make_unique<InvertedItemFilter>(std::make_unique<ItemFilterByStack>(filterStacks));
    case FilterType::All:
        break;
    }
    return std::make_unique<CompleteItemFilter>();
}

bool MItemExtractor::setFilterType(FilterType type)
{
    if (!isValidFilterType(type))
        return false;
    filterType = type;
    filter = computeFilter();
    return true;
}

bool MItemExtractor::addItemFilter(ItemStack stack)
{
    if (filterStacks.size() >= maxFilterStacks)
        return false;
    filterStacks.push_back(std::move(stack));
    markFilterUpdated();
    return true;
}

void MItemExtractor::removeItemFilter(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= filterStacks.size())
        return;
    filterStacks.erase(filterStacks.begin() + index);
    markFilterUpdated();
}

// Call this after a change to filterStacks, because extraction uses the built filter and not the
// list.
void MItemExtractor::markFilterUpdated()
{
    ++filterUpdateCounter;
    filter = computeFilter();
}

// The 2 is FilterType::Except; a further type needs a higher bound here, or setFilterType refuses
// it and loading turns it into All.
bool MItemExtractor::isValidFilterType(FilterType type) { return static_cast<uint8_t>(type) <= 2; }

} // namespace quarrytide
