/*
 * Lays out the refinery hall as a list of required cells around the controller and passes panel
 * and harvest work to the shared machine rules. The working bit in the meta switches both light
 * and sound. Removing the controller also resets the centrifuges of its hall.
 */
#include "blocks/kinds/UraniumRefinery.h"

#include <utility>

#include "blocks/kinds/ItemProcessor.h"
#include "blocks/kinds/MachineBlockRules.h"
#include "foundation/Sound.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::string refineryLeadCasing = "main:leadCasing";
const std::string refinerySteelCasing = "main:steelCasing";
const std::string refineryCentrifuge = "main:centrifuge";
const std::string refineryRoof = "main:temperedGlass";
constexpr uint8_t refineryWorkingBit = MUraniumRefinery::workingBit;
} // namespace

UraniumRefinery::UraniumRefinery(std::string name)
    : MultiBlock(std::move(name), "Uranium refinery", { "off", "on" })
{
    addHall();
    withMetalSounds();
}

UraniumRefinery::~UraniumRefinery() = default;

// Floor, the two wall layers, the inner frame, the centrifuges, then the roof: the order in which
// the structure is checked and its casings' ports are reported.
void UraniumRefinery::addHall()
{
    // Coordinates are relative to the controller at (0, 0, 0). The floor lies one layer below it,
    // 5 wide and 7 deep, which makes 35 casings.
    for (int right = -2; right <= 2; ++right) {
        for (int into = 0; into <= 6; ++into)
            structure.add(right, into, -1, refineryLeadCasing);
    }
    for (int up = 0; up <= 1; ++up) {
        for (int into = 0; into <= 6; ++into) {
            // The two side walls run the full depth and already include the corners, so the front
            // and back rows below add only right -1 to 1.
            structure.add(-2, into, up, refineryLeadCasing);
            structure.add(2, into, up, refineryLeadCasing);
        }
        structure.add(-1, 6, up, refineryLeadCasing);
        structure.add(-1, 0, up, refineryLeadCasing);
        structure.add(0, 6, up, refineryLeadCasing);
        // Above the controller; the controller itself stands in the front wall's lower layer.
        if (up == 1)
            structure.add(0, 0, up, refineryLeadCasing);
        structure.add(1, 6, up, refineryLeadCasing);
        structure.add(1, 0, up, refineryLeadCasing);
    }
    // These two rows and the two cells after them close a ring of 12 steel casings around the
    // three centrifuges in the middle.
    for (int into = 1; into <= 5; ++into) {
        structure.add(-1, into, 0, refinerySteelCasing);
        structure.add(1, into, 0, refinerySteelCasing);
    }
    structure.add(0, 5, 0, refinerySteelCasing);
    structure.add(0, 1, 0, refinerySteelCasing);
    for (int into = 2; into <= 4; ++into)
        structure.add(0, into, 0, refineryCentrifuge);
    // The roof fills the 3 by 5 opening inside the upper wall layer rather than lying on top of
    // it. With it, the list holds 104 cells: the 5 by 7 by 3 box less the controller.
    for (int right = -1; right <= 1; ++right) {
        for (int into = 1; into <= 5; ++into)
            structure.add(right, into, 1, refineryRoof);
    }
}

void UraniumRefinery::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, panelName);
}

void UraniumRefinery::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

glm::vec3 UraniumRefinery::getLightColor(uint8_t meta)
{
    // Only the working bit is tested, so other bits in the meta do not affect the glow.
    return (meta & refineryWorkingBit) ? glm::vec3(0.1f, 1.0f, 0.1f) : glm::vec3(0.0f);
}

glm::ivec3 UraniumRefinery::getLightOffset(uint8_t meta) { return frontFaceLightOffset(meta); }

Sound& UraniumRefinery::getBackgroundSound(uint8_t meta)
{
    return (meta & refineryWorkingBit) ? Sound::uraniumRefinery : Sound::NONE;
}

void UraniumRefinery::onRemoved(LocalWorld& world, Chunk&, glm::ivec3 pos, uint8_t oldMeta)
{
    // The cells are derived from the meta handed in, not from one read back at pos, where the
    // controller has been removed. Each centrifuge returns to meta 0.
    for (const glm::ivec3 cell : MUraniumRefinery::centrifugeCells(pos, oldMeta))
        world.setBlockMeta(cell, 0, false);
}

} // namespace quarrytide
