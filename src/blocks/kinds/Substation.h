#pragma once
// The controller block of the substation ("main:substation"): it stands in the middle of the
// front face of a 3 by 3 by 5 steel-casing box whose core column may hold anything, owns the
// substation's machine, opens its panel, drops its stacks with the block, and shows the charge
// level (meta bits 2 and 3, written by the machine) as its sprite states "lvl0" to "lvl3".

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "machines/MSubstation.h"

namespace quarrytide {

class Substation : public MultiBlock, public MachineBlockMixin<MSubstation> {
public:
    static constexpr const char* panelName = "main:SubstationController";

    explicit Substation(std::string name);
    ~Substation() override;

    // Opens the substation's panel for the machine at pos; the held item is not applied.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The block item, then a copy of every non-empty slot in slot order.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;

private:
    void addBox();
};

} // namespace quarrytide
