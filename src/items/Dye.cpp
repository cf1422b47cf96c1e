/*
 * Recolours a block in the world by working on its name. getDyedBlockName looks an undyed kind up
 * in a table of patterns, then tries to swap a colour word inside the name, and hands the name
 * back unchanged when neither gives a result. onUse takes an unchanged or unregistered name as a
 * refusal and spends the dye only once the new block is settled.
 */
#include "items/Dye.h"

#include <unordered_map>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Sound.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

const std::vector<std::string> Dye::colorNames {
    "blue",
    "red",
    "green",
    "lime",
    "darkGreen",
    "yellowGreen",
    "yellow",
    "brown",
    "black",
    "magenta",
    "cyan",
    "lightRed",
    "lightYellow",
    "coral",
    "orange",
    "darkYellow",
    "teal",
    "darkBlue",
    "pink",
    "darkPink",
    "redOrange",
    "darkRed",
    "darkBrown",
    "violet",
    "purple",
    "white",
};

// The keys match colorNames one for one, so a new colour needs an entry in both.
const std::map<std::string, std::string> Dye::colorDisplayNames {
    { "blue", "Blue" },
    { "red", "Red" },
    { "green", "Green" },
    { "lime", "Lime" },
    { "darkGreen", "Dark Green" },
    { "yellowGreen", "Yellow-green" },
    { "yellow", "Yellow" },
    { "brown", "Brown" },
    { "black", "Black" },
    { "magenta", "Magenta" },
    { "cyan", "Cyan" },
    { "lightRed", "Light Red" },
    { "lightYellow", "Light Yellow" },
    { "coral", "Coral" },
    { "orange", "Orange" },
    { "darkYellow", "Dark Yellow" },
    { "teal", "Teal" },
    { "darkBlue", "Dark Blue" },
    { "pink", "Pink" },
    { "darkPink", "Dark Pink" },
    { "redOrange", "Red-orange" },
    { "darkRed", "Dark Red" },
    { "darkBrown", "Dark Brown" },
    { "violet", "Violet" },
    { "purple", "Purple" },
    { "white", "White" },
};

namespace {

// The undyed dyeable kinds and the pattern of their dyed variants; "$+" takes the colour. Built
// on first use; the initialisation of a function-local static is safe against concurrent callers.
const std::unordered_map<std::string, std::string>& blockToDyedMap()
{
    // A new undyed kind needs a row here if its name holds no colour word for getDyedBlockName to
    // swap.
    static const std::unordered_map<std::string, std::string> map {
        { "main:glass", "main:$+Glass" },
        { "main:glassSlab", "main:$+GlassSlab" },
        { "main:glassStairs", "main:$+GlassStairs" },
        { "main:clay", "main:$+Clay" },
        { "main:claySlab", "main:$+ClaySlab" },
        { "main:clayStairs", "main:$+ClayStairs" },
        { "main:bricks", "main:$+Bricks" },
        { "main:bricksSlab", "main:$+BricksSlab" },
        { "main:bricksStairs", "main:$+BricksStairs" },
        { "main:planks", "main:$+Planks" },
        { "main:planksSlab", "main:$+PlanksSlab" },
        { "main:planksStairs", "main:$+PlanksStairs" },
    };
    return map;
}

} // namespace

Dye::Dye(std::string id, std::string color, std::string displayName, Material& material)
    : BasicItem(std::move(id), std::move(displayName), material)
    , color(std::move(color))
{
}

std::string Dye::getDyedBlockName(const std::string& name) const
{
    const auto& map = blockToDyedMap();
    // With a red dye, main:glass becomes main:redGlass.
    if (const auto row = map.find(name); row != map.end())
        return formatString(row->second.c_str(), color);
    std::string candidate;
    for (const std::string& colorName : colorNames) {
        // The search is case-sensitive, so green is not found in main:darkGreenGlass, whose colour
        // is matched as darkGreen.
        const size_t at = name.find(colorName);
        if (at == std::string::npos)
            continue;
        candidate.assign(name, 0, at);
        candidate += color;
        candidate.append(name, at + colorName.size());
        // A short colour can match inside a longer one: a blue dye on main:redOrangeGlass first
        // builds main:blueOrangeGlass, and unless that is registered the loop goes on to redOrange
        // and main:blueGlass. A red dye there first rebuilds the same name, which is passed over
        // too.
        if (candidate != name && blockRegistry.isValidBlock(candidate))
            return candidate;
    }
    return name;
}

void Dye::onUse(LocalWorld& world, IWorldActor&, ItemStack& stack, glm::ivec3 position, Side)
{
    Block* const block = world.getBlockAt(position);
    const std::optional<uint8_t> meta = world.getBlockMeta(position);
    if (!block || !meta)
        return;
    const std::string dyed = getDyedBlockName(block->getId());
    // A table row always answers; a kind the catalogue left out would have no number to set.
    if (dyed == block->getId() || !blockRegistry.isValidBlock(dyed))
        return;
    stack.extractOne();
    // The old meta is carried over, so whatever state the cell kept there survives the change of
    // colour.
    world.setBlockAt(position, dyed, *meta, true);
    world.playSound(Sound::paint, position, glm::vec3(0.0f));
}

} // namespace quarrytide
