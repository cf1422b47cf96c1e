#pragma once
// The controller block of the chemical reactor ("main:chemicalReactor"): it stands in the middle
// of the front face of a hollow 5 by 5 by 5 tin-casing cube, owns the reactor's machine, opens its
// panel, drops its contents with the block, and glows red and hums while the reactor is hot
// (meta bit 2, written by the machine).

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "machines/MChemicalReactor.h"

namespace quarrytide {

class ChemicalReactor : public MultiBlock, public MachineBlockMixin<MChemicalReactor> {
public:
    static constexpr const char* panelName = "main:ChemicalReactorController";

    explicit ChemicalReactor(std::string name);
    ~ChemicalReactor() override;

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
