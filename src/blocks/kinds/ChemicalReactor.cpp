/*
 * Describes the casing cube that must stand around the reactor's controller and connects the
 * player to the machine behind it. The constructor fills the inherited structure once, through
 * addShell. Light and sound are both read from the hot bit of the meta, so they switch together.
 */
#include "blocks/kinds/ChemicalReactor.h"

#include <utility>

#include "blocks/kinds/MachineBlockRules.h"
#include "entities/Player.h"
#include "foundation/Sound.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::string shellCasing = "main:tinCasing";
constexpr uint8_t hotBit = MChemicalReactor::hotMetaBit;
} // namespace

ChemicalReactor::ChemicalReactor(std::string name)
    : MultiBlock(std::move(name), "Chemical reactor", { "cold", "hot" })
{
    addShell();
    withMetalSounds();
}

ChemicalReactor::~ChemicalReactor() = default;

// The surface of the cube (right -2 to 2, into 0 to 4, up -2 to 2) but the controller's own cell,
// in the order in which the structure is checked and its casings' ports are reported.
void ChemicalReactor::addShell()
{
    // The bottom and top plates, 25 casings each, include their edges, so the second loop covers
    // only the three layers between them.
    for (int right = -2; right <= 2; ++right) {
        for (int into = 0; into <= 4; ++into) {
            structure.add(right, into, -2, shellCasing);
            structure.add(right, into, 2, shellCasing);
        }
    }
    // Each layer adds 16 casings, or 15 at the controller's height, which makes 50 + 47 = 97 in
    // all. The side walls already hold the corner columns, so front and back add only right -1 to
    // 1 and no cell is listed twice.
    for (int up = -1; up <= 1; ++up) {
        for (int into = 0; into <= 4; ++into) {
            structure.add(-2, into, up, shellCasing);
            structure.add(2, into, up, shellCasing);
        }
        structure.add(-1, 4, up, shellCasing);
        structure.add(-1, 0, up, shellCasing);
        structure.add(0, 4, up, shellCasing);
        // At up 0 this cell is the controller itself, which is no casing.
        if (up != 0)
            structure.add(0, 0, up, shellCasing);
        structure.add(1, 4, up, shellCasing);
        structure.add(1, 0, up, shellCasing);
    }
}

void ChemicalReactor::onInteract(LocalWorld&, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    player.connectController(panelName, pos);
}

void ChemicalReactor::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

glm::vec3 ChemicalReactor::getLightColor(uint8_t meta)
{
    return (meta & hotBit) ? glm::vec3(1.0f, 0.1f, 0.1f) : glm::vec3(0.0f);
}

glm::ivec3 ChemicalReactor::getLightOffset(uint8_t meta) { return frontFaceLightOffset(meta); }

Sound& ChemicalReactor::getBackgroundSound(uint8_t meta)
{
    return (meta & hotBit) ? Sound::chemicalReactor : Sound::NONE;
}

} // namespace quarrytide
