#pragma once
// The controller block of the uranium refinery ("main:uraniumRefinery"): it stands at the front
// of a lead-casing hall with a steel inner frame, three centrifuges in a row and a tempered-glass
// roof. It owns the refinery's machine, opens its panel, drops its stacks with the block, glows
// green and hums while the refinery works (meta bit 2, written by the machine), and stops the
// centrifuges when it is removed.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "machines/MUraniumRefinery.h"

namespace quarrytide {

class UraniumRefinery : public MultiBlock, public MachineBlockMixin<MUraniumRefinery> {
public:
    static constexpr const char* panelName = "main:UraniumRefineryController";

    explicit UraniumRefinery(std::string name);
    ~UraniumRefinery() override;

    // Opens the refinery's panel for the machine at pos; the held item is not applied.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The block item, then a copy of every non-empty slot in slot order.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    glm::vec3 getLightColor(uint8_t meta) override;
    // On the face that looks away from the structure.
    glm::ivec3 getLightOffset(uint8_t meta) override;
    Sound& getBackgroundSound(uint8_t meta) override;
    // Sets the centrifuges' meta to 0, whether the refinery was working or not.
    void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta) override;

private:
    void addHall();
};

} // namespace quarrytide
