#pragma once
// The controller block of the nuclear reactor ("main:nuclearReactor"): it stands in the middle of
// the front face of a hollow 7 by 7 by 7 lead-casing shell, owns the reactor's machine, opens its
// panel and drops its contents with the block. While the reactor reacts (meta bit 2) it glows
// blue and hums; in a meltdown (bit 3) it sounds the alarm.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "machines/MNuclearReactor.h"

namespace quarrytide {

class NuclearReactor : public MultiBlock, public MachineBlockMixin<MNuclearReactor> {
public:
    static constexpr const char* panelName = "main:NuclearReactorController";

    explicit NuclearReactor(std::string name);
    ~NuclearReactor() override;

    // Opens the reactor's panel for the machine at pos; the held item is not applied.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The block item, then a copy of every non-empty slot in slot order.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    glm::vec3 getLightColor(uint8_t meta) override;
    // On the face that looks away from the structure.
    glm::ivec3 getLightOffset(uint8_t meta) override;
    Sound& getBackgroundSound(uint8_t meta) override;

private:
    void addShell();
};

} // namespace quarrytide
