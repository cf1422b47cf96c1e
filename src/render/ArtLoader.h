#pragma once
// The client's loader of the pictures that block and fluid kinds name: reads them from the assets
// directory on a loader thread, records the uploads of block art on the given context's device and
// posts their submission to the graphics context's next frame. The context must outlive every
// posted closure; fluid textures alone need none.

#include "blocks/IArtLoader.h"

namespace quarrytide {

class GraphicsContext;

class ArtLoader final : public IArtLoader {
public:
    ArtLoader() = default;
    explicit ArtLoader(GraphicsContext& context)
        : context(&context)
    {
    }

    void loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress) override;
    void loadBlockArt(
        Block& block, const Bitmap& icon, const VoxelSprite& itemSprite, std::atomic<uint32_t>& progress) override;
    void loadVoxelPalette(BlockAtlas& atlas, std::atomic<uint32_t>& progress) override;

private:
    GraphicsContext& getContext() const;

    GraphicsContext* context = nullptr;
};

} // namespace quarrytide
