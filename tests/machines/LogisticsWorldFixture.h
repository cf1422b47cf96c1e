#pragma once
// The logistics machines in a real local world with the belt kinds of the belt tests: block kinds
// of the tests' own for the crate, incinerator, junction, extractor, breaker, placer and deployer,
// a crate that owns every casing, kinds that refuse placement or drop three items, and a world
// that records the sounds it plays.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/Sound.h"
#include "items/BlockItem.h"
#include "machines/BeltWorldFixture.h"
#include "machines/MBeltJunction.h"
#include "machines/MBlockBreaker.h"
#include "machines/MBlockPlacer.h"
#include "machines/MCrate.h"
#include "machines/MIncinerator.h"
#include "machines/MItemDeployer.h"
#include "machines/MItemExtractor.h"
#include "machines/components/ElectricComponent.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace logisticsTest {

using namespace beltTest;

template <typename M> class LogisticsKind : public PlainBlock, public MachineBlockMixin<M> {
public:
    explicit LogisticsKind(const std::string& name)
        : PlainBlock(name, 1.0f)
    {
    }
};

// A crate that claims every casing as part of its structure.
class CrateOwnerBlock : public LogisticsKind<MCrate> {
public:
    CrateOwnerBlock()
        : LogisticsKind("main:testCrateOwner")
    {
    }

    bool isProtectorOf(World&, glm::ivec3, glm::ivec3) override { return true; }
};

class RefusingBlock : public PlainBlock {
public:
    RefusingBlock()
        : PlainBlock("main:testRefusing", 1.0f)
    {
    }

    bool canPlace(LocalWorld&, IWorldActor&, glm::ivec3, Side, uint8_t&) override { return false; }
};

class ThreeDropsBlock : public PlainBlock {
public:
    ThreeDropsBlock()
        : PlainBlock("main:testThreeDrops", 1.0f)
    {
    }

    void getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>& out) override
    {
        for (int drop = 0; drop < 3; ++drop)
            out.emplace_back(pebble(), 1);
    }
};

inline void registerLogisticsKinds()
{
    static const bool registered = [] {
        registerBeltKinds();
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MCrate>>("main:testCrate"));
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MIncinerator>>("main:testIncinerator"));
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MBeltJunction>>("main:testJunction"));
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MItemExtractor>>("main:testExtractor"));
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MBlockBreaker>>("main:testBreaker"));
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MBlockPlacer>>("main:testPlacer"));
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MItemDeployer>>("main:testDeployer"));
        kindsOnce::registerBlockOnce(std::make_unique<CrateOwnerBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<RefusingBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<ThreeDropsBlock>());
        blockRegistry.getBlockByName("main:testStone")->withPlacingSound(Sound::construct);
        kindsOnce::registerItemOnce<BlockItem>("main:block");
        kindsOnce::registerItemOnce(makeTestItem("main:testStoneItem", "Stone item"));
        return true;
    }();
    (void)registered;
}

class LogisticsWorld : public BeltWorld {
public:
    using BeltWorld::BeltWorld;

    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3) override
    {
        sounds.push_back(sound.name + " at " + describe(pos));
    }

    std::vector<std::string> sounds;
};

class LogisticsWorldFixture : public BeltWorldFixture {
protected:
    LogisticsWorldFixture()
        : BeltWorldFixture((registerLogisticsKinds(), std::type_identity<LogisticsWorld> {}))
    {
    }

    LogisticsWorld& logisticsWorld() { return static_cast<LogisticsWorld&>(*world); }
    std::vector<std::string>& sounds() { return logisticsWorld().sounds; }

    template <typename M> M& placeMachine(glm::ivec3 pos, const std::string& name, uint8_t meta = 0)
    {
        place(pos, name, meta);
        return machineAt<M>(pos);
    }
    uint8_t meta(glm::ivec3 pos) { return *world->getBlockMeta(pos); }
    static ElectricComponent& electric(Machine& machine) { return machine.getComponent<ElectricComponent>(); }
    static Belt& beltOf(Machine& machine, Side side)
    {
        return *machine.getComponent<BeltComponent>().getOutputBelt(side);
    }

    static ItemStack pebbles(int count) { return ItemStack(pebble(), count); }
    static ItemStack stoneItems(int count) { return ItemStack("main:testStoneItem", count); }
    ItemStack stoneBlocks(int count) { return blockRegistry.getBlockByName("main:testStone")->toItemStack(count); }

    // A one-block conveyor heading towards the machine at pos from the cell on its side `from`
    // brings an item to its end and offers it; answers whether the belt still holds the item.
    bool conveyorHoldsItemAt(glm::ivec3 pos, Side from)
    {
        const glm::ivec3 conveyorPos = pos + Belt::unitVector(from);
        placeConveyor(conveyorPos, from.opposite());
        Belt& belt = *belts().back();
        ItemStack item = pebbles(1);
        belt.tryInsertAt(7, item);
        manager().tryAdvanceBelt(conveyorPos);
        return belt.items.size() == 1;
    }
};

} // namespace logisticsTest

} // namespace quarrytide
