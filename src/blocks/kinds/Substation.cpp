#include "blocks/kinds/Substation.h"

#include <utility>

#include "blocks/kinds/MachineBlockRules.h"

namespace quarrytide {

namespace {
const std::string substationCasing = "main:steelCasing";
} // namespace

Substation::Substation(std::string name)
    : MultiBlock(std::move(name), "Substation", { "lvl0", "lvl1", "lvl2", "lvl3" })
{
    addBox();
    withMetalSounds();
}

Substation::~Substation() = default;

// The box right -1 to 1, into 0 to 2, up -2 to 2, layer by layer from the bottom, without the
// controller's cell and without the core column behind it (into 1 at up -1 to 1).
void Substation::addBox()
{
    for (int up = -2; up <= 2; ++up) {
        for (int into = 0; into <= 2; ++into) {
            if (into == 1 && up >= -1 && up <= 1) {
                structure.add(-1, 1, up, substationCasing);
                structure.add(1, 1, up, substationCasing);
                continue;
            }
            structure.add(-1, into, up, substationCasing);
            if (into != 0 || up != 0)
                structure.add(0, into, up, substationCasing);
            structure.add(1, into, up, substationCasing);
        }
    }
}

void Substation::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, panelName);
}

void Substation::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

} // namespace quarrytide
