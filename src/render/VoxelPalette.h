#pragma once
// The GPU copy of the block atlas's voxel palette: its entries back to back (20 bytes each) in a
// device-local buffer, bound as a uniform texel buffer at binding 0 of the context's voxel-palette
// layout by one descriptor set, which the terrain and lighting stages bind. The atlas holds it
// through its paletteGpu handle.

#include <atomic>
#include <cstdint>

namespace quarrytide {

class BlockAtlas;
class GraphicsContext;

namespace Vk {
class Buffer;
class DescriptorSet;
}

// The block registry's last loading task, on the loader thread: records the palette's upload
// (the air entry gets its refraction word first) and hands it to the next upload batch; on the
// main thread, once the GPU has copied it, the batch binds the buffer in the set, drops the
// staging copy and the CPU palette, and adds one to progress. The atlas and the counter must
// outlive that step; no sprite may be added to the atlas from this call on.
void loadVoxelPalette(GraphicsContext& context, BlockAtlas& atlas, std::atomic<uint32_t>& progress);
// The set that binds the palette; null until the upload's closure has run.
const Vk::DescriptorSet* getVoxelPaletteDescSet(const BlockAtlas& atlas);
// The device-local palette buffer (a copy source too); null until the upload's closure has run.
const Vk::Buffer* getVoxelPaletteBuffer(const BlockAtlas& atlas);

} // namespace quarrytide
