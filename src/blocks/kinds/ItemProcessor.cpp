/*
 * Builds the casing structure around a processing machine and turns the working bit of the block's
 * meta into light and sound. The constructor fixes the structure, colour, sound and panel name
 * once; afterwards the methods only read them, and panel opening and drops go to helpers shared
 * with other machine blocks.
 */
#include "blocks/kinds/ItemProcessor.h"

#include <utility>

#include "blocks/kinds/MachineBlockRules.h"
#include "foundation/Format.h"
#include "foundation/Sound.h"

namespace quarrytide {

// The name is copied into the base, not moved, because panelName is initialised after it and still
// reads the parameter.
template <typename M>
ItemProcessor<M>::ItemProcessor(
    std::string name, std::string displayName, std::string casingTier, glm::vec3 lightColour, Sound& workingSound)
    : MultiBlock(name, std::move(displayName), { "off", "on" })
    , lightColour(lightColour)
    , workingSound(workingSound)
    , panelName("main:ItemProcessorController:" + name)
{
    addCasingBox(formatString("main:$+Casing", casingTier));
    withMetalSounds();
}

template <typename M> ItemProcessor<M>::~ItemProcessor() = default;

// The full bottom and top layers column by column, then the middle ring; the machine block is the
// front of the middle layer and the cell behind it is no part.
template <typename M> void ItemProcessor<M>::addCasingBox(const std::string& casing)
{
    for (int right = -1; right <= 1; ++right) {
        for (int into = 0; into <= 2; ++into) {
            structure.add(right, into, -1, casing);
            structure.add(right, into, 1, casing);
        }
    }
    for (int into = 0; into <= 2; ++into) {
        structure.add(-1, into, 0, casing);
        structure.add(1, into, 0, casing);
    }
    // This makes 9 + 9 + 6 + 1 = 25 casings; the other two of the 27 cells are the machine block
    // and the one behind it.
    structure.add(0, 2, 0, casing);
}

template <typename M>
void ItemProcessor<M>::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side, const RGBABytes&)
{
    openMachinePanel(world, player, pos, panelName);
}

template <typename M>
void ItemProcessor<M>::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    appendBlockAndMachineStacks(*this, world, pos, out);
}

template <typename M> glm::vec3 ItemProcessor<M>::getLightColor(uint8_t meta)
{
    return (meta & workingBit) ? lightColour : glm::vec3(0.0f);
}

template <typename M> glm::ivec3 ItemProcessor<M>::getLightOffset(uint8_t meta) { return frontFaceLightOffset(meta); }

template <typename M> Sound& ItemProcessor<M>::getBackgroundSound(uint8_t meta)
{
    return (meta & workingBit) ? workingSound : Sound::NONE;
}

// The template bodies live in this source file, so each machine type needs an instantiation here
// and a matching extern declaration in the header, or its users fail to link.
template class ItemProcessor<MMacerator>;
template class ItemProcessor<MElectricFurnace>;

} // namespace quarrytide
