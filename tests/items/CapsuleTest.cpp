// Fluid capsules: their names and capacities, the fluid interface with its tiers, tool tips,
// merging, the state's bytes and the limits a decoded state is brought into, the fluid gauge,
// the cheat capsules, and scooping and pouring fluid cells on a real local world.

#include <memory>

#include <gtest/gtest.h>

#include "RecordingPainter.h"
#include "blocks/FluidBlock.h"
#include "blocks/FluidRegistry.h"
#include "entities/IWorldActor.h"
#include "foundation/Material.h"
#include "items/Capsule.h"
#include "items/CheatCapsule.h"
#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;
using localWorldTest::LocalWorldFixture;

// Water, oil and petrol go into either metal; the two nuclear fluids below go into lead alone.
const std::string water = "main:water";
const std::string oil = "main:oil";
const std::string petrol = "main:petrol";
const std::string refinedUranium = "main:refu";
const std::string plutonium = "main:plutonium";

// Called both for the capsules and for the world fixture, so it has to bear being asked more than
// once.
void registerFluids() { kindsOnce::registerFluidsOnce(); }

// The four capsules and five cheat capsules as the game makes them.
struct Capsules {
    // Cheat capsules take their names from the fluids, so the fluids come first.
    const bool fluidsRegistered = (registerFluids(), true);
    Capsule smallTin { "main:capsuleSmallTin", CapsuleSize::Small, CapsuleTier::Tin, Material::capsuleSmallTin };
    Capsule largeTin { "main:capsuleLargeTin", CapsuleSize::Large, CapsuleTier::Tin, Material::capsuleLargeTin };
    Capsule smallLead { "main:capsuleSmallLead", CapsuleSize::Small, CapsuleTier::Lead, Material::capsuleSmallLead };
    Capsule largeLead { "main:capsuleLargeLead", CapsuleSize::Large, CapsuleTier::Lead, Material::capsuleLargeLead };
    CheatCapsule waterCheat { "main:waterCheatCapsule", water, Material::waterCheatCapsule };
    CheatCapsule petrolCheat { "main:petrolCheatCapsule", petrol, Material::petrolCheatCapsule };
    CheatCapsule oilCheat { "main:oilCheatCapsule", oil, Material::oilCheatCapsule };
    CheatCapsule refuCheat { "main:refuCheatCapsule", refinedUranium, Material::refuCheatCapsule };
    CheatCapsule plutoniumCheat { "main:plutoniumCheatCapsule", plutonium, Material::plutoniumCheatCapsule };
};

// Made on first use and shared between tests. What a capsule holds is kept in its stack, so the
// kinds carry no fluid from one test to another.
Capsules& capsules()
{
    static Capsules made;
    return made;
}

// The amount must fit in whole. A wrong setup is reported here, before the test draws conclusions
// from it, but the test still goes on.
ItemStack holding(Capsule& kind, const std::string& fluid, int amount)
{
    ItemStack stack(kind, 1);
    EXPECT_EQ(kind.pushFluid(stack, fluid, amount), amount);
    return stack;
}

// Gives the name, a blank and the amount. A stack without a fluid has an empty name, so it reads
// as " 0" with the blank in front.
std::string contentOf(Capsule& kind, ItemStack& stack)
{
    return formatString("$+ $+", kind.getFluidName(stack), kind.getFluidAmount(stack));
}

// The only line of the tool tip, or the number of lines as text when there is not exactly one.
std::string toolTipOf(Capsule& kind, ItemStack& stack)
{
    ToolTip tip;
    kind.getExtraToolTipLines(stack, tip);
    return tip.getLines().size() == 1 ? tip.getLines()[0] : "lines: " + std::to_string(tip.getLines().size());
}
} // namespace

TEST(Capsule, NamesCapacitiesAndTheFluidsEachMetalTakes)
{
    Capsules& all = capsules();
    struct Case {
        Capsule& kind;
        const char* name;
        int capacity;
        bool takesLeadFluids;
    };
    // The size sets the capacity and the metal sets the fluids, so each size has the same capacity
    // in tin and in lead.
    const Case cases[] = {
        { all.smallTin, "Small Tin Capsule", 5000, false },
        { all.largeTin, "Large Tin Capsule", 20000, false },
        { all.smallLead, "Small Lead Capsule", 5000, true },
        { all.largeLead, "Large Lead Capsule", 20000, true },
    };
    for (const Case& test : cases) {
        ItemStack stack(test.kind, 1);
        EXPECT_EQ(test.kind.getDisplayName(stack), test.name);
        EXPECT_EQ(test.kind.getCapacity(), test.capacity) << test.name;
        EXPECT_EQ(test.kind.getMaxStackSize(), 1) << test.name;
        for (const std::string& fluid : { water, oil, petrol })
            EXPECT_TRUE(test.kind.canStoreFluid(fluid)) << test.name << " " << fluid;
        for (const std::string& fluid : { refinedUranium, plutonium }) {
            EXPECT_EQ(test.kind.canStoreFluid(fluid), test.takesLeadFluids) << test.name << " " << fluid;
            EXPECT_EQ(test.kind.pushFluid(stack, fluid, 10), test.takesLeadFluids ? 10 : 0) << test.name;
            // Empties the capsule for the next fluid. A lead capsule that kept its 10 ml of
            // refined uranium would refuse the plutonium.
            test.kind.pullFluid(stack, fluid, 10);
        }
        // A name that no fluid has is never taken in.
        EXPECT_FALSE(test.kind.canStoreFluid("main:lava")) << test.name;
        EXPECT_FALSE(test.kind.canStoreFluid("")) << test.name;
    }
}

TEST(Capsule, PushingFillsUpToTheCapacityWithOneFluidAtATime)
{
    Capsule& small = capsules().smallTin;
    ItemStack empty(small, 1);
    // The return value is what went in, so 2000 of the 7000 ml offered stay with the giver.
    EXPECT_EQ(small.pushFluid(empty, petrol, 7000), 5000);
    EXPECT_EQ(contentOf(small, empty), "main:petrol 5000");

    ItemStack watered = holding(small, water, 100);
    // 100 ml of water are enough to keep petrol out entirely, while more water still finds 5000 -
    // 100 = 4900 ml of room.
    EXPECT_EQ(small.pushFluid(watered, petrol, 7000), 0);
    EXPECT_EQ(small.pushFluid(watered, water, 7000), 4900);
    // Refusals: no name, nothing or less than nothing offered.
    ItemStack fresh(small, 1);
    EXPECT_EQ(small.pushFluid(fresh, "", 100), 0);
    EXPECT_EQ(small.pushFluid(fresh, water, 0), 0);
    EXPECT_EQ(small.pushFluid(fresh, water, -5), 0);
    // The refused pushes must not leave a fluid name behind either.
    EXPECT_EQ(contentOf(small, fresh), " 0");
}

TEST(Capsule, PullingTakesAtMostTheAmountAndKeepsTheFluidsName)
{
    Capsule& small = capsules().smallTin;
    ItemStack stack = holding(small, water, 30);
    EXPECT_EQ(small.pullFluid(stack, oil, 10), 0);
    EXPECT_EQ(small.pullFluid(stack, water, -10), 0);
    EXPECT_EQ(small.pullFluid(stack, water, 50), 30);
    // An emptied capsule remembers its last fluid with an amount of 0. Code that wants to know
    // whether it is empty has to look at the amount and not at the name.
    EXPECT_EQ(contentOf(small, stack), "main:water 0");
    EXPECT_EQ(small.pullFluid(stack, water, 50), 0);

    // Worn, the capsule is a fuel tank that gives exactly as it is pulled.
    ItemStack tank = holding(small, petrol, 3000);
    // Goes through the equipment interface, the view of a capsule that is worn. The 3000 ml give
    // 1000 first, and a request for 5000 then gets the remaining 2000.
    IEquipment& equipment = small;
    EXPECT_EQ(equipment.pullFluidForEquipment(tank, petrol, 1000), 1000);
    EXPECT_EQ(equipment.pullFluidForEquipment(tank, water, 1000), 0);
    EXPECT_EQ(equipment.pullFluidForEquipment(tank, petrol, 5000), 2000);
    EXPECT_EQ(equipment.getMapLevel(), IEquipment::MapLevel::None);
    EXPECT_EQ(equipment.generateThrust(tank), 0.0f);

    // An emptied capsule takes any fluid it may hold.
    EXPECT_EQ(small.pushFluid(stack, oil, 40), 40);
    EXPECT_EQ(contentOf(small, stack), "main:oil 40");
}

TEST(Capsule, ToolTipsAndMerging)
{
    Capsules& all = capsules();
    ItemStack plutoniumStack = holding(all.largeLead, plutonium, 750);
    EXPECT_EQ(toolTipOf(all.largeLead, plutoniumStack), "750/20000 ml Plutonium");
    ItemStack never(all.largeLead, 1);
    // The line is built the same way without a fluid, so it ends in the blank that stands before
    // the missing name.
    EXPECT_EQ(toolTipOf(all.largeLead, never), "0/20000 ml ");
    ItemStack watered = holding(all.smallTin, water, 1200);
    EXPECT_EQ(toolTipOf(all.smallTin, watered), "1200/5000 ml Water");

    // Empty capsules of one kind merge whatever they last held; one that holds fluid merges with
    // nothing.
    ItemStack emptiedWater = holding(all.smallTin, water, 5);
    all.smallTin.pullFluid(emptiedWater, water, 5);
    ItemStack emptiedOil = holding(all.smallTin, oil, 5);
    all.smallTin.pullFluid(emptiedOil, oil, 5);
    ItemStack fresh(all.smallTin, 1);
    ItemStack otherKind(all.largeTin, 1);
    EXPECT_TRUE(all.smallTin.canMerge(emptiedWater, emptiedOil));
    EXPECT_TRUE(all.smallTin.canMerge(fresh, emptiedOil));
    EXPECT_FALSE(all.smallTin.canMerge(fresh, watered));
    // Both are empty tin capsules, but the kinds differ in size, and that alone forbids the merge.
    EXPECT_FALSE(all.smallTin.canMerge(fresh, otherKind));
}

TEST(Capsule, StateBytesAndTheLimitsADecodedStateIsBroughtInto)
{
    Capsules& all = capsules();
    ItemStack never(all.smallTin, 1);
    // After the capsule's name come the count less one, the state's length of 5, and a state made
    // of an empty name's NUL and four bytes of amount.
    EXPECT_EQ(serialize(never),
        (Bytes { 'm', 'a', 'i', 'n', ':', 'c', 'a', 'p', 's', 'u', 'l', 'e', 'S', 'm', 'a', 'l', 'l', 'T', 'i', 'n', 0,
            0, 5, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // A capsule that has held nothing is written as if it had an empty state, without being given
    // one.
    EXPECT_EQ(never.state, nullptr);

    // Builds a name, its NUL and whatever follows. The tail is free in length so that a case can
    // cut the four-byte amount short.
    const auto state = [](const std::string& name, std::initializer_list<uint8_t> tail) {
        Bytes bytes(name.begin(), name.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), tail);
        return bytes;
    };
    struct Case {
        const char* what;
        Capsule& kind;
        Bytes bytes;
        size_t used;
        const char* content;
    };
    // Amounts are read lowest byte first: 0x03E8 is 1000, and 0x2328 is 9000, cut to the capacity
    // of 5000. The bytes used are the name, its NUL and 4 for the amount, so water takes 10 + 1 +
    // 4 = 15. A fluid that is unknown or not allowed clears the stack but still uses its bytes, so
    // a reader can go on behind them.
    const Case cases[] = {
        { "whole", all.smallTin, state(water, { 0xE8, 0x03, 0, 0 }), 15, "main:water 1000" },
        { "name without NUL", all.smallTin, Bytes(water.begin(), water.end()), 0, "main:oil 7" },
        { "amount cut short", all.smallTin, state(water, { 0xE8, 0x03, 0 }), 0, "main:water 7" },
        { "above the capacity", all.smallTin, state(water, { 0x28, 0x23, 0, 0 }), 15, "main:water 5000" },
        { "below zero", all.largeLead, state(water, { 0xFF, 0xFF, 0xFF, 0xFF }), 15, "main:water 0" },
        { "unknown fluid", all.largeLead, state("main:lava", { 100, 0, 0, 0 }), 14, " 0" },
        { "lead fluid in tin", all.largeTin, state(plutonium, { 100, 0, 0, 0 }), 19, " 0" },
        { "amount without a fluid", all.largeLead, state("", { 100, 0, 0, 0 }), 5, " 0" },
    };
    for (const Case& test : cases) {
        // Each case starts from 7 ml of oil, which shows what a failed read leaves behind. Without
        // a NUL nothing changes; with the amount cut short the new name is already in place and
        // the old 7 remains.
        ItemStack stack = holding(test.kind, oil, 7);
        EXPECT_EQ(test.kind.deserializeState(test.bytes.data(), test.bytes.size(), stack), test.used) << test.what;
        EXPECT_EQ(contentOf(test.kind, stack), test.content) << test.what;
    }

    // A state read as no fluid takes any fluid again, from nothing.
    ItemStack cleared = holding(all.largeLead, oil, 7);
    const Bytes unknown = state("main:lava", { 100, 0, 0, 0 });
    all.largeLead.deserializeState(unknown.data(), unknown.size(), cleared);
    // Had the 7 ml of oil survived the read, petrol would be refused here.
    EXPECT_EQ(all.largeLead.pushFluid(cleared, petrol, 30), 30);
    EXPECT_EQ(contentOf(all.largeLead, cleared), "main:petrol 30");
}

TEST(Capsule, TheFluidGaugeStandsOnTheIconsBottomRowAndGrowsWithTheFill)
{
    Capsules& all = capsules();
    // The gauge picks rows from the bottom of the fluid's texture, which the client loads.
    Material& texture = fluidRegistry.getFluidByName(water)->material;
    const int loadedWidth = texture.width();
    const int loadedHeight = texture.height();
    texture.setSize(8, 8);
    using Bar = Capsule::FluidBar;
    ItemStack small = holding(all.smallTin, water, 2500);
    // After the texture come the source x and y, the width and height, and the target x and y.
    // Half full gives 2 rows, picked from row 8 - 2 = 6. The gauge's lower edge is at 25 + 2 = 27,
    // which is 7 below the icon's top.
    EXPECT_EQ(all.smallTin.getFluidBar(10, 20, small), (Bar { &texture, 0, 6, 2, 2, 13, 25 }));
    ItemStack large = holding(all.largeTin, water, 20000);
    // The large gauge has 5 rows, one for each full 4000 ml. Full, it starts at source row 8 - 5 =
    // 3, and its lower edge is again at 22 + 5 = 27.
    EXPECT_EQ(all.largeTin.getFluidBar(10, 20, large), (Bar { &texture, 0, 3, 4, 5, 12, 22 }));
    ItemStack almostEmpty = holding(all.largeTin, water, 3999);
    // 3999 ml fall just short of the first row. There is still a gauge, with a height of 0, unlike
    // for a capsule that has held nothing.
    EXPECT_EQ(all.largeTin.getFluidBar(0, 0, almostEmpty), (Bar { &texture, 0, 8, 4, 0, 2, 7 }));
    // Before the texture is loaded there are no rows to pick from, and nothing divides by zero.
    texture.setSize(8, 0);
    // A height of 0 changes the source row alone; the size and the place on the icon stay as they
    // were.
    EXPECT_EQ(all.smallTin.getFluidBar(10, 20, small), (Bar { &texture, 0, 0, 2, 2, 13, 25 }));
    texture.setSize(loadedWidth, loadedHeight);

    ItemStack never(all.smallTin, 1);
    EXPECT_EQ(all.smallTin.getFluidBar(0, 0, never), std::nullopt);

    RecordingPainter painter;
    texture.setSize(8, 8);
    all.smallTin.draw(painter, 3, 4, small);
    texture.setSize(loadedWidth, loadedHeight);
    // The icon is at 3 4 and the gauge sits 3 to the right and 5 down, as in the direct check
    // above, so it is drawn at 6 9.
    EXPECT_EQ(painter.lines, (std::vector<std::string> { "color 1", "material 3 4", "part 0 6 2 2 -> 6 9 2 2" }));
    painter.lines.clear();
    all.smallTin.draw(painter, 3, 4, never);
    EXPECT_EQ(painter.lines, (std::vector<std::string> { "color 1", "material 3 4" }));
}

TEST(CheatCapsule, ClaimsPlentyGivesAnythingAndTakesNothing)
{
    Capsules& all = capsules();
    struct Case {
        CheatCapsule& kind;
        const char* name;
        const std::string& fluid;
    };
    // The name is put together from the fluid's display name, which is why oil appears as "Crude
    // Oil" and not under its short id.
    const Case cases[] = {
        { all.waterCheat, "Water Cheat Capsule", water },
        { all.petrolCheat, "Petrol Cheat Capsule", petrol },
        { all.oilCheat, "Crude Oil Cheat Capsule", oil },
        { all.refuCheat, "Refined Uranium Cheat Capsule", refinedUranium },
        { all.plutoniumCheat, "Plutonium Cheat Capsule", plutonium },
    };
    for (const Case& test : cases) {
        ItemStack stack(test.kind, 1);
        EXPECT_EQ(test.kind.getDisplayName(stack), test.name);
        EXPECT_EQ(test.kind.getMaxStackSize(), 1) << test.name;
        EXPECT_EQ(test.kind.getFluidName(stack), test.fluid);
        EXPECT_EQ(test.kind.getFluidAmount(stack), 99999) << test.name;
    }
    ItemStack stack(all.waterCheat, 1);
    // Repeated pulls must give the full amount each time, even of fluids other than the one the
    // capsule claims to hold.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(all.waterCheat.pullFluid(stack, water, 64), 64);
        EXPECT_EQ(all.waterCheat.pullFluid(stack, plutonium, 64), 64);
        EXPECT_EQ(all.waterCheat.pullFluidForEquipment(stack, petrol, 64), 64);
    }
    EXPECT_EQ(all.waterCheat.pullFluid(stack, water, -3), 0);
    EXPECT_EQ(all.waterCheat.pushFluid(stack, water, 64), 0);
    EXPECT_EQ(all.waterCheat.getFluidAmount(stack), 99999);
    // Nothing is counted down, so pulling and pushing have not given the stack a state.
    EXPECT_EQ(stack.state, nullptr);
}

// Scooping and pouring.

namespace {
// A player who scoops (standing) or pours (crouching).
class CapsuleUser : public IWorldActor {
public:
    Side getSideFacing2D() override { return Side::North; }
    // The capsule reads this to choose between its two actions: true pours, false scoops.
    bool isUsingItemDirectly() override { return crouching; }

    bool crouching = false;
};

// The kinds of block that stand for fluids in the world, named apart from the fluids themselves.
// Petrol gets none here, and the test of the refused pour relies on that.
const std::string waterBlock = "main:waterBlock";
const std::string oilBlock = "main:oilBlock";
const std::string refuBlock = "main:testRefuBlock";

class CapsuleWorld : public LocalWorldFixture {
protected:
    // The stone cell under the air cell where the fluid goes.
    static constexpr glm::ivec3 stone { 8, 8, -1 };
    static constexpr glm::ivec3 cell { 8, 8, 0 };

    CapsuleWorld()
    {
        // The fluids go first because the blocks registered below are made from their names.
        registerFluids();
        // The fixture is built anew for each test, but the static makes the blocks' registration
        // run once.
        static const bool registered = [] {
            for (const auto& [name, fluid] : { std::pair { waterBlock, water }, std::pair { oilBlock, oil },
                     std::pair { refuBlock, refinedUranium } }) {
                kindsOnce::registerBlockOnce<FluidBlock>(name, fluid);
            }
            return true;
        }();
        (void)registered;
        createWorld();
        openWorld();
        // The air cell at z = 0 and the stone cell at z = -1 lie on two sides of a chunk border,
        // so both chunks have to be loaded.
        loadChunk({ 0, 0, 0 });
        loadChunk({ 0, 0, -16 });
    }

    // For a fluid block the meta is the amount less one, so 199 means 200 ml. The cast keeps 8
    // bits, which limits the meta to 0 to 255.
    void put(const std::string& kind, int meta) { world->setBlockAt(cell, kind, static_cast<uint8_t>(meta), false); }
    // "name meta" of the cell.
    std::string cellContent()
    {
        return formatString("$+ $+", world->getBlockAt(cell)->getId(), static_cast<int>(*world->getBlockMeta(cell)));
    }
    // Whether the cell's flow step is scheduled.
    bool flowScheduled()
    {
        // Looks through every tick that has signals, since the tests care whether the flow step is
        // due and not when.
        for (const auto& [tick, signals] : world->getSignals()) {
            for (const auto& signal : signals) {
                if (signal.pos == cell && signal.signal == FluidBlock::flowSignal)
                    return true;
            }
        }
        return false;
    }
    // A use on the stone's top face, which acts on the cell above it.
    void use(Capsule& kind, ItemStack& stack, bool crouching)
    {
        // Set on each use, so no test depends on how the player stood before.
        user.crouching = crouching;
        kind.onUse(*world, user, stack, stone, Side::Top);
    }

    CapsuleUser user;
};
} // namespace

TEST_F(CapsuleWorld, ScoopingTakesWhatFitsAndAnEmptiedCellBecomesAir)
{
    Capsule& small = capsules().smallTin;
    put(waterBlock, 199);
    ItemStack empty(small, 1);
    use(small, empty, false);
    EXPECT_EQ(contentOf(small, empty), "main:water 200");
    EXPECT_EQ(cellContent(), "main:air 0");

    put(waterBlock, 199);
    // With room for 100 ml, the capsule takes 100 of the cell's 200, and the 100 left are meta 99.
    ItemStack nearlyFull = holding(small, water, 4900);
    use(small, nearlyFull, false);
    EXPECT_EQ(contentOf(small, nearlyFull), "main:water 5000");
    EXPECT_EQ(cellContent(), "main:waterBlock 99");

    // A full capsule, a capsule of another fluid and a cell that holds no fluid change nothing.
    use(small, nearlyFull, false);
    ItemStack oily = holding(small, oil, 10);
    use(small, oily, false);
    EXPECT_EQ(contentOf(small, oily), "main:oil 10");
    EXPECT_EQ(cellContent(), "main:waterBlock 99");
    put("main:testStone", 0);
    ItemStack fresh(small, 1);
    use(small, fresh, false);
    // Using the capsule on a solid block must not leave a fluid name in it.
    EXPECT_EQ(contentOf(small, fresh), " 0");
}

TEST_F(CapsuleWorld, TinNeverScoopsLeadFluidsWhileLeadDoes)
{
    Capsules& all = capsules();
    put(refuBlock, 9);
    ItemStack tin(all.smallTin, 1);
    use(all.smallTin, tin, false);
    EXPECT_EQ(contentOf(all.smallTin, tin), " 0");
    // An emptied tin capsule keeps the name of what it last held.
    ItemStack emptiedTin = holding(all.smallTin, water, 1);
    all.smallTin.pullFluid(emptiedTin, water, 1);
    use(all.smallTin, emptiedTin, false);
    // The name is still water, so the refusal came before the capsule took on the new fluid's
    // name.
    EXPECT_EQ(contentOf(all.smallTin, emptiedTin), "main:water 0");
    EXPECT_EQ(cellContent(), "main:testRefuBlock 9");

    ItemStack lead(all.smallLead, 1);
    // The same cell, untouched by the tin capsules, gives its 10 ml (meta 9) to lead.
    use(all.smallLead, lead, false);
    EXPECT_EQ(contentOf(all.smallLead, lead), "main:refu 10");
    EXPECT_EQ(cellContent(), "main:air 0");
}

TEST_F(CapsuleWorld, PouringFillsTheCellInFrontUpToAFullCellAndSetsItFlowing)
{
    Capsule& large = capsules().largeTin;
    ItemStack stack = holding(large, water, 300);
    // Checked beforehand, so that the signal found after the pour can be put down to the pour.
    EXPECT_FALSE(flowScheduled());
    use(large, stack, true);
    // A full cell holds 256 ml, which is meta 255, so 300 - 256 = 44 ml stay in the capsule.
    EXPECT_EQ(cellContent(), "main:waterBlock 255");
    EXPECT_EQ(contentOf(large, stack), "main:water 44");
    EXPECT_TRUE(flowScheduled());
    // A full cell of the same fluid takes nothing more.
    use(large, stack, true);
    EXPECT_EQ(contentOf(large, stack), "main:water 44");

    put(waterBlock, 99);
    use(large, stack, true);
    // The cell's 100 ml and the capsule's 44 make 144 ml, hence meta 143.
    EXPECT_EQ(cellContent(), "main:waterBlock 143");
    EXPECT_EQ(contentOf(large, stack), "main:water 0");
    // Nothing left: nothing poured, and the amount stays at 0.
    use(large, stack, true);
    EXPECT_EQ(cellContent(), "main:waterBlock 143");
    EXPECT_EQ(contentOf(large, stack), "main:water 0");

    // A cell of another fluid is replaced, its fluid lost.
    ItemStack oily = holding(large, oil, 20);
    use(large, oily, true);
    // The cell held 144 ml of water. Its meta comes from the 20 ml of oil alone, so the two
    // amounts are not added.
    EXPECT_EQ(cellContent(), "main:oilBlock 19");
}

TEST_F(CapsuleWorld, FluidsWithoutACellKindAndCellsThatAreNotReplaceableRefuseThePour)
{
    Capsule& large = capsules().largeLead;
    ItemStack petrolStack = holding(large, petrol, 300);
    // The capsule has plenty and the cell is free, but with no block to stand for petrol the pour
    // must not cost any fluid.
    use(large, petrolStack, true);
    EXPECT_EQ(cellContent(), "main:air 0");
    EXPECT_EQ(contentOf(large, petrolStack), "main:petrol 300");
    EXPECT_FALSE(flowScheduled());

    put("main:testStone", 0);
    ItemStack waterStack = holding(large, water, 300);
    use(large, waterStack, true);
    EXPECT_EQ(cellContent(), "main:testStone 0");
    // A refused cell must leave the capsule's amount alone as well; taking the fluid before
    // checking the cell would lose it.
    EXPECT_EQ(contentOf(large, waterStack), "main:water 300");
}

} // namespace quarrytide
