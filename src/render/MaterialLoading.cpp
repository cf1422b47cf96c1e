/*
 * Turns a PNG on disk into a material whose upload is recorded but not yet submitted. loadMaterial
 * only builds the path; loadMaterialFile decodes the image, fills the material's components,
 * records their upload into a command buffer of its own and hands that buffer to postUpload, with
 * a callback that finishes the material and then raises the counter.
 */
#include "render/MaterialLoading.h"

#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "render/UploadBatches.h"
#include "render/VkCommands.h"

namespace quarrytide {

namespace {
constexpr uint8_t defaultNormal[4] = { 0, 0, 255, 255 };
constexpr uint8_t defaultSpecular[4] = { 0, 0, 0, 255 };
constexpr uint8_t defaultBias[4] = { 0, 0, 0, 0 };
} // namespace

void loadMaterial(GraphicsContext& context, Material& material, std::atomic<uint32_t>& counter)
{
    Log::info(formatString("Loading material '$+' ...", material.name));
    loadMaterialFile(context, material, formatString("$+/images/$+.png", envVars.assetsDir, material.name), counter);
}

void loadMaterialFile(
    GraphicsContext& context, Material& material, const std::string& path, std::atomic<uint32_t>& counter)
{
    std::shared_ptr<Vk::CommandBuffer> commands = context.createAsyncCommandBuffer();
    commands->reset(0);
    commands->begin(0);
    const std::optional<Bitmap> image = Bitmap::fromFile(path);
    if (!image)
        crash(formatString("Failed to load image file '$+'!", path));
    material.clear();
    // Four bytes per pixel: a 512 x 256 image spans 524288 bytes. The width is widened to size_t
    // first, so the product is not computed in 32 bits.
    material.setImage(static_cast<int32_t>(image->getSize().x), static_cast<int32_t>(image->getSize().y),
        std::span<const uint8_t>(image->data(), static_cast<size_t>(image->getSize().x) * image->getSize().y * 4));
    const RGBABytes constant = material.constantColor;
    const uint8_t constantPixel[4] = { constant.r, constant.g, constant.b, constant.a };
    for (const uint8_t* pixel : { defaultNormal, constantPixel, defaultSpecular, defaultBias })
        material.addComponent(std::span<const uint8_t>(pixel, 4), 1, 1);
    recordMaterialUpload(context, *commands, material);
    // The counter is raised last, so whoever sees the new count finds the material finalised.
    postUpload(std::move(commands), [&material, &counter](GraphicsContext&) {
        finalizeMaterialUpload(material);
        ++counter;
    });
}

} // namespace quarrytide
