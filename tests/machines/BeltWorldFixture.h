#pragma once
// A local world with belt block kinds of the tests' own: a conveyor block whose meta is its
// direction and which adds and removes its segment in the world's belt manager, a belt machine
// that takes stacks and branches like a junction, a casing with an owner that protects it, and
// a belt motor block.

#include <memory>
#include <type_traits>
#include <vector>

#include "entities/ItemEntity.h"
#include "machines/IBeltMachine.h"
#include "machines/MBeltMotor.h"
#include "machines/belts/BeltManager.h"
#include "machines/components/BeltComponent.h"
#include "support/KindsOnce.h"
#include "world/BeltViewTable.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace beltTest {

using namespace localWorldTest;

// What the belt machines of the tests were handed, and how they answer.
struct BeltHooks {
    // Sides through which stacks reached a belt machine, with the stacks' counts.
    std::vector<std::pair<Side, int>> entered;
    bool accepting = true;
    // A branching machine lists its output belt twice (two ways to the same belt).
    bool branchTwice = false;
};

inline BeltHooks beltHooks;

class ConveyorBlock : public PlainBlock {
public:
    ConveyorBlock()
        : PlainBlock("main:testConveyor", 1.0f)
    {
    }

    void onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos) override
    {
        world.getBeltManager().addBeltSegment(pos, Side { *world.getBlockMeta(pos) });
    }
    void onRemoved(LocalWorld& world, Chunk&, glm::ivec3 pos, uint8_t) override
    {
        world.getBeltManager().removeBeltSegment(pos);
    }
};

// Takes whole stacks while beltHooks.accepting, and hands items entering through its back face
// on to its output belt (side meta & 3), as a junction does.
class BranchingMachine : public Machine, public IBeltMachine {
public:
    BranchingMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<BeltComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }

    void onItemStackEntering(Side side, ItemStack& stack) override
    {
        beltHooks.entered.emplace_back(side, stack.count);
        if (beltHooks.accepting)
            stack = ItemStack();
    }
    void getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out) override
    {
        const Side output = outputSide();
        if (side != output.opposite())
            return;
        out.push_back(outputBelt());
        if (beltHooks.branchTwice)
            out.push_back(outputBelt());
    }

    Side outputSide() { return Side { *world.getBlockMeta(pos) & 3 }; }
    std::shared_ptr<Belt> outputBelt() { return getComponent<BeltComponent>().getOutputBelt(outputSide()); }
    std::shared_ptr<Belt> outputBelt(Side side) { return getComponent<BeltComponent>().getOutputBelt(side); }
};

class BranchingBlock : public PlainBlock, public MachineBlockMixin<BranchingMachine> {
public:
    BranchingBlock()
        : PlainBlock("main:testBranching", 1.0f)
    {
    }
};

// A machine block that counts every cell as one of its parts.
class CasingOwnerBlock : public PlainBlock, public MachineBlockMixin<BranchingMachine> {
public:
    CasingOwnerBlock()
        : PlainBlock("main:testCasingOwner", 1.0f)
    {
    }

    bool isProtectorOf(World&, glm::ivec3, glm::ivec3) override { return true; }
};

class BeltMotorBlock : public PlainBlock, public MachineBlockMixin<MBeltMotor> {
public:
    BeltMotorBlock()
        : PlainBlock("main:testBeltMotor", 1.0f)
    {
    }
};

inline void registerBeltKinds()
{
    static const bool registered = [] {
        registerKinds();
        kindsOnce::registerBlockOnce(std::make_unique<ConveyorBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<BranchingBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<CasingOwnerBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:testCasing", 1.0f));
        kindsOnce::registerBlockOnce(std::make_unique<BeltMotorBlock>());
        return true;
    }();
    (void)registered;
}

// Shows the views and the item entities of the world.
class BeltWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    const std::unordered_map<uint64_t, BeltView>& views() const { return beltViews->views; }
    std::vector<std::shared_ptr<ItemEntity>> itemEntities() const
    {
        std::vector<std::shared_ptr<ItemEntity>> found;
        for (const auto& entity : entities.snapshot()) {
            if (auto item = std::dynamic_pointer_cast<ItemEntity>(entity))
                found.push_back(std::move(item));
        }
        return found;
    }
};

class BeltWorldFixture : public LocalWorldFixture {
protected:
    BeltWorldFixture()
        : BeltWorldFixture(std::type_identity<BeltWorld> {})
    {
    }
    // Opens a world of a type derived from BeltWorld.
    template <typename World> explicit BeltWorldFixture(std::type_identity<World>)
    {
        registerBeltKinds();
        beltHooks = {};
        openLoaded<World>();
    }

    BeltWorld& beltWorld() { return static_cast<BeltWorld&>(*world); }
    BeltManager& manager() { return world->getBeltManager(); }
    const std::vector<std::shared_ptr<Belt>>& belts() { return manager().getBelts(); }

    void place(glm::ivec3 pos, const std::string& name, uint8_t meta) { world->setBlockAt(pos, name, meta, true); }
    void placeConveyor(glm::ivec3 pos, Side direction) { place(pos, "main:testConveyor", direction.value); }
    void clear(glm::ivec3 pos) { place(pos, "main:air", 0); }
    template <typename M> M& machineAt(glm::ivec3 pos) { return dynamic_cast<M&>(*world->getMachine(pos)); }

    // The absolute positions of a belt's items, first to front.
    static std::vector<int32_t> positions(const Belt& belt)
    {
        std::vector<int32_t> found;
        for (const Belt::Element& element : belt.items)
            found.push_back(belt.absolutePosition(element));
        return found;
    }
    // One pebble onto the belt at pos, 2 eighths into its block.
    void dropPebbleOn(glm::ivec3 pos)
    {
        ItemStack stack(pebble(), 1);
        manager().tryInsertInto(pos, Side::Top, stack);
        EXPECT_TRUE(stack.isEmpty());
    }
};

} // namespace beltTest

} // namespace quarrytide
