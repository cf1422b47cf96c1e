/*
 * Fills in the three concrete milestones as they are constructed: each adds its achievements with
 * icons, title, step text and prerequisite ids, and the later two name the milestone before them
 * as a dependency. The texts are templates whose $+ places take the arguments in order: a colour
 * mark, the white that ends it, or an amount or name between the two. A place and its argument
 * must therefore be added or removed together. No depths are worked out here; that follows once a
 * milestone is built.
 */
#include "entities/MilestoneCatalogue.h"

#include <string>

#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "foundation/Format.h"
#include "foundation/Material.h"

namespace quarrytide {

namespace {
// The marks around an emphasised word of a description: one of three emphasis colours before it
// (items and blocks, panel names, actions) and white after it, back to the normal text colour.
struct DescriptionMarks {
    // The escape strings are made once for each milestone constructor and then shared by its
    // texts, directly or through the step helpers.
    const std::string item = colorstr(Color::itemEmphasis);
    const std::string menu = colorstr(Color::menuEmphasis);
    const std::string action = colorstr(Color::actionEmphasis);
    const std::string white = colorstr(glm::vec4(1.0f));
};
} // namespace

// Pebble and stick have no prerequisites and can be done in either order; the chisel needs both,
// and the stone needs the chisel. Ids 0 to 3 make the mask 15.
StoneAgeMilestone::StoneAgeMilestone()
    : Milestone(Material::stoneAgeIcon, Material::stoneAgeIcon, "Stone Age")
{
    const DescriptionMarks marks;
    const std::string& I = marks.item;
    const std::string& W = marks.white;
    addAchievement(CollectPebble, Material::pebble, Material::pebble, "Collect a pebble",
        formatString("● Find a $+pebble$+ on the floor (found on grassy land).\n● Click and hold it to dig it.\n"
                     "● Approach the $+pebble$+ to collect it.\n",
            I, W, I, W));
    addAchievement(CollectStick, Material::stick, Material::stick, "Collect a stick",
        formatString("● Click and hold $+leaves$+ to dig them.\n● Sometimes a $+stick$+ falls out.\n"
                     "● Approach the $+stick$+ to collect it.\n",
            I, W, I, W, I, W));
    // Ten places for ten arguments: three item pairs, then the panel name in the menu colour and
    // the button in the action colour, each closed by white. The ids after the text are the
    // prerequisites.
    addAchievement(ConstructChisel, Material::chisel, Material::chisel, "Construct the chisel",
        formatString("● Collect $+4 sticks$+ and $+1 pebble$+.\n● Open your inventory.\n"
                     "● Find the $+chisel$+ in the $+Construction$+ panel.\n● Click on $+>>$+ to make it.",
            I, W, I, W, I, W, marks.menu, W, marks.action, W),
        CollectPebble, CollectStick);
    addAchievement(CollectStone, Material::stoneAgeIcon, Material::stoneAgeIcon, "Collect stone",
        formatString("● Using the mouse wheel, select the $+chisel$+ in the sidebar.\n"
                     "● Find some $+stone$+ in a cave. You can now dig it.\n● Dig some up and collect it.\n",
            I, W, I, W),
        ConstructChisel);
}

// A straight chain in which each achievement needs the one before it; ids 0 to 2 make the mask 7.
CarpentryMilestone::CarpentryMilestone()
    : Milestone(Material::basicAxe, Material::basicAxe, "Carpentry")
{
    const DescriptionMarks marks;
    const std::string& I = marks.item;
    const std::string& A = marks.action;
    const std::string& W = marks.white;
    addAchievement(ConstructBasicAxe, Material::basicAxe, Material::basicAxe, "Construct the basic axe",
        formatString(
            "● Collect $+1 stone$+ and $+8 sticks$+.\n● $+Construct$+ the $+basic axe$+ (open your inventory).\n", I, W,
            I, W, A, W, I, W));
    addAchievement(CollectWood, Material::treeIcon, Material::treeIcon, "Collect wood",
        formatString("● Select the $+basic axe$+ in the side bar.\n● You will now be able to click and hold a tree.\n"
                     "● Chop down the tree and collect the wood ($+logs$+).",
            I, W, I, W),
        ConstructBasicAxe);
    // The pairs follow the order of the words: the verb takes the action colour, while planks,
    // logs and table take the item colour. Swapping two marks would only miscolour the text.
    addAchievement(ConstructConstructionTable, Material::badAvatar, Material::badAvatar, "Construction table",
        formatString("● You can $+construct$+ $+planks$+ from $+logs$+.\n● Make a total of $+12 planks$+.\n"
                     "● Finally, $+construct$+ a $+Construction Table$+.",
            A, W, I, W, I, W, I, W, A, W, I, W),
        CollectWood);
    // Prerequisites are ids within one milestone, so the order between milestones is given by this
    // id instead. The registry must hold a milestone under it when the milestone graph is worked
    // out.
    dependsOn(StoneAgeMilestone::ID);
}

namespace {
// The steps from sticks and stone to a tool made at the placed construction table; the two
// crafted achievements of the Bronze age differ only in the amounts and the tool.
std::string constructionTableSteps(
    const DescriptionMarks& marks, const char* stone, const char* sticks, const char* tool)
{
    // Amounts and tool name get a place of their own between colour and white, so "3" becomes
    // colour, 3, the word stone, white. They are display text only, so a changed recipe needs its
    // amounts changed here as well.
    const std::string& I = marks.item;
    const std::string& W = marks.white;
    return formatString(
        "● Collect $+$+ stone$+ and $+$+ sticks$+.\n● Select the $+Construction Table$+ in the sidebar.\n"
        "● Right-click on a block to place the table.\n"
        "● Right-click the placed construction table block to open it.\n"
        "● You'll now see more items you can construct.\n● $+Construct$+ the $+$+$+.\n",
        I, stone, W, I, sticks, W, I, W, marks.action, W, I, tool, W);
}

// Five places: with "Tin Ore" the second step reads "Find Tin Ore underground and collect it", the
// name alone in the item colour.
std::string oreSteps(const DescriptionMarks& marks, const char* ore)
{
    return formatString("● Select the $+Stone Pickaxe$+ in the sidebar.\n● Find $+$+$+ underground and collect it.\n",
        marks.item, marks.white, marks.item, ore, marks.white);
}
} // namespace

// Pickaxe and pot have no prerequisites within this milestone, and either ore needs both of them.
// Ids 0 to 3 make the mask 15.
BronzeAgeMilestone::BronzeAgeMilestone()
    : Milestone(Material::bronzeIngot, Material::bronzeIngot, "Bronze age")
{
    const DescriptionMarks marks;
    addAchievement(ConstructStonePickaxe, Material::stonePickaxe, Material::stonePickaxe, "Construct the stone pickaxe",
        constructionTableSteps(marks, "3", "8", "Stone Pickaxe"));
    addAchievement(ConstructStonePot, Material::stonePotIconTodo, Material::stonePotIconDone, "Construct the stone pot",
        constructionTableSteps(marks, "12", "16", "Stone Pot"));
    addAchievement(MineTinOre, Material::tinOreIcon, Material::tinIngot, "Mine tin ore", oreSteps(marks, "Tin Ore"),
        ConstructStonePickaxe, ConstructStonePot);
    addAchievement(MineCopperOre, Material::copperOreIcon, Material::copperIngot, "Mine copper ore",
        oreSteps(marks, "Copper Ore"), ConstructStonePickaxe, ConstructStonePot);
    dependsOn(CarpentryMilestone::ID);
}

} // namespace quarrytide
