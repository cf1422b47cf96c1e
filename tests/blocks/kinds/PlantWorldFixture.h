#pragma once
// A local world on the flat test generator (stone below z = 0, air above) with the soil, farming
// and tree kinds registered, a seeded random chain, and helpers that drive the world's signals
// tick by tick. Chance outcomes are read off the seeded chain before they are drawn, so tests
// assert exact results for a fixed seed.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../world/LocalWorldFixture.h"
#include "blocks/FluidBlock.h"
#include "blocks/kinds/Dirt.h"
#include "blocks/kinds/FarmLand.h"
#include "blocks/kinds/GrassBlock.h"
#include "blocks/kinds/Leaves.h"
#include "blocks/kinds/LogBlock.h"
#include "blocks/kinds/Mushroom.h"
#include "blocks/kinds/Pebble.h"
#include "blocks/kinds/Sapling.h"
#include "blocks/kinds/TallGrass.h"
#include "blocks/kinds/Tulip.h"
#include "blocks/kinds/WheatPlant.h"
#include "entities/ItemEntity.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"
#include "items/IFluidContainingItem.h"
#include "support/KindsOnce.h"
#include "support/TestItems.h"
#include "worldgen/Decoration.h"
#include "worldgen/GeneratorNode.h"

namespace quarrytide {

namespace plantTest {

using namespace localWorldTest;

// A see-through block that fills its cell: glass for the tests.
class ClearBlock : public PlainBlock {
public:
    ClearBlock()
        : PlainBlock("main:testGlass", 1.0f)
    {
    }

    bool isFullyOpaque() override { return false; }
};

// A capsule of water: its state is the amount held.
class WaterCapsule : public TestStatefulItem<int>, public IFluidContainingItem {
public:
    WaterCapsule()
        : TestStatefulItem<int>("main:testWaterCapsule")
    {
    }

    std::string getFluidName(ItemStack& stack) override { return getState(stack) > 0 ? "main:water" : ""; }
    int getFluidAmount(ItemStack& stack) override { return getState(stack); }
    int pullFluid(ItemStack& stack, const std::string& fluid, int amount) override
    {
        if (fluid != "main:water")
            return 0;
        const int taken = std::min(amount, getState(stack));
        getState(stack) -= taken;
        return taken;
    }
    int pushFluid(ItemStack& stack, const std::string& fluid, int amount) override
    {
        if (fluid != "main:water")
            return 0;
        getState(stack) += amount;
        return amount;
    }

    ItemStack holding(int amount)
    {
        ItemStack stack(*this);
        getState(stack) = amount;
        return stack;
    }
};

template <typename T> void registerIfMissing(std::unique_ptr<T> block)
{
    kindsOnce::registerBlockOnce(std::move(block));
}

template <typename T> void registerItemIfMissing(std::unique_ptr<T> item)
{
    kindsOnce::registerItemOnce(std::move(item));
}

inline void registerPlantKinds()
{
    static const bool registered = [] {
        registerKinds();
        registerIfMissing(std::make_unique<Dirt>("main:dirt"));
        registerIfMissing(std::make_unique<GrassBlock>("main:grass"));
        registerIfMissing(std::make_unique<TallGrass>("main:tallGrass"));
        registerIfMissing(std::make_unique<FarmLand>("main:farmland"));
        registerIfMissing(std::make_unique<WheatPlant>("main:wheatSeeds"));
        registerIfMissing(std::make_unique<Sapling>("main:oakSapling", "Oak Sapling", Tree::oak));
        registerIfMissing(std::make_unique<Sapling>("main:cactusSapling", "Cactus Sapling", Tree::cactus));
        registerIfMissing(std::make_unique<Sapling>("main:mapleSapling", "Maple Sapling", Tree::maple));
        registerIfMissing(std::make_unique<LogBlock>("main:oakLog", "Oak Log", "oak", "main:oakSapling"));
        registerIfMissing(std::make_unique<LogBlock>("main:pineLog", "Pine Log", "pine", ""));
        registerIfMissing(std::make_unique<LogBlock>("main:cactusLog", "Cactus", "", "main:cactusSapling"));
        registerIfMissing(std::make_unique<LogBlock>("main:mapleLog", "Maple Log", "maple", "main:mapleSapling"));
        registerIfMissing(std::make_unique<Leaves>("main:leaves", "Leaves", "leaves"));
        registerIfMissing(std::make_unique<Leaves>("main:mapleLeaves", "Maple Leaves", "mapleLeaves"));
        registerIfMissing(std::make_unique<Mushroom>("main:oysterMushroom", "King Oyster Mushroom", "oyster"));
        registerIfMissing(std::make_unique<Tulip>("main:tulip"));
        registerIfMissing(std::make_unique<Pebble>("main:pebble"));
        registerIfMissing(std::make_unique<PlainBlock>("main:sand", 1.0f));
        registerIfMissing(std::make_unique<ClearBlock>());
        registerIfMissing(std::make_unique<FluidBlock>("main:waterBlock", "main:water"));
        registerIfMissing(std::make_unique<FluidBlock>("main:oilBlock", "main:oil"));
        registerItemIfMissing(std::make_unique<BlockItem>("main:block"));
        registerItemIfMissing(makeTestItem("main:wheat", "Wheat"));
        registerItemIfMissing(makeTestItem("main:stick", "Stick"));
        registerItemIfMissing(std::make_unique<WaterCapsule>());
        return true;
    }();
    (void)registered;
}

// The server-like test world with a random chain the tests seed and read ahead.
class PlantWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void seed(uint64_t value) { random = GeneratorNode(value); }
    // The value the next generateRandom returns, without drawing it.
    uint64_t peekRandom() const { return random[0]; }
    // What probably(percent) will answer next.
    bool nextChance(int percent) const { return peekRandom() % 100 < static_cast<uint64_t>(percent); }
};

// A name for a tally of item stacks: "main:dirt x1" for block items, the item id otherwise.
inline std::string describeStack(ItemStack& stack)
{
    if (auto* const blockItem = dynamic_cast<BlockItem*>(stack.item)) {
        const Block* const block = blockItem->getBlockInStack(stack);
        return formatString("$+ x$+", block ? block->getId() : "none", stack.count);
    }
    return formatString("$+ x$+", stack.item ? stack.item->getId() : "empty", stack.count);
}

// The cells the tests farm: soil on the stone, a plant on the soil, water beside the soil.
constexpr glm::ivec3 soilPos { 5, 5, 0 };
constexpr glm::ivec3 plantPos { 5, 5, 1 };
constexpr glm::ivec3 waterPos { 4, 5, 0 };

inline uint8_t soilMeta(int nutrition, int water) { return FarmLand::makeUpdatedMeta(0, nutrition, water); }

class PlantWorldFixture : public LocalWorldFixture {
protected:
    PlantWorldFixture() { registerPlantKinds(); }

    void SetUp() override
    {
        createWorld();
        PlantWorld& opened = openWorld<PlantWorld>();
        plants = &opened;
        plants->seed(1);
        loadChunk({ 0, 0, 0 });
        loadChunk({ 0, 0, -16 });
    }

    void set(glm::ivec3 pos, const std::string& name, uint8_t meta = 0) { plants->setBlockAt(pos, name, meta, true); }
    // A fluid cell at waterPos in a stone basin open only towards the soil, so that it stays put
    // and only the farmland takes from it.
    void setBasinFluid(const std::string& name, uint8_t meta)
    {
        for (const glm::ivec3 wall : { glm::ivec3(-1, 0, 0), glm::ivec3(0, 1, 0), glm::ivec3(0, -1, 0) })
            set(waterPos + wall, "main:testStone");
        set(waterPos, name, meta);
    }
    std::string nameAt(glm::ivec3 pos) { return plants->getBlockAt(pos)->getId(); }
    uint8_t metaAt(glm::ivec3 pos) { return plants->getBlockMeta(pos).value_or(0xEE); }
    Block& kind(const std::string& name) { return *blockRegistry.getBlockByName(name); }
    int waterLevel() { return FarmLand::getWaterLevelFromMeta(metaAt(soilPos)); }
    int soilNutrition() { return FarmLand::getNutritionFromMeta(metaAt(soilPos)); }

    // One world tick of the parts these kinds use: due signals, then the clocks.
    void tick()
    {
        plants->dispatchSignals();
        plants->updateClocks();
    }
    void ticks(uint64_t count)
    {
        for (uint64_t i = 0; i < count; ++i)
            tick();
    }
    // Ticks until the condition holds, at most limit ticks; the ticks taken, or none.
    template <typename Condition> std::optional<uint64_t> tickUntil(Condition condition, uint64_t limit)
    {
        for (uint64_t taken = 0; taken <= limit; ++taken) {
            if (condition())
                return taken;
            tick();
        }
        return std::nullopt;
    }
    // The tick at which the position's only pending signal is due, relative to now.
    std::optional<uint64_t> pendingDelay(glm::ivec3 pos, uint32_t signal)
    {
        for (const auto& [due, list] : plants->getSignals()) {
            for (const auto& entry : list) {
                if (entry.pos == pos && entry.signal == signal)
                    return due - plants->getGameTicks();
            }
        }
        return std::nullopt;
    }
    // Every pending signal of the world; the map may keep lists whose signals were cancelled.
    size_t pendingSignalCount()
    {
        size_t count = 0;
        for (const auto& [due, list] : plants->getSignals())
            count += list.size();
        return count;
    }
    // What breaking the block would yield, without breaking it.
    std::vector<std::string> harvestAt(glm::ivec3 pos)
    {
        std::vector<ItemStack> stacks;
        plants->getBlockAt(pos)->getHarvestedStacks(*plants, pos, stacks);
        return describe(stacks);
    }
    // The item entities spawned so far, as stack names in name order.
    std::vector<std::string> droppedItems()
    {
        std::vector<std::string> names;
        plants->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            if (auto* const item = dynamic_cast<ItemEntity*>(entity.get()))
                names.push_back(describeStack(item->stack));
        });
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> describe(std::vector<ItemStack>& stacks)
    {
        std::vector<std::string> names;
        for (ItemStack& stack : stacks)
            names.push_back(describeStack(stack));
        return names;
    }
    // Seeds the chain so that the next chance of percent comes up (or not); the seed is the first
    // of 1, 2, 3... that gives it.
    void seedForChance(int percent, bool comesUp)
    {
        for (uint64_t value = 1;; ++value) {
            plants->seed(value);
            if (plants->nextChance(percent) == comesUp)
                return;
        }
    }

    PlantWorld* plants = nullptr;
};

} // namespace plantTest

} // namespace quarrytide
