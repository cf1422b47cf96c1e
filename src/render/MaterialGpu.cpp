/*
 * Gives a Material its textures, size uniform and descriptor set on the GPU. An upload fills
 * host-visible staging buffers at once but only records the copies, so the staging must live until
 * those commands have finished; finalizeMaterialUpload then drops it together with the CPU pixels.
 * A render target takes a shorter path: it wraps an existing image and needs no commands. Both
 * paths end in the same descriptor set builder and store the result in the material's gpuData,
 * where findMaterialGpu looks it up.
 */
#include "render/MaterialGpu.h"

#include <cstring>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"

namespace quarrytide {

namespace {
// Coherent memory makes the plain memcpy calls below visible to the device without an explicit
// flush.
constexpr uint32_t uploadMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Textures take bindings 0 to 4 and the metadata binding 5, so these two constants must change
// together and agree with the context's material layout.
constexpr int maxTextures = 5;
constexpr int metadataBinding = 5;

MaterialGpu::Texture recordTexture(const std::shared_ptr<Vk::Device>& device, Vk::CommandBuffer& commandBuffer,
    const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height)
{
    MaterialGpu::Texture texture;
    // Widening first keeps the product out of 32 bits: 40000 x 40000 x 4 is 6.4 billion. The pixel
    // vector must hold at least this many bytes, as the copy does not check.
    const uint64_t byteCount = uint64_t { width } * height * 4;
    texture.staging = std::make_shared<Vk::Buffer>(device, byteCount, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, uploadMemory);
    std::memcpy(texture.staging->hostdata(), pixels.data(), byteCount);
    // The sRGB format makes sampling return linear colour values.
    texture.image = std::make_shared<Vk::Image>(device, VK_IMAGE_TYPE_2D, width, height, VK_FORMAT_R8G8B8A8_SRGB,
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    texture.view
        = std::make_shared<Vk::ImageView>(device, texture.image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT);
    // Starting from the undefined layout discards the old contents, which is fine because the copy
    // fills the whole image.
    commandBuffer.transitionImageLayout(
        *texture.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commandBuffer.copyBufferToImage(*texture.staging, *texture.image, width, height, 0);
    commandBuffer.transitionImageLayout(
        *texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return texture;
}

void recordMetadata(const std::shared_ptr<Vk::Device>& device, Vk::CommandBuffer& commandBuffer,
    const Material& material, MaterialGpu& gpu)
{
    // Two 32-bit integers make the 8 bytes that buildDescriptorSet binds.
    const int32_t size[2] = { material.width(), material.height() };
    gpu.metadataStaging
        = std::make_shared<Vk::Buffer>(device, sizeof(size), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, uploadMemory);
    std::memcpy(gpu.metadataStaging->hostdata(), size, sizeof(size));
    gpu.metadata = std::make_shared<Vk::Buffer>(device, sizeof(size),
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    commandBuffer.transitionBufferToTransferDst(*gpu.metadata);
    commandBuffer.copyBuffer(*gpu.metadataStaging, 0, *gpu.metadata, 0, sizeof(size));
    commandBuffer.transitionBufferToShaderRead(*gpu.metadata);
}

void buildDescriptorSet(const GraphicsContext& context, MaterialGpu& gpu)
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    // The pool has room for exactly one set, so each material owns its own pool.
    gpu.pool = Vk::DescriptorPool::Builder()
                   .addDescriptorType(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, maxTextures)
                   .addDescriptorType(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1)
                   .build(device, 1);
    gpu.set = std::make_shared<Vk::DescriptorSet>(device, gpu.pool, *context.materialLayout());
    // Bindings without a component of their own show the first one: Mesa's software driver reads
    // every binding of a bound set, and an unwritten one crashes it.
    for (size_t binding = 0; binding < maxTextures; ++binding) {
        // With two textures, bindings 0 and 1 show their own and 2 to 4 repeat texture 0. At least
        // one texture must therefore exist.
        const size_t source = binding < gpu.textures.size() ? binding : 0;
        gpu.set->setImageSampler(static_cast<int>(binding), *gpu.textures[source].view, context.samplers().pixelated());
    }
    gpu.set->setUniformBuffer(metadataBinding, *gpu.metadata, 0, 8);
}
} // namespace

bool MaterialGpu::holdsStaging() const
{
    if (metadataStaging)
        return true;
    for (const Texture& texture : textures)
        if (texture.staging)
            return true;
    return false;
}

void MaterialGpu::finalize()
{
    // Images, views, the metadata buffer and the descriptor set stay, so the material can still be
    // drawn.
    for (Texture& texture : textures)
        texture.staging.reset();
    metadataStaging.reset();
}

MaterialGpu& recordMaterialUpload(const GraphicsContext& context, Vk::CommandBuffer& commandBuffer, Material& material)
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    const auto& components = material.getComponents();
    // More components than texture bindings could not all be shown, and an empty list would leave
    // the descriptor set without a texture to fall back on.
    if (material.width() <= 0 || material.height() <= 0 || components.empty()
        || components.size() > static_cast<size_t>(maxTextures))
        crash(formatString("Sanity check failed: uploading a material of $+ x $+ pixels with $+ components",
            material.width(), material.height(), components.size()));
    auto gpu = std::make_shared<MaterialGpu>();
    for (const Material::Component& component : components) {
        if (component.width <= 0 || component.height <= 0)
            crash(formatString(
                "Sanity check failed: a material component of $+ x $+ pixels", component.width, component.height));
        gpu->textures.push_back(recordTexture(device, commandBuffer, component.staging,
            static_cast<uint32_t>(component.width), static_cast<uint32_t>(component.height)));
    }
    recordMetadata(device, commandBuffer, material, *gpu);
    buildDescriptorSet(context, *gpu);
    // Replacing the handle drops the material's hold on its former GPU side, so anything still
    // drawing with that one needs its own reference. The returned reference is valid only while
    // the material keeps this handle.
    material.gpuData = gpu;
    return *gpu;
}

void finalizeMaterialUpload(Material& material)
{
    // A material without a GPU side skips this step but still loses its CPU pixels.
    if (MaterialGpu* gpu = findMaterialGpu(material))
        gpu->finalize();
    material.releaseStagingPixels();
}

// The cast is unchecked, so gpuData may hold only a MaterialGpu or null.
MaterialGpu* findMaterialGpu(const Material& material) { return static_cast<MaterialGpu*>(material.gpuData.get()); }

std::shared_ptr<Material> makeRenderTargetMaterial(const GraphicsContext& context, std::shared_ptr<Vk::Image> image,
    std::shared_ptr<Vk::ImageView> view, int32_t width, int32_t height)
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    const int32_t size[2] = { width, height };
    auto material = std::make_shared<Material>();
    material->setSize(width, height);
    auto gpu = std::make_shared<MaterialGpu>();
    // The staging pointer is null, so holdsStaging is false from the start and no finalize is
    // needed.
    gpu->textures.push_back({ nullptr, std::move(image), std::move(view) });
    // Nothing is uploaded: the size is written straight into host-visible memory.
    gpu->metadata
        = std::make_shared<Vk::Buffer>(device, sizeof(size), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, uploadMemory);
    std::memcpy(gpu->metadata->hostdata(), size, sizeof(size));
    // The metadata buffer and the texture must be in place by now, since the set refers to both.
    buildDescriptorSet(context, *gpu);
    material->gpuData = std::move(gpu);
    return material;
}

} // namespace quarrytide
