#pragma once
// The controller block of the mining rig ("main:miningRig"): the foot of one pillar of a steel
// frame of four pillars and a top ring around the 5 by 5 shaft that the rig digs. It owns the rig's
// machine, opens its panel and drops its slots with the block; it has one sprite state, no light
// and no sound.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "machines/MMiningRig.h"

namespace quarrytide {

class MiningRig : public MultiBlock, public MachineBlockMixin<MMiningRig> {
public:
    static constexpr const char* panelName = "main:MiningRigController";

    explicit MiningRig(std::string name);
    ~MiningRig() override;

    // Opens the rig's panel for the machine at pos; the held item is not applied.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The block item, then a copy of every non-empty slot in slot order; items still waiting to be
    // lifted go with the machine.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    Sound& getBackgroundSound(uint8_t meta) override;

private:
    void addFrame();
};

} // namespace quarrytide
