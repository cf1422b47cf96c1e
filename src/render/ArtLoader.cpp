#include "render/ArtLoader.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <span>
#include <vector>
#include <string>

#include "blocks/Block.h"
#include "blocks/Fluid.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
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
    fluid.material.setImage(static_cast<int32_t>(fluidTextureSize.x), static_cast<int32_t>(fluidTextureSize.y),
        std::span(bitmap.data(), fluidTextureSize.x * fluidTextureSize.y * 4));
    // The main thread finishes the upload; the fluid counts only once its texture is there.
    GraphicsContext::onNextFrame([&progress](GraphicsContext&) { ++progress; });
}

GraphicsContext& ArtLoader::getContext() const
{
    if (!context)
        crash("Sanity check failed: block art is loaded without a graphics context");
    return *context;
}

struct ArtLoader::BlockUploads {
    // One block's recorded icon upload and what its closure finishes.
    struct Upload {
        std::shared_ptr<Vk::CommandBuffer> commands;
        Block* block;
        std::atomic<uint32_t>* progress;
        VoxelSprite itemSprite;
    };

    std::mutex mutex;
    std::deque<Upload> queued;
    // A closure is posted and has not yet taken the queue.
    bool closurePosted = false;
};

namespace {
void postBlockUploads(const std::shared_ptr<ArtLoader::BlockUploads>& uploads);

// On the main thread: takes up to maxBlocksPerClosure queued uploads, submits them together and
// waits once (a fence of a submission also covers every earlier one on the queue), then finishes
// each block in queue order.
void runBlockUploads(const std::shared_ptr<ArtLoader::BlockUploads>& uploads, GraphicsContext& context)
{
    std::vector<ArtLoader::BlockUploads::Upload> batch;
    {
        const std::lock_guard lock(uploads->mutex);
        uploads->closurePosted = false;
        const size_t taken = std::min(uploads->queued.size(), ArtLoader::maxBlocksPerClosure);
        for (size_t i = 0; i < taken; ++i) {
            batch.push_back(std::move(uploads->queued.front()));
            uploads->queued.pop_front();
        }
        if (!uploads->queued.empty())
            postBlockUploads(uploads);
    }
    if (batch.empty())
        return;
    const Vk::Fence fence(context.getDevice(), 0);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].commands->end();
        batch[i].commands->submit(i + 1 == batch.size() ? &fence : nullptr);
    }
    FrameLoop::waitWithinFreezeLimit(fence);
    for (ArtLoader::BlockUploads::Upload& upload : batch) {
        finalizeMaterialUpload(upload.block->icon);
        upload.block->itemModel = VoxelSpriteRenderer(context, upload.itemSprite).makeModel();
        ++*upload.progress;
    }
}

// Called with the queue's mutex held.
void postBlockUploads(const std::shared_ptr<ArtLoader::BlockUploads>& uploads)
{
    if (uploads->closurePosted)
        return;
    uploads->closurePosted = true;
    GraphicsContext::onNextFrame([uploads](GraphicsContext& context) { runBlockUploads(uploads, context); });
}
} // namespace

ArtLoader::ArtLoader(GraphicsContext& context)
    : context(&context)
    , blockUploads(std::make_shared<BlockUploads>())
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
    const std::lock_guard lock(blockUploads->mutex);
    blockUploads->queued.push_back(BlockUploads::Upload { std::move(commands), &block, &progress, itemSprite });
    postBlockUploads(blockUploads);
}

void ArtLoader::loadVoxelPalette(BlockAtlas& atlas, std::atomic<uint32_t>& progress)
{
    quarrytide::loadVoxelPalette(getContext(), atlas, progress);
}

} // namespace quarrytide
