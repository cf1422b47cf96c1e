#include "machines/LogisticsWorldFixture.h"

#include "storage/DataUpdatePlanner.h"
#include "support/ResultText.h"

namespace quarrytide {

using namespace logisticsTest;

namespace {
// The breaker sends its drops East and breaks the cell West of it.
constexpr glm::ivec3 breakerPos { 6, 6, 1 };
constexpr glm::ivec3 brokenPos { 5, 6, 1 };

class BlockBreaker : public LogisticsWorldFixture {
protected:
    MBlockBreaker& breaker(int32_t energy, glm::ivec3 pos = breakerPos)
    {
        MBlockBreaker& placed
            = placeMachine<MBlockBreaker>(pos, "main:testBreaker", static_cast<uint8_t>(Side::East.value));
        electric(placed).addEnergy(energy);
        return placed;
    }
    static Belt& belt(MBlockBreaker& breaker) { return beltOf(breaker, Side::East); }
    std::string blockAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }
    static void fillBuffer(MBlockBreaker& breaker, std::vector<ItemStack> stacks)
    {
        std::vector<uint8_t> state;
        serializeInto(state, stacks);
        breaker.deserializeState(state.data(), state.size());
    }
};
} // namespace

TEST_F(BlockBreaker, BreaksOnlyWithTenJoulesAndSpendsThem)
{
    place(brokenPos, "main:testStone", 0);
    MBlockBreaker& machine = breaker(9);
    EXPECT_EQ(machine.getBreakingSide(), Side::West);
    machine.updateAll();
    EXPECT_EQ(blockAt(brokenPos), "main:testStone");
    EXPECT_EQ(electric(machine).getEnergy(), 9);

    electric(machine).addEnergy(1);
    machine.updateAll();
    EXPECT_EQ(blockAt(brokenPos), "main:air");
    EXPECT_EQ(electric(machine).getEnergy(), 0);
    ASSERT_EQ(belt(machine).items.size(), 1u);
    EXPECT_EQ(belt(machine).items.front().stack.item->getId(), "main:block");
    EXPECT_TRUE(machine.getDropBuffer().empty());
    EXPECT_EQ(sounds(), (std::vector<std::string> { " at 5 6 1" }));
}

TEST_F(BlockBreaker, AirOrAnUnreadyChunkStillFeedsTheBelt)
{
    // The second breaker faces the chunk West of the loaded one, which nobody loads.
    for (const glm::ivec3 pos : { breakerPos, glm::ivec3(0, 6, 1) }) {
        SCOPED_TRACE(pos.x);
        MBlockBreaker& machine = breaker(1000, pos);
        fillBuffer(machine, { pebbles(2) });
        machine.updateAll();
        EXPECT_EQ(positions(belt(machine)), (std::vector<int32_t> { 1 }));
        ASSERT_EQ(machine.getDropBuffer().size(), 1u);
        EXPECT_EQ(machine.getDropBuffer().front().count, 1);
        EXPECT_TRUE(sounds().empty());
    }
}

TEST_F(BlockBreaker, DropsGoOneATickBeforeTheNextBreak)
{
    place(brokenPos, "main:testThreeDrops", 0);
    MBlockBreaker& machine = breaker(100000);
    std::vector<size_t> fed;
    std::vector<std::string> targets;
    for (int tick = 0; tick < 4; ++tick) {
        machine.updateAll();
        fed.push_back(belt(machine).items.size());
        belt(machine).items.clear();
        targets.push_back(blockAt(brokenPos));
        if (tick == 0)
            place(brokenPos, "main:testThreeDrops", 0);
    }
    EXPECT_EQ(fed, (std::vector<size_t> { 1, 1, 1, 1 }));
    EXPECT_EQ(
        targets, (std::vector<std::string> { "main:air", "main:testThreeDrops", "main:testThreeDrops", "main:air" }));
    EXPECT_EQ(machine.getDropBuffer().size(), 2u);
}

TEST_F(BlockBreaker, MetaKeepsTheSideFollowsTheClockAndShowsTheMotorRunning)
{
    MBlockBreaker& machine = breaker(1000);
    fillBuffer(machine, { pebbles(1) });
    machine.updateAll();
    // The paid first tick moved the clock to 1.
    EXPECT_EQ(meta(breakerPos), Side::East.value | (1 << 2) | MBlockBreaker::runningBit);
    belt(machine).items.clear();
    machine.updateAll();
    EXPECT_EQ(meta(breakerPos), Side::East.value | (1 << 2));
}

TEST_F(BlockBreaker, AMachineItBreaksDoesNotActAgainInThatTick)
{
    // Each victim stands where a breaker breaks and sends its items North; the crate South of it
    // is the extractor's source and the victim breaker's target. The breakers come first in the
    // machine list, so they run first in a world tick.
    struct Case {
        const char* victim;
        glm::ivec3 pos;
        // World ticks the victim runs before the breaker gets its energy.
        int ticksBefore;
    };
    const Case cases[] = {
        { "main:testExtractor", { 5, 6, 1 }, 0 },
        { "main:testExtractor", { 5, 6, 4 }, 1 },
        { "main:testBreaker", { 5, 11, 1 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.victim << " after " << c.ticksBefore);
        placeMachine<MCrate>(c.pos - glm::ivec3(0, 1, 0), "main:testCrate").setStackInSlot(0, pebbles(5));
        const std::shared_ptr<Machine> crate = world->getMachine(c.pos - glm::ivec3(0, 1, 0));
        MBlockBreaker& remover = breaker(0, c.pos + glm::ivec3(1, 0, 0));
        electric(placeMachine<Machine>(c.pos, c.victim, static_cast<uint8_t>(Side::North.value))).addEnergy(1000);
        const std::shared_ptr<Machine> victim = world->getMachine(c.pos);
        if (auto* const extractor = dynamic_cast<MItemExtractor*>(victim.get()))
            extractor->setSwitch(true);
        for (int tick = 0; tick < c.ticksBefore; ++tick)
            world->update();
        const int inCrate = static_cast<MCrate&>(*crate).getStackInSlot(0).count;

        electric(remover).addEnergy(10);
        world->update();
        EXPECT_TRUE(victim->isDetached());
        EXPECT_FALSE(crate->isDetached());
        EXPECT_EQ(static_cast<MCrate&>(*crate).getStackInSlot(0).count, inCrate);
        // What the extractor sent out before its belt went lies where the belt was.
        EXPECT_EQ(beltWorld().itemEntities().size(), static_cast<size_t>(5 - inCrate));
        // No belt of the victim's is left over, in the manager, the views or the saved file.
        for (const auto& belt : belts())
            EXPECT_NE(belt->start, c.pos);
        EXPECT_EQ(beltWorld().views().size(), belts().size());
        world->saveDynamicState();
        std::vector<uint8_t> saved;
        std::string error;
        ASSERT_TRUE(foundOrError(world->getPlanner().read(BeltManager::fileName, world->getStore(), saved), error))
            << error;
        std::vector<std::shared_ptr<Belt>> savedBelts;
        ASSERT_TRUE(BeltManager::decodeBelts(saved.data(), saved.size(), savedBelts));
        EXPECT_EQ(savedBelts.size(), belts().size());
        for (const auto& entity : beltWorld().itemEntities())
            entity->despawn();
    }
}

TEST_F(BlockBreaker, StateKeepsTheBufferAndAFailingStackEndsTheReading)
{
    MBlockBreaker& machine = breaker(0);
    fillBuffer(machine, { pebbles(2), stoneItems(3) });
    std::vector<uint8_t> state;
    machine.serializeState(state);
    std::vector<uint8_t> expected;
    serializeInto(expected, std::vector<ItemStack> { pebbles(2), stoneItems(3) });
    EXPECT_EQ(state, expected);

    // Cut inside the second stack: the first one stays.
    state.resize(state.size() - 2);
    fillBuffer(machine, {});
    machine.deserializeState(state.data(), state.size());
    ASSERT_EQ(machine.getDropBuffer().size(), 1u);
    EXPECT_EQ(machine.getDropBuffer().front().count, 2);
    machine.deserializeState(state.data(), 3);
    EXPECT_TRUE(machine.getDropBuffer().empty());
}

} // namespace quarrytide
