/*
 * Holds the steps that the machine block kinds share: advancing a meta byte under a screwdriver,
 * opening a panel, collecting drops and building texture states. The functions keep no state of
 * their own; meta and machine are read from the world at each call. A block's use handler calls
 * turnWithScrewdriver first and goes on to openMachinePanel only when it answers false.
 */
#include "blocks/kinds/MachineBlockRules.h"

#include <memory>

#include "blocks/BasicBlock.h"
#include "blocks/Block.h"
#include "entities/Player.h"
#include "items/ItemStack.h"
#include "machines/Machine.h"
#include "world/LocalWorld.h"

namespace quarrytide {

uint8_t turnedMeta(ScrewdriverRule rule, uint8_t meta)
{
    switch (rule) {
    case ScrewdriverRule::six:
        return static_cast<uint8_t>((meta + 1) % 6);
    case ScrewdriverRule::fourKeep:
        // 0xFC keeps bits 2-7 while the side wraps: 7 becomes 4, so a flag in bit 2 survives the
        // turn.
        return static_cast<uint8_t>((meta & 0xFC) | ((meta + 1) & 3));
    case ScrewdriverRule::four:
        return static_cast<uint8_t>((meta + 1) & 3);
    case ScrewdriverRule::bit5:
        return static_cast<uint8_t>(meta ^ 0x20);
    case ScrewdriverRule::colour: {
        const int colour = meta & 7;
        const int next = colour == 7 ? 1 : colour + 1;
        return static_cast<uint8_t>((meta & 0xF8) | next);
    }
    }
    return meta;
}

bool turnWithScrewdriver(LocalWorld& world, Player& player, glm::ivec3 pos, ScrewdriverRule rule)
{
    if (!player.isHoldingScrewdriver())
        return false;
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    // Having no meta to turn still ends the use, so a held screwdriver does not fall through to a
    // panel.
    if (!meta)
        return true;
    world.setBlockMeta(pos, turnedMeta(rule, *meta), rule != ScrewdriverRule::colour);
    return true;
}

void openMachinePanel(LocalWorld& world, Player& player, glm::ivec3 pos, const std::string& panelName)
{
    if (!world.getMachine(pos))
        return;
    player.connectController(panelName, pos);
}

void appendBlockAndMachineStacks(Block& kind, LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    // The qualified call skips virtual dispatch; a kind's override that calls this function would
    // otherwise recurse without end.
    kind.Block::getHarvestedStacks(world, pos, out);
    if (const std::shared_ptr<Machine> machine = world.getMachine(pos))
        machine->takeContents(out);
}

std::vector<SpriteBlock::Sprite> MachineStates::build(int count) const
{
    std::vector<SpriteBlock::Sprite> states;
    states.reserve(static_cast<size_t>(count));
    for (int state = 0; state < count; ++state) {
        SpriteBlock::Sprite sprite;
        sprite.textures = baseFaces;
        sprite.boxes = boxes.empty() ? std::vector<BoundingBox<int>> { BasicBlock::wholeCube } : boxes;
        // name must be set, while replaceFaces may be null and then leaves the base faces.
        sprite.name = name(state);
        if (replaceFaces)
            replaceFaces(state, sprite.textures);
        states.push_back(std::move(sprite));
    }
    return states;
}

std::array<std::string, 6> sideBottomTop(const std::string& side, const std::string& bottom, const std::string& top)
{
    return { side, side, side, side, bottom, top };
}

std::vector<std::string> activityPhaseStateNames()
{
    std::vector<std::string> names;
    // State 21 is 16 + 4 + 1: active, side 1, phase 1.
    for (int state = 0; state < 32; ++state)
        names.push_back((state < 16 ? "inactive" : "active") + sideName(state & 3) + std::to_string((state >> 2) & 3));
    return names;
}

std::string sideName(int value) { return Side { value }.name(); }

} // namespace quarrytide
