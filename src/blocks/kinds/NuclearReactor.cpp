#include "blocks/kinds/NuclearReactor.h"

#include <utility>

#include "blocks/kinds/MachineBlockRules.h"
#include "foundation/Sound.h"

namespace quarrytide {

namespace {
const std::string shellCasing = "main:leadCasing";
constexpr uint8_t reactingBit = MNuclearReactor::reactingBit;
constexpr uint8_t meltdownBit = MNuclearReactor::meltdownBit;
} // namespace

NuclearReactor::NuclearReactor(std::string name)
    : MultiBlock(std::move(name), "Nuclear reactor", { "dormant", "reacting" })
{
    addShell();
    withMetalSounds();
}

NuclearReactor::~NuclearReactor() = default;

// The surface of the box (right -3 to 3, into 0 to 6, up -3 to 3) but the controller's own cell,
// in the order in which the structure is checked and its casings' ports are reported: floor and
// roof, then per layer the side walls, the back and the front.
void NuclearReactor::addShell()
{
    for (int right = -3; right <= 3; ++right) {
        for (int into = 0; into <= 6; ++into) {
            structure.add(right, into, -3, shellCasing);
            structure.add(right, into, 3, shellCasing);
        }
    }
    for (int up = -2; up <= 2; ++up) {
        for (int into = 0; into <= 6; ++into) {
            structure.add(-3, into, up, shellCasing);
            structure.add(3, into, up, shellCasing);
        }
        for (int right = -2; right <= 2; ++right) {
            structure.add(right, 6, up, shellCasing);
            if (right != 0 || up != 0)
                structure.add(right, 0, up, shellCasing);
        }
    }
}

void NuclearReactor::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, panelName);
}

void NuclearReactor::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

glm::vec3 NuclearReactor::getLightColor(uint8_t meta)
{
    return (meta & reactingBit) ? glm::vec3(0.1f, 0.5f, 1.0f) : glm::vec3(0.0f);
}

glm::ivec3 NuclearReactor::getLightOffset(uint8_t meta) { return frontFaceLightOffset(meta); }

Sound& NuclearReactor::getBackgroundSound(uint8_t meta)
{
    if (meta & meltdownBit)
        return Sound::meltdown;
    if (meta & reactingBit)
        return Sound::nuclearReactor;
    return Sound::NONE;
}

} // namespace quarrytide
