#include "blocks/kinds/MiningRig.h"

#include <utility>

#include "blocks/kinds/MachineBlockRules.h"
#include "foundation/Sound.h"

namespace quarrytide {

namespace {
const std::string frameCasing = "main:steelCasing";
// The frame's corners and its top ring stand this far right and into from the controller.
constexpr int frameSpan = 6;
constexpr int ringHeight = 4;
} // namespace

MiningRig::MiningRig(std::string name)
    : MultiBlock(std::move(name), "Mining Rig", { "default" })
{
    addFrame();
    withMetalSounds();
}

MiningRig::~MiningRig() = default;

// The three other pillars' feet, the four pillars level by level up to the ring, then the ring's
// four sides cell by cell, in the order in which the frame is checked and its ports reported.
void MiningRig::addFrame()
{
    structure.add(frameSpan, 0, 0, frameCasing);
    structure.add(0, frameSpan, 0, frameCasing);
    structure.add(frameSpan, frameSpan, 0, frameCasing);
    for (int up = 1; up <= ringHeight; ++up) {
        structure.add(frameSpan, 0, up, frameCasing);
        structure.add(0, frameSpan, up, frameCasing);
        structure.add(frameSpan, frameSpan, up, frameCasing);
        structure.add(0, 0, up, frameCasing);
    }
    for (int along = 1; along < frameSpan; ++along) {
        structure.add(along, 0, ringHeight, frameCasing);
        structure.add(0, along, ringHeight, frameCasing);
        structure.add(along, frameSpan, ringHeight, frameCasing);
        structure.add(frameSpan, along, ringHeight, frameCasing);
    }
}

void MiningRig::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, panelName);
}

void MiningRig::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

Sound& MiningRig::getBackgroundSound(uint8_t) { return Sound::NONE; }

} // namespace quarrytide
