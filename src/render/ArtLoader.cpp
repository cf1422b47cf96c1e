#include "render/ArtLoader.h"

#include <span>
#include <string>

#include "blocks/Fluid.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "foundation/Bitmap.h"
#include "render/GraphicsContext.h"

namespace quarrytide {

namespace {
// Fluid textures are 8 x 8 pixels.
constexpr glm::uvec2 fluidTextureSize(8, 8);

// Any other size would make the upload read past the image or show only part of it.
Bitmap loadFluidBitmap(const std::string& path)
{
    Bitmap bitmap = Bitmap::fromFileOrDefault(path);
    if (bitmap.getSize() == fluidTextureSize)
        return bitmap;
    Log::warn(formatString("Fluid texture '$+' is $+ x $+ pixels, not 8 x 8 - the default bitmap will be used.", path,
        bitmap.getSize().x, bitmap.getSize().y));
    return Bitmap::makeDefault();
}
} // namespace

void ArtLoader::loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress)
{
    const Bitmap bitmap = loadFluidBitmap(formatString("$+/blocktex/$+.png", envVars.assetsDir, fluid.texture));
    fluid.material.setImage(static_cast<int32_t>(fluidTextureSize.x), static_cast<int32_t>(fluidTextureSize.y),
        std::span(bitmap.data(), fluidTextureSize.x * fluidTextureSize.y * 4));
    // The main thread finishes the upload; the fluid counts only once its texture is there.
    GraphicsContext::onNextFrame([&progress](GraphicsContext&) { ++progress; });
}

}  // namespace quarrytide
