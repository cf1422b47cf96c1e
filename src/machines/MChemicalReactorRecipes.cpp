// The chemical reactor's shared recipe table and the recipe book's search over it.

#include <algorithm>
#include <cctype>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "items/Item.h"
#include "machines/MChemicalReactor.h"

namespace quarrytide {

namespace {
constexpr const char* water = "main:water";

// Only the ASCII letters change, so names and queries in other scripts compare byte for byte.
std::string toLowerAscii(std::string text)
{
    // Bytes outside 'A' to 'Z' pass unchanged, among them those of multi-byte UTF-8 characters.
    // 'D' (68) becomes 68 - 65 + 97 = 100, 'd'.
    for (char& letter : text) {
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    }
    return text;
}

// Only the name is lowered here, so the caller must pass a query that is already in lower case;
// one with a capital letter would never be found.
bool nameContains(const ItemStack& stack, const std::string& loweredQuery)
{
    if (!stack.item)
        return false;
    // The name is asked of a copy, so the call cannot alter the recipe's own stack.
    ItemStack named = stack;
    return toLowerAscii(stack.item->getDisplayName(named)).find(loweredQuery) != std::string::npos;
}

// Without the last two arguments the recipe has an empty fluid id and amount 0, which marks it as
// one without fluid.
MChemicalReactor::Recipe makeRecipe(int32_t minTemperature, int32_t interval, std::vector<ItemStack> inputs,
    ItemStack output, const std::string& fluid = {}, int32_t fluidAmount = 0)
{
    MChemicalReactor::Recipe recipe;
    recipe.minTemperature = minTemperature;
    recipe.interval = interval;
    recipe.fluid = fluid;
    recipe.fluidAmount = fluidAmount;
    recipe.inputs = std::move(inputs);
    recipe.output = std::move(output);
    return recipe;
}

ItemStack blockStack(const std::string& blockName, int count)
{
    return blockRegistry.getBlockByName(blockName)->toItemStack(count);
}

// Mixing two dyes, one of each, into two of a third: first input, second input, output.
struct DyeMix {
    const char* first;
    const char* second;
    const char* output;
};

// Names stand without the "main:" prefix, which mainItem adds. Many rows come in opposite pairs:
// white turns green into lime, black turns lime back into green. Two dyes go in and two come out,
// so mixing never changes the number of dyes.
constexpr DyeMix dyeMixes[] = {
    { "greenDye", "whiteDye", "limeDye" },
    { "limeDye", "blackDye", "greenDye" },
    { "darkGreenDye", "whiteDye", "greenDye" },
    { "greenDye", "blackDye", "darkGreenDye" },
    { "yellowDye", "greenDye", "yellowGreenDye" },
    { "redDye", "whiteDye", "lightRedDye" },
    { "lightRedDye", "blackDye", "redDye" },
    { "darkRedDye", "whiteDye", "redDye" },
    { "redDye", "blackDye", "darkRedDye" },
    { "yellowDye", "whiteDye", "lightYellowDye" },
    { "lightYellowDye", "blackDye", "yellowDye" },
    { "darkYellowDye", "whiteDye", "yellowDye" },
    { "yellowDye", "blackDye", "darkYellowDye" },
    { "greenDye", "blueDye", "tealDye" },
    { "tealDye", "whiteDye", "cyanDye" },
    { "cyanDye", "blackDye", "tealDye" },
    { "brownDye", "blackDye", "darkBrownDye" },
    { "darkBrownDye", "whiteDye", "brownDye" },
    { "redDye", "orangeDye", "redOrangeDye" },
    { "blueDye", "blackDye", "darkBlueDye" },
    { "darkBlueDye", "whiteDye", "blueDye" },
    { "redOrangeDye", "whiteDye", "coralDye" },
    { "coralDye", "blackDye", "redOrangeDye" },
    { "redDye", "yellowDye", "orangeDye" },
    { "redDye", "blueDye", "violetDye" },
    { "redDye", "violetDye", "purpleDye" },
    { "redDye", "purpleDye", "magentaDye" },
    { "magentaDye", "blackDye", "darkPinkDye" },
    { "darkPinkDye", "whiteDye", "magentaDye" },
    { "pinkDye", "blackDye", "magentaDye" },
    { "magentaDye", "whiteDye", "pinkDye" },
};

ItemStack mainItem(const std::string& name, int count) { return ItemStack("main:" + name, count); }
} // namespace

// A second call would append each row again. Growing the vector can also move its rows, so no row
// may be added once queryRecipies has handed out pointers.
void MChemicalReactor::initRecipies()
{
    auto& table = recipies;
    // Dust pays better than ingots: here 1 steel per 120 ticks, in the next row 2 per 30 ticks,
    // eight times the rate and twice the steel from one piece of iron.
    table.push_back(
        makeRecipe(1700, 120, { mainItem("ironIngot", 1), mainItem("coal", 3) }, mainItem("steelIngot", 1)));
    table.push_back(makeRecipe(1700, 30, { mainItem("ironDust", 1), mainItem("coal", 3) }, mainItem("steelIngot", 2)));
    table.push_back(
        makeRecipe(1200, 60, { mainItem("copperIngot", 1), mainItem("tinIngot", 1) }, mainItem("brassIngot", 1)));
    table.push_back(
        makeRecipe(1200, 15, { mainItem("copperDust", 1), mainItem("tinDust", 1) }, mainItem("brassIngot", 2)));
    // At 1310 K brass can form as well and competes for the copper. On a tick that is a multiple
    // of 120 both ingot recipes are due, and brass, standing earlier in the table, is tried first.
    table.push_back(
        makeRecipe(1310, 120, { mainItem("brassIngot", 1), mainItem("copperIngot", 1) }, mainItem("bronzeIngot", 1)));
    table.push_back(
        makeRecipe(1310, 30, { mainItem("brassDust", 1), mainItem("copperDust", 1) }, mainItem("bronzeIngot", 2)));
    table.push_back(makeRecipe(925, 250, { blockStack("main:glass", 3) }, blockStack("main:temperedGlass", 1)));
    // The three water recipes differ only in temperature and dye. From 1200 K on all three are
    // reached and due on the same ticks, so with a single iron dust the row order decides and
    // black dye is made.
    table.push_back(makeRecipe(800, 30, { mainItem("ironDust", 1) }, mainItem("blackDye", 4), water, 1000));
    table.push_back(makeRecipe(1080, 30, { mainItem("ironDust", 1) }, mainItem("redDye", 4), water, 1000));
    table.push_back(makeRecipe(1200, 30, { mainItem("ironDust", 1) }, mainItem("brownDye", 4), water, 1000));
    // 400 K lies below hotTemperature (451), so dyes can be mixed while the meta's hot bit is
    // still clear.
    for (const DyeMix& mix : dyeMixes)
        table.push_back(
            makeRecipe(400, 15, { mainItem(mix.first, 1), mainItem(mix.second, 1) }, mainItem(mix.output, 2)));
}

std::vector<MChemicalReactor::Recipe*> MChemicalReactor::queryRecipies(const std::string& query)
{
    std::vector<Recipe*> found;
    // The loop variable must stay a reference: the address of a copy would dangle after its pass.
    for (Recipe& recipe : recipies) {
        if (recipe.matchesQuery(query))
            found.push_back(&recipe);
    }
    return found;
}

bool MChemicalReactor::Recipe::matchesQuery(const std::string& query) const
{
    // The early answer also covers stacks without an item, which nameContains rejects even for an
    // empty query.
    if (query.empty())
        return true;
    // Lowered once here and shared by the checks of the inputs and the output.
    const std::string lowered = toLowerAscii(query);
    const auto matches = [&lowered](const ItemStack& stack) { return nameContains(stack, lowered); };
    return std::any_of(inputs.begin(), inputs.end(), matches) || matches(output);
}

} // namespace quarrytide
