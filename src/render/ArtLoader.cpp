#include "render/ArtLoader.h"

#include <span>
#include <string>

#include "blocks/Block.h"
#include "blocks/Fluid.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "render/UploadBatches.h"
#include "render/VkCommands.h"
#include "render/VoxelPalette.h"
#include "sprites/VoxelSpriteRenderer.h"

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
    // A second loading in the same process starts the material afresh instead of adding to it.
    fluid.material.clear();
    fluid.material.setImage(static_cast<int32_t>(fluidTextureSize.x), static_cast<int32_t>(fluidTextureSize.y),
        std::span(bitmap.data(), fluidTextureSize.x * fluidTextureSize.y * 4));
    if (!context) {
        // Pictures only: the fluid counts at the next frame, with nothing to upload.
        GraphicsContext::onNextFrame([&progress](GraphicsContext&) { ++progress; });
        return;
    }
    // The upload is recorded here and submitted by the main thread as block art is; the fluid
    // counts once the GPU holds its texture, so every gauge drawn after loading shows it.
    std::shared_ptr<Vk::CommandBuffer> commands = context->createAsyncCommandBuffer();
    commands->reset(0);
    commands->begin(0);
    recordMaterialUpload(*context, *commands, fluid.material);
    postUpload(std::move(commands), [&fluid, &progress](GraphicsContext&) {
        finalizeMaterialUpload(fluid.material);
        ++progress;
    });
}

GraphicsContext& ArtLoader::getContext() const
{
    if (!context)
        crash("Sanity check failed: block art is loaded without a graphics context");
    return *context;
}

ArtLoader::ArtLoader(GraphicsContext& context)
    : context(&context)
{
}

void ArtLoader::loadBlockArt(
    Block& block, const Bitmap& icon, const VoxelSprite& itemSprite, std::atomic<uint32_t>& progress)
{
    GraphicsContext& graphics = getContext();
    std::shared_ptr<Vk::CommandBuffer> commands = graphics.createAsyncCommandBuffer();
    commands->reset(0);
    commands->begin(0);
    // The icon keeps its image, which the GUI's meshed item icons read on the CPU side.
    block.icon.clear();
    block.icon.setImage(static_cast<int32_t>(icon.getSize().x), static_cast<int32_t>(icon.getSize().y),
        std::span(icon.data(), size_t { icon.getSize().x } * icon.getSize().y * 4));
    recordMaterialUpload(graphics, *commands, block.icon);
    // The item model's copy goes into the same submission; the renderer keeps its staging copy
    // until the GPU has run it.
    auto renderer = std::make_shared<VoxelSpriteRenderer>(graphics, itemSprite);
    std::shared_ptr<Model> itemModel = renderer->recordModel(*commands);
    postUpload(std::move(commands), [&block, &progress, renderer, itemModel = std::move(itemModel)](GraphicsContext&) {
        finalizeMaterialUpload(block.icon);
        block.itemModel = itemModel;
        ++progress;
    });
}

void ArtLoader::loadVoxelPalette(BlockAtlas& atlas, std::atomic<uint32_t>& progress)
{
    quarrytide::loadVoxelPalette(getContext(), atlas, progress);
}

} // namespace quarrytide
