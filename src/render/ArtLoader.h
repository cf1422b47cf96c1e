#pragma once
// The client's loader of the pictures that block and fluid kinds name: reads them from the assets
// directory on a loader thread and records the uploads of block and fluid art on the given
// context's device for the main thread to submit. The context must outlive every upload handed
// over. A loader made without a context only fills the fluids' pictures, for code that reads
// them on the CPU side.
//
// A block's icon upload and the copy of its item model are recorded on the loader thread into one
// command buffer and handed to the upload batches (render/UploadBatches.h): the main thread only
// submits them, and finalizes the icon, stores the item model and counts the block once the GPU
// has run them, so no frame waits for block art.

#include "blocks/IArtLoader.h"

namespace quarrytide {

class GraphicsContext;

class ArtLoader final : public IArtLoader {
public:
    ArtLoader() = default;
    explicit ArtLoader(GraphicsContext& context);

    void loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress) override;
    void loadBlockArt(
        Block& block, const Bitmap& icon, const VoxelSprite& itemSprite, std::atomic<uint32_t>& progress) override;
    void loadVoxelPalette(BlockAtlas& atlas, std::atomic<uint32_t>& progress) override;

private:
    GraphicsContext& getContext() const;

    GraphicsContext* context = nullptr;
};

} // namespace quarrytide
