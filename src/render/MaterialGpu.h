#pragma once
// The GPU side of a Material: one device-local texture per component, the 8-byte metadata
// uniform (width, height) and the material's own descriptor set in the context's material
// layout. The Material holds it through its opaque gpuData handle; only the renderer sees inside.
// Render-internal header.

#include <cstdint>
#include <memory>
#include <vector>

namespace quarrytide {

class GraphicsContext;
class Material;

namespace Vk {
class Buffer;
class CommandBuffer;
class DescriptorPool;
class DescriptorSet;
class Device;
class Image;
class ImageView;
}

struct MaterialGpu {
    struct Texture {
        std::shared_ptr<Vk::Buffer> staging; // released by finalize once the upload completed
        std::shared_ptr<Vk::Image> image;
        std::shared_ptr<Vk::ImageView> view;
    };
    std::vector<Texture> textures;
    std::shared_ptr<Vk::Buffer> metadataStaging;
    std::shared_ptr<Vk::Buffer> metadata;
    std::shared_ptr<Vk::DescriptorPool> pool;
    std::shared_ptr<Vk::DescriptorSet> set;

    // True while any upload buffer is still held.
    bool holdsStaging() const;
    // Drops the upload buffers; only after the GPU has finished the recorded upload.
    void finalize();
};

// Records the upload of every component of the material (its width and height must be set) and
// of its metadata into the command buffer, which must be recording outside a render pass, and
// builds its descriptor set in the context's material layout; replaces any GPU side the material
// held. Callable from any thread.
MaterialGpu& recordMaterialUpload(const GraphicsContext& context, Vk::CommandBuffer& commandBuffer, Material& material);
// Drops the upload buffers of the GPU side and the CPU copies of the pixels.
void finalizeMaterialUpload(Material& material);
// The GPU side, or null while the material has none.
MaterialGpu* findMaterialGpu(const Material& material);
// A material of the given size over a colour image that the device renders into, which every draw
// of the material reads in the shader-read-only layout: a picture drawn by earlier passes of the
// frame that the GUI then shows like any other material. Any thread.
std::shared_ptr<Material> makeRenderTargetMaterial(const GraphicsContext& context, std::shared_ptr<Vk::Image> image,
    std::shared_ptr<Vk::ImageView> view, int32_t width, int32_t height);

} // namespace quarrytide
