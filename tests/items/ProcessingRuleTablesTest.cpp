// The fuel, macerator and smelting tables over the real block catalogue and the item kinds they
// name: what each table answers, in which order its rules decide, what shutdown leaves, and how
// a table that names a missing block or item behaves.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "blocks/AirBlock.h"
#include "blocks/BlockRegistry.h"
#include "items/FuelRuleRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"

namespace quarrytide {

namespace {
// The items the tables name, registered once beside the item tests' own kinds.
void registerTableItems()
{
    // The static makes this run once per process however often it is called. The shared kinds come
    // first because the tables also name items of theirs, such as the stick and the iron dust.
    static const bool registered = [] {
        itemTest::kinds();
        for (const char* id :
            { "main:charcoal", "main:coal", "main:copperDust", "main:tinDust", "main:uraniumDust", "main:goldDust",
                "main:blueDye", "main:whiteDye", "main:greenDye", "main:yellowDye", "main:copperIngot", "main:tinIngot",
                "main:goldIngot", "main:brassIngot", "main:bronzeIngot", "main:tinCopperBundle",
                "main:brassCopperBundle", "main:rubberTreeSap", "main:rubber", "main:diamond", "main:woodPulp" }) {
            kindsOnce::registerItemOnce(makeTestItem(id, id));
        }
        return true;
    }();
    (void)registered;
}

// The block catalogue is built once for the whole suite and only read by the tests, while each
// test gets its own three rule tables, filled in SetUp and emptied in TearDown. A test may
// therefore shut its tables down or refill them without affecting the next one.
class ProcessingRuleTables : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The items have to exist before any table is filled, because the rules look them up by
        // id.
        registerTableItems();
        blocks = new BlockRegistry;
        blocks->registerAllBlocks();
    }
    static void TearDownTestSuite()
    {
        delete blocks;
        blocks = nullptr;
    }

    void SetUp() override
    {
        fuel.registerAllRules(*blocks);
        smelting.registerAllRules(*blocks);
        macerator.registerAllRules(*blocks);
    }
    void TearDown() override
    {
        // A test may already have shut its tables down, as CountsAndShutdownLeavesNoRuleBehind
        // does, so shutdown has to accept a second call on an empty table.
        macerator.shutdown();
        smelting.shutdown();
        fuel.shutdown();
    }

    static ItemStack block(const std::string& name, int count = 1)
    {
        EXPECT_TRUE(blocks->isValidBlock(name)) << name;
        return blocks->getBlockByName(name)->toItemStack(count);
    }
    // The constructor turns an unknown id into an empty stack without complaint. The check here
    // makes a misspelt id show up by name instead of as a puzzling "empty" result later.
    static ItemStack item(const std::string& id, int count = 1)
    {
        ItemStack stack(id, count);
        EXPECT_FALSE(stack.isEmpty()) << id;
        return stack;
    }

    // "id x count" of a stack, "empty" for none, "block:<name> x count" for a block item.
    static std::string describe(const ItemStack& stack)
    {
        if (stack.isEmpty())
            return "empty";
        // The parameter is const, so the block item is given a copy to read the block from. All
        // block stacks share the one block item, which is why its own id would not tell them
        // apart.
        ItemStack copy(stack);
        if (auto* const blockItem = dynamic_cast<BlockItem*>(copy.item))
            return "block:" + blockItem->getBlockInStack(copy)->getId() + " x " + std::to_string(stack.count);
        return stack.item->getId() + " x " + std::to_string(stack.count);
    }

    static BlockRegistry* blocks;
    FuelRuleRegistry fuel;
    SmeltingRuleRegistry smelting;
    MaceratorRuleRegistry macerator;
};

BlockRegistry* ProcessingRuleTables::blocks = nullptr;

struct Case {
    ItemStack input;
    std::string expected;
};
} // namespace

TEST_F(ProcessingRuleTables, CountsAndShutdownLeavesNoRuleBehind)
{
    // These are counts of rules, not of items: the 5 fuel rules answer for the ten different fuels
    // listed in FuelAmountsPerItem.
    EXPECT_EQ(fuel.getRuleCount(), 5u);
    EXPECT_EQ(macerator.getRuleCount(), 8u);
    EXPECT_EQ(smelting.getRuleCount(), 9u);

    macerator.shutdown();
    smelting.shutdown();
    fuel.shutdown();
    EXPECT_EQ(fuel.getRuleCount(), 0u);
    EXPECT_EQ(macerator.getRuleCount(), 0u);
    EXPECT_EQ(smelting.getRuleCount(), 0u);
    // These three had an answer before the shutdown, so an empty reply now shows that the rules
    // are gone. An emptied table must still answer queries, with no fuel, an empty stack or false.
    ItemStack coal = item("main:coal");
    ItemStack ore = block("main:coalOre");
    ItemStack dust = item("main:ironDust");
    EXPECT_FALSE(fuel.isValidFuel(coal));
    EXPECT_EQ(fuel.getFuelAmount(coal), 0u);
    EXPECT_TRUE(macerator.getMaceratorOutput(ore).isEmpty());
    EXPECT_FALSE(smelting.canSmelt(dust));

    // A registry that was shut down can be filled again.
    fuel.registerAllRules(*blocks);
    EXPECT_EQ(fuel.getFuelAmount(coal), 1200u);
}

TEST_F(ProcessingRuleTables, FuelAmountsPerItem)
{
    struct FuelCase {
        ItemStack stack;
        uint32_t amount;
    };
    // The amount is per item and ignores the count: 64 coal and 1 coal both give 1200. Planks
    // match only as that very block, so their slab and the red planks burn for nothing.
    std::vector<FuelCase> cases {
        { item("main:coal", 64), 1200 },
        { item("main:coal"), 1200 },
        { item("main:charcoal"), 300 },
        { item("main:stick", 5), 30 },
        { block("main:planks", 3), 150 },
        { item("main:ironIngot"), 0 },
        { block("main:planksSlab"), 0 },
        { block("main:redPlanks"), 0 },
        { block("main:sand"), 0 },
        { ItemStack(), 0 },
    };
    for (const char* log :
        { "main:oakLog", "main:birchLog", "main:rubberLog", "main:cactusLog", "main:pineLog", "main:mapleLog" })
        cases.push_back({ block(log), 80 });
    for (FuelCase& c : cases) {
        EXPECT_EQ(fuel.getFuelAmount(c.stack), c.amount) << describe(c.stack);
        // The two queries must agree: an item is valid fuel exactly when its amount is not 0.
        EXPECT_EQ(fuel.isValidFuel(c.stack), c.amount != 0) << describe(c.stack);
    }
}

TEST_F(ProcessingRuleTables, MaceratorOutputsPerItemInRuleOrder)
{
    // The input count does not change the output: 7 gold ores still give 2 dust, the yield of a
    // single operation. Ores give 2 dust and ingots give 1 back, so grinding an ingot gains
    // nothing. Rubber and cactus logs have outputs of their own, while an oak log has none.
    std::vector<Case> cases {
        { block("main:coalOre"), "main:coal x 2" },
        { block("main:diamondOreX"), "main:diamond x 2" },
        { block("main:planks"), "main:woodPulp x 2" },
        { block("main:rubberLog"), "main:rubberTreeSap x 2" },
        { block("main:cactusLog"), "main:greenDye x 2" },
        { block("main:tulip"), "main:yellowDye x 2" },
        { block("main:goldOre", 7), "main:goldDust x 2" },
        { block("main:ironOre"), "main:ironDust x 2" },
        { block("main:stoneCopperOre"), "main:copperDust x 2" },
        { block("main:stoneTinOre"), "main:tinDust x 2" },
        { block("main:uraniumOreMantle"), "main:uraniumDust x 2" },
        { block("main:lapis"), "main:blueDye x 2" },
        { block("main:stoneLimestone"), "main:whiteDye x 2" },
        { item("main:ironIngot", 10), "main:ironDust x 1" },
        { item("main:copperIngot"), "main:copperDust x 1" },
        // No dust of that name is registered here.
        { item("main:steelIngot"), "empty" },
        { block("main:leadOre"), "empty" },
        { block("main:lapisSlab"), "empty" },
        { item("main:stick"), "empty" },
        { block("main:bricks"), "empty" },
        { block("main:oakLog"), "empty" },
        { ItemStack(), "empty" },
    };
    for (Case& c : cases)
        EXPECT_EQ(describe(macerator.getMaceratorOutput(c.input)), c.expected) << describe(c.input);
}

TEST_F(ProcessingRuleTables, SmeltingResultsPerItemInRuleOrder)
{
    // An ore smelts straight to 1 ingot, but ground first it gives 2 dusts and so 2 ingots. Again
    // the count of the input stack does not multiply the result: 5 iron dust still show 1 ingot.
    // Uranium can be ground but not smelted, so both its ore and its dust stay empty here.
    std::vector<Case> cases {
        { item("main:ironDust", 5), "main:ironIngot x 1" },
        { item("main:goldDust"), "main:goldIngot x 1" },
        { block("main:goldOre", 3), "main:goldIngot x 1" },
        { block("main:ironOre"), "main:ironIngot x 1" },
        { block("main:stoneCopperOre"), "main:copperIngot x 1" },
        { block("main:stoneTinOre"), "main:tinIngot x 1" },
        { item("main:tinCopperBundle"), "main:brassIngot x 1" },
        { item("main:brassCopperBundle"), "main:bronzeIngot x 1" },
        { block("main:planks", 4), "main:charcoal x 2" },
        { block("main:sand"), "block:main:glass x 1" },
        { item("main:rubberTreeSap"), "main:rubber x 1" },
        { item("main:uraniumDust"), "empty" },
        { block("main:coalOre"), "empty" },
        { block("main:diamondOreX"), "empty" },
        { block("main:uraniumOreMantle"), "empty" },
        { block("main:planksSlab"), "empty" },
        { item("main:ironIngot"), "empty" },
        { ItemStack(), "empty" },
    };
    for (Case& c : cases) {
        EXPECT_EQ(describe(smelting.getSmeltingResult(c.input)), c.expected) << describe(c.input);
        // canSmelt has to agree with the result query, so that no item is announced as smeltable
        // and then yields nothing.
        EXPECT_EQ(smelting.canSmelt(c.input), c.expected != "empty") << describe(c.input);
    }
}

TEST_F(ProcessingRuleTables, AFixedSmeltingRuleOfMoreThanOneItemStopsTheProgram)
{
    // The child process takes the abort, and the parent then reads its log. The input of 2 is what
    // breaks the rule; the single ingot of output is allowed.
    const ChildCrash result = runInChildExpectingCrash([] {
        SmeltingRuleRegistry registry;
        registry.registerBasicRule(ItemStack("main:ironDust", 2), ItemStack("main:ironIngot", 1));
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("BasicSmeltingRule created with an input stack bigger than 1! Currently unsupported!"),
        std::string::npos)
        << result.log;
}

TEST_F(ProcessingRuleTables, ATableNamingAMissingBlockLogsItAndItsRuleMatchesNothing)
{
    // A catalogue with nothing but air makes the planks lookup miss, while the items the table
    // names are still registered.
    BlockRegistry onlyAir;
    onlyAir.registerBlock<AirBlock>("main:air");
    FuelRuleRegistry partial;
    // The capture has to start before the table is filled, since the error is logged during
    // registration and not when a rule is asked.
    CaptureStdout capture;
    partial.registerAllRules(onlyAir);
    const std::string log = capture.finish();
    EXPECT_EQ(countOccurrences(log, "[ERROR]"), 1u) << log;
    EXPECT_NE(log.find("'main:planks'"), std::string::npos) << log;
    // The rule whose block is missing still counts, so 5 rules remain. It just matches nothing.
    EXPECT_EQ(partial.getRuleCount(), 5u);

    ItemStack planks = block("main:planks");
    ItemStack air = onlyAir.getAirBlock()->toItemStack(1);
    ItemStack coal = item("main:coal");
    EXPECT_FALSE(partial.isValidFuel(planks));
    // Air is the one block this catalogue does have. A rule that fell back to it for the missing
    // planks would turn air into fuel.
    EXPECT_FALSE(partial.isValidFuel(air));
    EXPECT_EQ(partial.getFuelAmount(coal), 1200u);
    // This table is local to the test, so TearDown does not reach it.
    partial.shutdown();
}

} // namespace quarrytide
