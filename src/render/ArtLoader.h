#pragma once
// The client's loader of the pictures that block and fluid kinds name: reads them from the assets
// directory on a loader thread, records the uploads of block art on the given context's device and
// posts their submission to the graphics context's next frame. The context must outlive every
// posted closure; fluid textures alone need none.
//
// Block art is handed over in batches: a block's recorded upload joins a queue, and a closure is
// posted only when none is pending. That closure submits every queued upload at once, waits for
// them once, then finalizes each icon, builds each item model and counts each block. A block
// still counts only after a closure posted after its task returned has run, but a full catalogue
// takes a few closures rather than one per block, each of which the frame loop would run in a
// frame of its own.

#include <memory>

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

    // Blocks handled by one closure at most; the rest go to a closure posted for the next frame.
    static constexpr size_t maxBlocksPerClosure = 64;

    struct BlockUploads;

private:
    GraphicsContext& getContext() const;

    GraphicsContext* context = nullptr;
    // Shared with the posted closures, which may run after the loader has gone.
    std::shared_ptr<BlockUploads> blockUploads;
};

} // namespace quarrytide
