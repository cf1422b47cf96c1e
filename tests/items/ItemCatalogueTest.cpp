/*
 * Builds the full item catalogue in a private registry and pins what registration produces: kind
 * counts, ids, display names, stack sizes, concrete classes, tool strength and upgrade bonuses.
 * Tests reach kinds through two helpers that look up an id, and share the one registry, which is
 * built on first use. The listing of all stacks also draws on the global block registry, so the
 * test that counts it registers global kinds first.
 */
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "items/Axe.h"
#include "items/BlockItem.h"
#include "items/Dye.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "items/MachineUpgrade.h"
#include "items/Pickaxe.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace {
// The item catalogue in a registry of its own, so that it meets no test kind of the global one.
// Fluids are global: a cheat capsule names its fluid's display name.
ItemRegistry& itemCatalogue()
{
    // The lambda runs on the first call, and later calls return the same registry. It is never
    // deleted, so references to its kinds stay valid until the process ends. Fluids are registered
    // before the items whose names depend on them.
    static ItemRegistry* const registry = [] {
        kindsOnce::registerFluidsOnce();
        auto* const items = new ItemRegistry;
        items->registerAllItems();
        return items;
    }();
    return *registry;
}

Item& catalogueKind(const std::string& id)
{
    Item* const found = itemCatalogue().getItemByName(id);
    if (!found)
        ADD_FAILURE() << id << " is not registered";
    // ADD_FAILURE records the failure without leaving the function, and googletest's ASSERT macros
    // cannot be used where a value is returned. This stand-alone item gives callers something
    // valid to dereference, so the rest of the test still runs.
    static BasicItem missing("main:missing", "<missing>", Material::none);
    return found ? *found : missing;
}

std::string catalogueDisplayName(const std::string& id)
{
    // getDisplayName takes a modifiable stack, so a named one is needed rather than a temporary.
    ItemStack stack(catalogueKind(id), 1);
    return stack.item->getDisplayName(stack);
}
} // namespace

TEST(ItemCatalogue, RegistersEveryKindOnceAndListsAllButTheBlockItemBeforeTheBlocks)
{
    // One more than the 113 item stacks checked below: the catalogue's own block item is
    // registered but gets no stack among them.
    EXPECT_EQ(itemCatalogue().getTotalItems(), 114);

    // Some global block kinds and the global block item, whose stacks follow the items.
    localWorldTest::registerKinds();
    itemTest::kinds();
    std::vector<ItemStack> stacks;
    itemCatalogue().getAllStacks(stacks);
    ASSERT_EQ(stacks.size(), 113 + blockRegistry.getTotalBlocks());
    // A set of addresses drops duplicates, so reaching 113 entries from 113 stacks proves that no
    // kind is listed twice.
    std::set<const Item*> listed;
    for (size_t i = 0; i < 113; ++i) {
        EXPECT_EQ(stacks[i].count, 1);
        EXPECT_NE(stacks[i].item->getId(), "main:block");
        listed.insert(stacks[i].item);
    }
    EXPECT_EQ(listed.size(), 113u);
    // The stacks of blocks must refer to the global block item; comparing addresses would expose
    // the catalogue's own one here.
    for (size_t i = 113; i < stacks.size(); ++i)
        EXPECT_EQ(stacks[i].item, &itemTest::kinds().block);
}

TEST(ItemCatalogue, SampleKindsHaveTheirNamesAndStackSizes)
{
    struct Expected {
        const char* id;
        const char* displayName;
        int maxStackSize;
    };
    // When a registered item's name or stack size changes on purpose, its row here must change
    // with it. The lookup is by exact id, while the display name is compared as spelled, including
    // capitals such as in "Speed upgrade".
    const Expected table[] = {
        { "main:stick", "Stick", 256 },
        { "main:ironIngot", "Iron Ingot", 256 },
        { "main:tinCopperBundle", "Tin-copper Bundle", 256 },
        { "main:siliconDust", "Silicon Dust", 256 },
        { "main:laser", "Laser", 256 },
        { "main:chisel", "Chisel", 1 },
        { "main:basicAxe", "Basic Axe", 1 },
        { "main:diamondPickaxe", "Diamond Pickaxe", 1 },
        // A basic item that the registration limits to one per slot.
        { "main:screwdriver", "Screwdriver", 1 },
        { "main:battery", "Battery", 1 },
        // A reactor component whose count matters.
        { "main:coil", "Coil", 256 },
        { "main:speedUpgrade", "Speed upgrade", 64 },
        { "main:efficiencyUpgrade", "Efficiency upgrade", 64 },
        { "main:electricDrill", "Electric Drill", 1 },
        { "main:rake", "Rake", 1 },
        { "main:blackHoleBattery", "Black Hole Battery", 1 },
        { "main:waterCheatCapsule", "Water Cheat Capsule", 1 },
        { "main:refuCheatCapsule", "Refined Uranium Cheat Capsule", 1 },
        { "main:cheatCoolant", "Cheat Coolant", 1 },
        { "main:plutoniumFissionCell", "Plutonium Fission Cell", 1 },
        { "main:fan1", "Fan Lv. 1", 1 },
        { "main:cheatFertilizer", "Cheat Fertilizer", 1 },
        { "main:paperMap", "Paper Map", 1 },
        { "main:jetpack", "Jetpack", 1 },
        { "main:mushroomLeather", "Mushroom Leather", 256 },
        { "main:runningShoes", "Running Shoes", 1 },
        { "main:plutoniumCaptureCell", "Plutonium Capture Cell", 1 },
    };
    for (const Expected& expected : table) {
        Item* const found = itemCatalogue().getItemByName(expected.id);
        if (!found) {
            ADD_FAILURE() << expected.id << " is not registered";
            // Going on to the next row avoids dereferencing null and still reports the remaining
            // rows in the same run.
            continue;
        }
        EXPECT_EQ(catalogueDisplayName(expected.id), expected.displayName) << expected.id;
        EXPECT_EQ(found->getMaxStackSize(), expected.maxStackSize) << expected.id;
    }
    for (const char* capsule :
        { "main:capsuleSmallTin", "main:capsuleLargeTin", "main:capsuleSmallLead", "main:capsuleLargeLead" })
        EXPECT_EQ(catalogueKind(capsule).getMaxStackSize(), 1) << capsule;
    // An id that was never registered yields null, not a placeholder item.
    EXPECT_EQ(itemCatalogue().getItemByName("main:ironPlate"), nullptr);
}

TEST(ItemCatalogue, PlainMaterialsArePlainBasicItems)
{
    // typeid on a reference to a polymorphic object gives its dynamic class, so an item of a class
    // derived from BasicItem fails here, where a dynamic_cast would accept it.
    EXPECT_EQ(typeid(catalogueKind("main:ironIngot")), typeid(BasicItem));
    EXPECT_EQ(typeid(catalogueKind("main:screwdriver")), typeid(BasicItem));
    EXPECT_NE(dynamic_cast<BlockItem*>(&catalogueKind("main:block")), nullptr);
    // Registering another item directly as BasicItem raises this total, while giving one of these
    // its own subclass lowers it. The groups listed below add up as 2 + 11 + 2 + 12 + 7 + 2 + 1 +
    // 3 + 4 + 2 = 46.
    int plainKinds = 0;
    std::vector<ItemStack> stacks;
    itemCatalogue().getAllStacks(stacks);
    for (const ItemStack& stack : stacks) {
        // The null check comes first because typeid on a dereferenced null pointer to a
        // polymorphic type throws.
        if (stack.item && typeid(*stack.item) == typeid(BasicItem))
            ++plainKinds;
    }
    // Stick and brick, 11 ingots, 2 bundles, 12 dusts, 7 raw materials and parts, charcoal, coal,
    // the screwdriver, the diamond, turbine, alternator, 4 sheets and parts, wood pulp and leather.
    EXPECT_EQ(plainKinds, 46);
}

TEST(ItemCatalogue, OneDyePerColourWithItsColourNameAndSpelledOutDisplayName)
{
    for (const std::string& color : Dye::colorNames) {
        // The id is assembled from the colour name, so "yellowGreen" looks up
        // "main:yellowGreenDye". A colour added to colorNames without a matching dye fails here.
        auto* const dye = dynamic_cast<Dye*>(&catalogueKind("main:" + color + "Dye"));
        ASSERT_NE(dye, nullptr) << color;
        EXPECT_EQ(dye->getColor(), color);
    }
    // A dye's name is not simply the colour's display name plus " Dye": that would give
    // "Yellow-green Dye" here. Both spellings are pinned separately.
    EXPECT_EQ(catalogueDisplayName("main:yellowGreenDye"), "Yellow Green Dye");
    EXPECT_EQ(Dye::colorDisplayNames.at("yellowGreen"), "Yellow-green");
    EXPECT_EQ(catalogueDisplayName("main:redOrangeDye"), "Red-Orange Dye");
    EXPECT_EQ(catalogueDisplayName("main:darkPinkDye"), "Dark Pink Dye");
}

TEST(ItemCatalogue, ToolsHaveTheirUsesAndPowerAndOnlyTheStonePickaxeLeavesOres)
{
    struct Expected {
        const char* id;
        uint32_t maxUses;
        float power;
        bool digsOres;
    };
    const Expected pickaxes[] = {
        { "main:stonePickaxe", 128, 2.0f, false },
        { "main:bronzePickaxe", 256, 4.0f, true },
        { "main:ironPickaxe", 512, 8.0f, true },
        { "main:steelPickaxe", 1024, 16.0f, true },
        { "main:diamondPickaxe", 4096, 32.0f, true },
    };
    // The block is built locally with an ore's id, so the digging check needs no registered ore.
    PlainBlock ore("main:ironOre", 300.0f);
    for (const Expected& expected : pickaxes) {
        auto* const pickaxe = dynamic_cast<Pickaxe*>(&catalogueKind(expected.id));
        ASSERT_NE(pickaxe, nullptr) << expected.id;
        EXPECT_EQ(pickaxe->getMaxUses(), expected.maxUses) << expected.id;
        // Exact comparison of floats is fine here, since the powers are small whole numbers that a
        // float holds exactly.
        EXPECT_EQ(pickaxe->getPower(), expected.power) << expected.id;
        EXPECT_EQ(pickaxe->isEffectiveAgainst(ore), expected.digsOres) << expected.id;
    }
    const Expected axes[] = {
        { "main:basicAxe", 8, 1.0f, false },
        { "main:stoneAxe", 32, 2.0f, false },
        { "main:bronzeAxe", 64, 4.0f, false },
        { "main:ironAxe", 128, 8.0f, false },
        { "main:steelAxe", 512, 16.0f, false },
        { "main:diamondAxe", 2048, 32.0f, false },
    };
    for (const Expected& expected : axes) {
        auto* const axe = dynamic_cast<Axe*>(&catalogueKind(expected.id));
        ASSERT_NE(axe, nullptr) << expected.id;
        EXPECT_EQ(axe->getMaxUses(), expected.maxUses) << expected.id;
        EXPECT_EQ(axe->getPower(), expected.power) << expected.id;
    }
    // A cast to a reference throws std::bad_cast when the class does not match, so the test fails
    // without a null check.
    EXPECT_EQ(dynamic_cast<BasicTool&>(catalogueKind("main:chisel")).getMaxUses(), 32u);
}

TEST(ItemCatalogue, MachineUpgradesCarryTheirBonuses)
{
    auto& speed = dynamic_cast<MachineUpgrade&>(catalogueKind("main:speedUpgrade"));
    auto& efficiency = dynamic_cast<MachineUpgrade&>(catalogueKind("main:efficiencyUpgrade"));
    // Each upgrade raises one property and leaves the other at 0, so a swap of the two bonus
    // arguments would show.
    EXPECT_EQ(speed.getSpeedBonus(), 4);
    EXPECT_EQ(speed.getEfficiencyBonus(), 0);
    EXPECT_EQ(efficiency.getSpeedBonus(), 0);
    EXPECT_EQ(efficiency.getEfficiencyBonus(), 1);
}

} // namespace quarrytide
