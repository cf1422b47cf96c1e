// The recipe catalogue: every crafting recipe of the game. Registration order fixes each recipe's
// id and ids cross the network, so client and server must run this same catalogue in this same
// order; a block catalogue with more log or mushroom kinds shifts every id after them.

#include <string>
#include <utility>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/kinds/LogBlock.h"
#include "blocks/kinds/Mushroom.h"
#include "entities/MilestoneCatalogue.h"
#include "items/BlockItem.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"

namespace quarrytide {

namespace {
// Registers the recipes in their order, making their stacks from one block and one item registry.
class RecipeCatalogue {
public:
    // The block item is looked up once and kept, so the item kinds must be registered before this
    // runs. If "main:block" has no kind, or its kind is not a BlockItem, the pointer is null and
    // each block stack made below comes out empty.
    RecipeCatalogue(ItemRecipeRegistry& recipes, const BlockRegistry& blocks, const ItemRegistry& items)
        : recipes(recipes)
        , blocks(blocks)
        , items(items)
        , blockItem(dynamic_cast<BlockItem*>(items.getItemByName("main:block")))
    {
    }

    // The order of these five calls is part of the ids. Logs and mushrooms give one recipe per
    // kind, so their number moves what follows: with two log kinds the chisel is the third recipe
    // registered, with three it is the fourth. A new mushroom kind leaves the log and early
    // recipes alone and shifts the middle and late ones.
    void registerAll()
    {
        registerLogRecipes();
        registerEarlyRecipes();
        registerMushroomRecipes();
        registerMiddleRecipes();
        registerLateRecipes();
    }

private:
    static constexpr ItemRecipe::Level inventory = ItemRecipe::Level::PlayerInventory;
    static constexpr ItemRecipe::Level construction = ItemRecipe::Level::ConstructionTable;
    static constexpr ItemRecipe::Level engineering = ItemRecipe::Level::EngineeringTable;

    // A stack of the item kind with that id; empty when no kind has it.
    ItemStack item(const std::string& id, int count) const
    {
        // An unknown id ends in an empty stack instead of a null dereference. The recipe is still
        // handed to the registry with that stack in it, and nothing is logged here, so a new id
        // has to match a registered kind exactly.
        Item* const kind = items.getItemByName(id);
        return kind ? ItemStack(*kind, count) : ItemStack();
    }
    // A stack of the block kind with that name, which only stacks of that very kind meet. An
    // unregistered name gives the air kind, as every lookup by name does.
    ItemStack block(const std::string& name, int count) const { return block(*blocks.getBlockByName(name), count); }
    // For callers that already hold the kind, such as the log and mushroom loops; the overload by
    // name ends here too.
    ItemStack block(Block& kind, int count) const
    {
        if (!blockItem)
            return {};
        ItemStack stack(*blockItem, count);
        // Each block stack made here has the same item kind, "main:block", so it stands for a
        // particular block only once the kind is written into it. Without this step nothing but
        // the count would tell planks from stone.
        blockItem->setBlockInStack(stack, kind);
        return stack;
    }

    // The output comes first and the inputs after it: 64 sticks followed by one planks means that
    // one planks turns into 64 sticks. Returning the registered recipe lets a caller chain
    // withAchievement onto it. The registry's pointer is dereferenced at once, so registerRecipe
    // has to return a recipe for each call.
    template <typename... Inputs> ItemRecipe& add(ItemRecipe::Level level, ItemStack output, Inputs... inputs)
    {
        return *recipes.registerRecipe(level, std::move(output), std::move(inputs)...);
    }

    // Every log kind, in block order, saws into four planks.
    void registerLogRecipes()
    {
        // The cast picks logs by class, not by name, so a new kind of LogBlock, or of a class
        // derived from it, gets its recipe without a change here. Each kind needs its own recipe
        // because a block input accepts one kind only.
        blocks.forEachBlock([&](Block& kind) {
            if (dynamic_cast<LogBlock*>(&kind))
                add(inventory, block("main:planks", 4), block(kind, 1));
        });
    }

    // Every mushroom kind, in block order: sixteen of it make one mushroom leather.
    void registerMushroomRecipes()
    {
        // The sixteen must be of a single kind: eight of one and eight of another meet neither
        // recipe. The leather is the same whichever kind it came from, so leather from different
        // mushrooms can be used together later.
        blocks.forEachBlock([&](Block& kind) {
            if (dynamic_cast<Mushroom*>(&kind))
                add(inventory, item("main:mushroomLeather", 1), block(kind, 16));
        });
    }

    // The first tools, the first products of the construction table and the tin capsules.
    void registerEarlyRecipes();
    // Shoes, paper, lead capsules, casings, wiring and the first machines.
    void registerMiddleRecipes();
    // The engineering table's machines, the reactor parts and the jetpack.
    void registerLateRecipes();

    // These are references, not copies, so the registries must outlive the catalogue;
    // registerAllRecipies ensures it by using the catalogue as a temporary.
    ItemRecipeRegistry& recipes;
    const BlockRegistry& blocks;
    const ItemRegistry& items;
    BlockItem* const blockItem;
};

// The recipes up to the construction table stay at the inventory level, since a player without a
// table must be able to make the first one; those after it ask for the table. Three logs saw into
// the 12 planks that it takes.
void RecipeCatalogue::registerEarlyRecipes()
{
    // The milestone is attached to the recipe that add returns, so it belongs to this recipe
    // alone.
    add(inventory, item("main:chisel", 1), item("main:stick", 4), block("main:pebble", 1))
        .withAchievement(StoneAgeMilestone::ID, StoneAgeMilestone::ConstructChisel);
    // One log gives 4 planks and so up to 4 * 64 = 256 sticks, which keeps the stick counts below
    // cheap.
    add(inventory, item("main:stick", 64), block("main:planks", 1));
    add(inventory, item("main:basicAxe", 1), item("main:stick", 8), block("main:stone", 1))
        .withAchievement(CarpentryMilestone::ID, CarpentryMilestone::ConstructBasicAxe);
    add(inventory, item("main:screwdriver", 1), item("main:stick", 3), item("main:ironIngot", 2));
    add(inventory, block("main:torch", 8), item("main:charcoal", 1), item("main:stick", 8));
    add(inventory, block("main:constructTable", 1), block("main:planks", 12))
        .withAchievement(CarpentryMilestone::ID, CarpentryMilestone::ConstructConstructionTable);
    add(construction, item("main:compass", 1), item("main:ironIngot", 1), item("main:nickelIngot", 1));
    add(construction, item("main:carvedMap", 1), block("main:planks", 1), item("main:stick", 8));
    add(construction, item("main:paperMap", 1), item("main:paperSheet", 1), item("main:compass", 1),
        item("main:greenDye", 4));
    add(construction, block("main:chain", 4), item("main:ironIngot", 1));
    add(construction, item("main:tinCopperBundle", 1), item("main:tinIngot", 1), item("main:copperIngot", 1));
    add(construction, item("main:brassCopperBundle", 1), item("main:brassIngot", 1), item("main:copperIngot", 1));
    // The axes from here on share one pattern, three of the head's material and eight sticks, and
    // the pickaxes below repeat it. The stone axe and the stone pickaxe therefore have the very
    // same inputs and differ in output alone, so inputs do not identify a recipe.
    add(construction, item("main:stoneAxe", 1), block("main:stone", 3), item("main:stick", 8));
    add(construction, item("main:bronzeAxe", 1), item("main:bronzeIngot", 3), item("main:stick", 8));
    add(construction, item("main:ironAxe", 1), item("main:ironIngot", 3), item("main:stick", 8));
    add(construction, item("main:steelAxe", 1), item("main:steelIngot", 3), item("main:stick", 8));
    add(construction, item("main:diamondAxe", 1), item("main:diamond", 3), item("main:stick", 8));
    add(construction, block("main:crate", 1), block("main:planks", 6), item("main:stick", 12));
    add(construction, item("main:rake", 1), item("main:ironIngot", 8), item("main:stick", 8));
    add(construction, item("main:stonePickaxe", 1), block("main:stone", 3), item("main:stick", 8))
        .withAchievement(BronzeAgeMilestone::ID, BronzeAgeMilestone::ConstructStonePickaxe);
    add(construction, item("main:bronzePickaxe", 1), item("main:bronzeIngot", 3), item("main:stick", 8));
    add(construction, item("main:ironPickaxe", 1), item("main:ironIngot", 3), item("main:stick", 8));
    add(construction, item("main:steelPickaxe", 1), item("main:steelIngot", 3), item("main:stick", 8));
    add(construction, item("main:diamondPickaxe", 1), item("main:diamond", 3), item("main:stick", 8));
    add(construction, block("main:stonePot", 1), block("main:stone", 12), item("main:stick", 16))
        .withAchievement(BronzeAgeMilestone::ID, BronzeAgeMilestone::ConstructStonePot);
    add(construction, block("main:ironPot", 1), item("main:ironIngot", 12), item("main:stick", 16));
    add(construction, item("main:capsuleSmallTin", 1), item("main:tinIngot", 8));
    // The large capsule is built from the small one, so it costs 8 + 24 = 32 tin ingots in all.
    add(construction, item("main:capsuleLargeTin", 1), item("main:capsuleSmallTin", 1), item("main:tinIngot", 24));
}

// An ingredient's own recipe may come later than its use: the dynamo takes a coil, which is
// registered further down. Recipes refer to item and block kinds, not to other recipes, so the
// order matters for the ids alone and needs no sorting by dependency.
void RecipeCatalogue::registerMiddleRecipes()
{
    add(construction, item("main:runningShoes", 1), item("main:mushroomLeather", 16), item("main:rubber", 4));
    add(engineering, item("main:paperSheet", 1), item("main:woodPulp", 8));
    add(engineering, item("main:capsuleSmallLead", 1), item("main:capsuleSmallTin", 1), item("main:leadIngot", 8));
    // The large lead capsule has two recipes, from a small lead capsule or from a large tin one.
    // Either way 32 lead ingots go in, 8 + 24 by the first route and 32 at once by the second; the
    // tin differs, 8 ingots against 32.
    add(engineering, item("main:capsuleLargeLead", 1), item("main:capsuleSmallLead", 1), item("main:leadIngot", 24));
    add(engineering, item("main:capsuleLargeLead", 1), item("main:capsuleLargeTin", 1), item("main:leadIngot", 32));
    add(construction, block("main:woodenBarrel", 1), block("main:planks", 12), item("main:ironIngot", 2));
    add(construction, block("main:dynamo", 1), item("main:tinIngot", 6), item("main:nickelIngot", 1),
        item("main:coil", 1));
    add(construction, block("main:tinCasing", 3), item("main:tinIngot", 3), item("main:ironIngot", 1));
    add(construction, block("main:steelCasing", 3), item("main:steelIngot", 3), item("main:nickelIngot", 1));
    add(engineering, block("main:leadCasing", 3), item("main:leadIngot", 3), item("main:silverIngot", 1));
    add(construction, block("main:stoneBricks", 2), block("main:stone", 1));
    add(construction, block("main:stoneMarbleBricks", 2), block("main:stoneMarble", 1));
    add(construction, block("main:stoneBasaltBricks", 2), block("main:stoneBasalt", 1));
    add(construction, block("main:grindingBowl", 1), block("main:clay", 8), item("main:ironIngot", 3));
    add(construction, block("main:fluidPipe", 16), item("main:ironIngot", 3));
    add(construction, block("main:copperWire", 16), item("main:copperIngot", 3));
    add(construction, block("main:pump", 1), block("main:fluidPipe", 1), item("main:tinIngot", 6),
        item("main:ironIngot", 2), block("main:copperWire", 3));
    add(engineering, block("main:dataCable", 2), item("main:rubber", 1), block("main:copperWire", 4));
    // One clay makes four bricks and two bricks make three brick blocks, so one clay ends as six
    // blocks. The item "main:brick" and the block "main:bricks" differ by one letter, and item()
    // and block() look them up in different registries.
    add(inventory, item("main:brick", 4), block("main:clay", 1));
    add(inventory, block("main:bricks", 3), item("main:brick", 2));
    add(construction, block("main:steamGenerator", 1), item("main:brick", 32), item("main:ironIngot", 4),
        item("main:battery", 1), block("main:glass", 3), block("main:copperWire", 2), block("main:fluidPipe", 2));
    add(construction, item("main:battery", 1), item("main:tinIngot", 6), block("main:copperWire", 2),
        item("main:nickelIngot", 1), item("main:ironIngot", 1));
    add(construction, block("main:chemicalReactor", 1), block("main:tinCasing", 1), block("main:glass", 3));
    add(construction, item("main:coil", 1), item("main:ironIngot", 1), block("main:copperWire", 3));
    // Made at the construction table, because the engineering level cannot be asked for before
    // this table exists. Its battery and copper wire are construction recipes too and must stay
    // so, or the first engineering table would need another one.
    add(construction, block("main:engineeringTable", 1), item("main:silverIngot", 2), item("main:steelIngot", 6),
        item("main:battery", 1), block("main:copperWire", 3));
    // Each stairs recipe gives five stairs for four full blocks. Stairs are block kinds with names
    // of their own, so each material needs its own line.
    add(construction, block("main:planksStairs", 5), block("main:planks", 4));
    add(construction, block("main:stoneStairs", 5), block("main:stone", 4));
    add(construction, block("main:stoneBricksStairs", 5), block("main:stoneBricks", 4));
    add(construction, block("main:brownBricksStairs", 5), block("main:brownBricks", 4));
    add(construction, block("main:stoneMarbleStairs", 5), block("main:stoneMarble", 4));
    add(construction, block("main:stoneMarbleBricksStairs", 5), block("main:stoneMarbleBricks", 4));
    add(construction, block("main:stoneBasaltStairs", 5), block("main:stoneBasalt", 4));
    add(construction, block("main:stoneBasaltBricksStairs", 5), block("main:stoneBasaltBricks", 4));
    add(construction, block("main:lapisStairs", 5), block("main:lapis", 4));
    add(construction, block("main:oakDoor", 1), block("main:planks", 8));
}

// Each recipe here is at the engineering level. Many take the product of another, so a changed
// count carries on through the chain.
void RecipeCatalogue::registerLateRecipes()
{
    add(engineering, block("main:accumulator", 1), item("main:bronzeIngot", 6), item("main:battery", 3),
        block("main:copperWire", 2));
    add(engineering, item("main:siliconSheet", 1), item("main:siliconIngot", 2));
    add(engineering, block("main:solarPanel", 1), item("main:steelIngot", 8), item("main:siliconSheet", 4),
        item("main:copperIngot", 1), block("main:glass", 1));
    // Barrels are upgraded step by step. A lead barrel holds the cost of the steel and wooden ones
    // before it: 12 planks, 2 iron, 12 steel and 12 lead ingots.
    add(engineering, block("main:steelBarrel", 1), block("main:woodenBarrel", 1), item("main:steelIngot", 12));
    add(engineering, block("main:leadBarrel", 1), block("main:steelBarrel", 1), item("main:leadIngot", 12));
    add(engineering, block("main:oilRefinery", 1), item("main:steelIngot", 6), block("main:fluidPipe", 8),
        item("main:coil", 10), block("main:copperWire", 1), item("main:battery", 1), block("main:glass", 2));
    add(engineering, block("main:combustionGenerator", 1), item("main:steelIngot", 6), item("main:goldIngot", 4),
        item("main:battery", 1), block("main:glass", 3), block("main:copperWire", 2), block("main:fluidPipe", 2));
    add(engineering, block("main:macerator", 1), block("main:steelCasing", 1), item("main:battery", 1),
        item("main:goldIngot", 4), item("main:leadIngot", 2));
    add(engineering, block("main:electricFurnace", 1), block("main:tinCasing", 1), block("main:glass", 4),
        item("main:battery", 1), item("main:coil", 20));
    add(engineering, item("main:speedUpgrade", 1), item("main:tinIngot", 6), item("main:silverIngot", 4),
        item("main:goldIngot", 4), item("main:brassIngot", 1), item("main:bronzeIngot", 1));
    add(engineering, item("main:efficiencyUpgrade", 1), item("main:tinIngot", 6), item("main:steelIngot", 4),
        item("main:silverIngot", 4));
    add(engineering, block("main:electricLamp", 1), block("main:glass", 6), item("main:ironIngot", 1),
        block("main:copperWire", 1));
    add(engineering, item("main:electricDrill", 1), item("main:diamond", 32), item("main:battery", 2),
        item("main:steelIngot", 8), block("main:copperWire", 8));
    add(engineering, block("main:indicatorLights", 1), block("main:tinCasing", 1), block("main:glass", 1),
        item("main:goldDust", 2));
    add(engineering, block("main:conveyorBelt", 16), block("main:planks", 1), item("main:steelIngot", 3),
        item("main:rubber", 4));
    // Belt machines nest: the motor takes a belt, and the item extractor and block breaker below
    // each take a motor, so its cost is part of theirs.
    add(engineering, block("main:beltMotor", 1), block("main:conveyorBelt", 1), item("main:nickelIngot", 2),
        item("main:coil", 1), item("main:battery", 1));
    add(engineering, item("main:steelClaws", 1), item("main:steelIngot", 3));
    add(engineering, block("main:itemExtractor", 1), block("main:beltMotor", 1), item("main:steelClaws", 1),
        block("main:tinCasing", 1));
    add(engineering, block("main:incinerator", 1), block("main:steelCasing", 1), item("main:ironIngot", 4),
        item("main:coil", 10));
    add(engineering, item("main:laser", 1), item("main:emerald", 1), block("main:electricLamp", 1));
    add(engineering, block("main:miningRig", 1), item("main:laser", 1), block("main:pump", 1),
        block("main:steelCasing", 1));
    add(engineering, block("main:beltJunction", 1), block("main:conveyorBelt", 3), item("main:steelClaws", 1),
        block("main:tinCasing", 1));
    add(engineering, block("main:centrifuge", 1), item("main:steelIngot", 16), block("main:steelCasing", 1));
    add(engineering, block("main:uraniumRefinery", 1), item("main:coil", 8), item("main:nickelIngot", 16),
        item("main:battery", 1), block("main:leadCasing", 1));
    add(engineering, block("main:nuclearReactor", 1), block("main:leadCasing", 1), block("main:temperedGlass", 3),
        item("main:battery", 5));
    add(engineering, item("main:heatSink", 1), item("main:copperIngot", 8), item("main:steelIngot", 1));
    add(engineering, item("main:turbine", 1), item("main:steelIngot", 4), item("main:coil", 1));
    // With its turbine counted in, an alternator comes to 4 + 8 = 12 steel ingots, 2 nickel ingots
    // and 1 coil. The fission cells below multiply that.
    add(engineering, item("main:alternator", 1), item("main:turbine", 1), item("main:nickelIngot", 2),
        item("main:steelIngot", 8));
    // Three alternators stand for 36 steel ingots, 6 nickel ingots and 3 coils.
    add(engineering, item("main:uraniumFissionCell", 1), item("main:alternator", 3), item("main:leadIngot", 8),
        item("main:goldIngot", 8), block("main:pump", 1));
    add(engineering, item("main:plutoniumCaptureCell", 1), item("main:steelIngot", 64), item("main:leadIngot", 128),
        item("main:silverIngot", 16), item("main:diamond", 8));
    // Fifteen alternators, five times those of the uranium cell, stand for 180 steel ingots, 30
    // nickel ingots and 15 coils.
    add(engineering, item("main:plutoniumFissionCell", 1), item("main:alternator", 15), item("main:leadIngot", 32),
        item("main:goldIngot", 8), item("main:silverIngot", 16), block("main:pump", 1));
    add(engineering, item("main:fan1", 1), item("main:turbine", 1), item("main:rubber", 8));
    // The eight accumulators alone take 48 bronze ingots, 24 batteries and 16 copper wire.
    add(engineering, block("main:substation", 1), block("main:accumulator", 8), block("main:steelCasing", 1));
    add(engineering, block("main:blockPlacer", 1), block("main:conveyorBelt", 1), block("main:steelCasing", 1),
        item("main:steelClaws", 1));
    // The block placer's inputs plus one copper wire, so whoever can make this can make the placer
    // as well.
    add(engineering, block("main:itemDeployer", 1), block("main:conveyorBelt", 1), block("main:steelCasing", 1),
        block("main:copperWire", 1), item("main:steelClaws", 1));
    // One quartz gives 32 forks and a clock takes four, so it serves eight clocks.
    add(engineering, item("main:quartzFork", 32), item("main:quartz", 1));
    add(engineering, block("main:quartzClock", 1), block("main:steelCasing", 1), block("main:copperWire", 1),
        block("main:dataCable", 1), item("main:quartzFork", 4));
    add(engineering, block("main:blockBreaker", 1), block("main:beltMotor", 1), block("main:steelCasing", 1),
        item("main:coil", 1), item("main:diamond", 8));
    // Made eight at a time, so that each box takes one casing and the eight share a single silicon
    // sheet and two gold ingots.
    add(engineering, block("main:logicBox", 8), block("main:steelCasing", 8), item("main:siliconSheet", 1),
        item("main:goldIngot", 2));
    // The last recipe registered. One added after it leaves the ids before it as they are, while
    // one put in further up shifts all that follow.
    add(engineering, item("main:jetpack", 1), item("main:coil", 16), item("main:goldIngot", 4),
        item("main:steelIngot", 16));
}
} // namespace

void ItemRecipeRegistry::registerAllRecipies() { registerAllRecipies(blockRegistry, itemRegistry); }

// Both registries must be filled beforehand: the log and mushroom recipes come from the block
// kinds present during the call, and a kind registered later gets none.
void ItemRecipeRegistry::registerAllRecipies(const BlockRegistry& blocks, const ItemRegistry& items)
{
    // The catalogue is a mere builder and is gone at the end of this statement; the recipes are in
    // the registry by then.
    RecipeCatalogue(*this, blocks, items).registerAll();
}

} // namespace quarrytide
