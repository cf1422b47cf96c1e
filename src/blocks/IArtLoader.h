#pragma once
// Loads the pictures that block and fluid kinds name and puts block art on the GPU. The kinds hold
// only the records (a fluid's or a block's Material, a block's item model, the atlas); the
// client's rendering core implements this to read the assets and hand the upload to its main
// thread. A server and the developer tool load no pictures and never make one.

#include <atomic>
#include <cstdint>

namespace quarrytide {

class Block;
class BlockAtlas;
class Bitmap;
class Fluid;
class VoxelSprite;

class IArtLoader {
public:
    virtual ~IArtLoader() = default;

    // Runs on a loader thread: fills the fluid's material from its texture and records its
    // upload; the main thread submits it and adds one to the progress counter once the GPU has
    // run it.
    virtual void loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress) = 0;
    // Runs on a loader thread once the block's sprites are loaded: records the upload of the
    // 8 x 8 icon into the block's icon material; the main thread then submits it, builds the
    // block's item model from the 8 x 8 x 8 item sprite and adds one to the progress counter.
    virtual void loadBlockArt(
        Block& block, const Bitmap& icon, const VoxelSprite& itemSprite, std::atomic<uint32_t>& progress)
        = 0;
    // Runs on a loader thread after every sprite is in the atlas: puts its voxel palette on the
    // GPU; the progress counter grows by one once the main thread has completed the upload.
    virtual void loadVoxelPalette(BlockAtlas& atlas, std::atomic<uint32_t>& progress) = 0;
};

} // namespace quarrytide
