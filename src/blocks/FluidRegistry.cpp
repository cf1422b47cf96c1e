/*
 * Fills the global table of fluids and answers lookups in it by id. Registration has to come
 * first: a fluid block kind takes its map colour when it is constructed, and loading tasks are
 * made only for the fluids present at that moment. The table owns the fluids and hands out plain
 * pointers to them.
 */
#include "blocks/FluidRegistry.h"

#include "blocks/IArtLoader.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"

namespace quarrytide {

FluidRegistry fluidRegistry;

void FluidRegistry::registerAllFluids()
{
    // registerFluid returns a reference to the fluid already in the table, so the chained call
    // acts on that object.
    registerFluid<Fluid>("main:water", "Water", "fluid/water", 0.012f, BarrelTier::Wooden, CapsuleTier::Tin,
        Sound::waterIn, Sound::waterOut)
        .withMapColor(glm::vec4(0.0f, 0.5f, 1.0f, 1.0f));
    registerFluid<Fluid>(
        "main:oil", "Crude Oil", "fluid/oil", 0.02f, BarrelTier::Steel, CapsuleTier::Tin, Sound::oilIn, Sound::oilOut)
        .withMapColor(glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    registerFluid<Fluid>("main:petrol", "Petrol", "fluid/petrol", 0.0f, BarrelTier::Steel, CapsuleTier::Tin);
    registerFluid<Fluid>("main:refu", "Refined Uranium", "fluid/refu", 0.0f, BarrelTier::Lead, CapsuleTier::Lead);
    registerFluid<Fluid>("main:plutonium", "Plutonium", "fluid/plutonium", 0.0f, BarrelTier::Lead, CapsuleTier::Lead);
}

Fluid* FluidRegistry::getFluidByName(const std::string& id) const
{
    const auto found = fluids.find(id);
    return found == fluids.end() ? nullptr : found->second.get();
}

int32_t FluidRegistry::getTotalFluids() const { return static_cast<int32_t>(fluids.size()); }

void FluidRegistry::forEachFluid(const std::function<void(Fluid*)>& function) const
{
    for (const auto& [id, fluid] : fluids)
        function(fluid.get());
}

void FluidRegistry::addLoadingTasks(
    std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, IArtLoader& loader) const
{
    for (const auto& [id, fluid] : fluids) {
        // The task keeps this plain pointer: registering the same id again before the task has run
        // would destroy the fluid under it.
        Fluid* const loaded = fluid.get();
        tasks.push_back(
            [loaded, &loader](std::atomic<uint32_t>& progress) { loader.loadFluidTexture(*loaded, progress); });
    }
}

} // namespace quarrytide
