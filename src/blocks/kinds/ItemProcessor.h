#pragma once
// The block kinds of the electric furnace and the macerator: a machine block in the middle of the
// front face of a 3 by 3 by 3 box of casings of one tier. The block owns the processor machine M,
// opens its panel, drops the block with the machine's stacks, and while the machine works (meta
// bit 2) it shows its "on" sprite, glows from the centre of its front face and plays its sound.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "machines/MElectricFurnace.h"
#include "machines/MMacerator.h"

namespace quarrytide {

template <typename M> class ItemProcessor : public MultiBlock, public MachineBlockMixin<M> {
public:
    static constexpr uint8_t workingBit = 0x4;

    // casingTier names the casing kind: "steel" stands for "main:steelCasing".
    ItemProcessor(
        std::string name, std::string displayName, std::string casingTier, glm::vec3 lightColour, Sound& workingSound);
    ~ItemProcessor() override;

    // Opens "main:ItemProcessorController:" followed by the block's name, on any side; the held
    // item is not used.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The block item, then a copy of every non-empty slot in slot order.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    glm::vec3 getLightColor(uint8_t meta) override;
    glm::ivec3 getLightOffset(uint8_t meta) override;
    Sound& getBackgroundSound(uint8_t meta) override;

    const std::string& getPanelName() const { return panelName; }

private:
    void addCasingBox(const std::string& casing);

    const glm::vec3 lightColour;
    Sound& workingSound;
    const std::string panelName;
};

extern template class ItemProcessor<MMacerator>;
extern template class ItemProcessor<MElectricFurnace>;

} // namespace quarrytide
