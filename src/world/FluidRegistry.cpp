/*
 * Holds the table of the game's fluids and prepares their textures for loading. Registration fills
 * a map keyed by id, which the look-up, the count and the walk then read. The loading tasks are
 * built from that same map, so a fluid registered after addLoadingTasks has run gets no task. Each
 * task reads one image, hands its pixels to the fluid's material and raises the shared progress
 * counter from a later frame callback.
 */
#include "world/FluidRegistry.h"

#include <span>

#include "app/Sound.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "render/Bitmap.h"
#include "render/GraphicsContext.h"

namespace quarrytide {

FluidRegistry fluidRegistry;

namespace {
// Fluid textures are 8 x 8 pixels.
constexpr glm::uvec2 textureSize(8, 8);

// Any other size would make the upload read past the image or show only part of it.
Bitmap loadTexture(const std::string& path)
{
    Bitmap bitmap = Bitmap::fromFileOrDefault(path);
    if (bitmap.getSize() == textureSize)
        return bitmap;
    Log::warn(formatString("Fluid texture '$+' is $+ x $+ pixels, not 8 x 8 - the default bitmap will be used.", path,
        bitmap.getSize().x, bitmap.getSize().y));
    return Bitmap::makeDefault();
}

// Runs on the preloader's loader thread.
void loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress)
{
    const Bitmap bitmap = loadTexture(formatString("$+/blocktex/$+.png", envVars.assetsDir, fluid.texture));
    fluid.material.width = textureSize.x;
    fluid.material.height = textureSize.y;
    // The span covers 8 * 8 * 4 = 256 elements, four per pixel, which holds only because
    // loadTexture has checked the size.
    fluid.material.addComponent(std::span(bitmap.data(), textureSize.x * textureSize.y * 4));
    // The main thread finishes the upload; the fluid counts only once its texture is there.
    GraphicsContext::onNextFrame([&progress](GraphicsContext&) { ++progress; });
}
} // namespace

void FluidRegistry::registerAllFluids()
{
    registerFluid<Fluid>("main:water", "Water", "fluid/water", 0.012f, BarrelTier::Wooden, CapsuleTier::Tin,
        Sound::waterIn, Sound::waterOut)
        .withMapColor(glm::vec4(0.0f, 0.5f, 1.0f, 1.0f));
    registerFluid<Fluid>(
        "main:oil", "Crude Oil", "fluid/oil", 0.02f, BarrelTier::Steel, CapsuleTier::Tin, Sound::oilIn, Sound::oilOut)
        .withMapColor(glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    // From here on no sounds or map colour are given, so the defaults apply.
    registerFluid<Fluid>("main:petrol", "Petrol", "fluid/petrol", 0.0f, BarrelTier::Steel, CapsuleTier::Tin);
    registerFluid<Fluid>("main:refu", "Refined Uranium", "fluid/refu", 0.0f, BarrelTier::Lead, CapsuleTier::Lead);
    registerFluid<Fluid>("main:plutonium", "Plutonium", "fluid/plutonium", 0.0f, BarrelTier::Lead, CapsuleTier::Lead);
}

// An unknown id gives null, so callers must check the result.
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

void FluidRegistry::addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks) const
{
    for (const auto& [id, fluid] : fluids) {
        // The task keeps this plain pointer and takes no ownership: the fluid must stay registered
        // until its task has run.
        Fluid* const loaded = fluid.get();
        tasks.push_back([loaded](std::atomic<uint32_t>& progress) { loadFluidTexture(*loaded, progress); });
    }
}

}  // namespace quarrytide
