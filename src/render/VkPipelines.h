#pragma once
// Descriptor pools, set layouts and sets, render passes, graphics and compute pipelines and
// shader modules, with the builders that hold the program's rendering defaults: one subpass per
// render pass, triangle lists, dynamic viewport and scissor, fixed blend recipes and depth rules.
// Builders collect settings through chained calls and create their object in build().
// Render-internal header.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/TestHold.h"
#include "render/VkCore.h"

namespace quarrytide::Vk {

class Buffer;
class BufferView;
class ImageView;
class Sampler;

class DescriptorPool {
public:
    class Builder {
    public:
        Builder& addDescriptorType(VkDescriptorType type, uint32_t count);
        std::shared_ptr<DescriptorPool> build(std::shared_ptr<Device> device, uint32_t maxSets) const;

    private:
        std::vector<VkDescriptorPoolSize> m_sizes;
    };

    // Every pool lets its sets be freed one by one.
    DescriptorPool(std::shared_ptr<Device> device, VkDescriptorType type, uint32_t count, uint32_t maxSets);
    DescriptorPool(std::shared_ptr<Device> device, const std::vector<VkDescriptorPoolSize>& sizes, uint32_t maxSets);
    ~DescriptorPool();
    DescriptorPool(const DescriptorPool&) = delete;
    DescriptorPool& operator=(const DescriptorPool&) = delete;

    VkDescriptorPool inner() const { return m_pool; }

private:
    std::shared_ptr<Device> m_device;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
};

class DescriptorSetLayout {
public:
    class Builder {
    public:
        Builder& addBinding(uint32_t binding, VkDescriptorType type, uint32_t count, uint32_t stages);
        std::shared_ptr<DescriptorSetLayout> build(std::shared_ptr<Device> device) const;

    private:
        std::vector<VkDescriptorSetLayoutBinding> m_bindings;
    };

    DescriptorSetLayout(std::shared_ptr<Device> device, const std::vector<VkDescriptorSetLayoutBinding>& bindings);
    ~DescriptorSetLayout();
    DescriptorSetLayout(const DescriptorSetLayout&) = delete;
    DescriptorSetLayout& operator=(const DescriptorSetLayout&) = delete;

    VkDescriptorSetLayout inner() const { return m_layout; }
    const std::vector<VkDescriptorSetLayoutBinding>& getBindings() const { return m_bindings; }

private:
    std::shared_ptr<Device> m_device;
    VkDescriptorSetLayout m_layout = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> m_bindings;
};

// A set keeps its pool alive and goes back to it when destroyed.
class DescriptorSet {
public:
    DescriptorSet(
        std::shared_ptr<Device> device, std::shared_ptr<DescriptorPool> pool, const DescriptorSetLayout& layout);
    ~DescriptorSet();
    DescriptorSet(const DescriptorSet&) = delete;
    DescriptorSet& operator=(const DescriptorSet&) = delete;

    // The image is read in the given layout (shader-read-only unless given).
    void setImageSampler(int binding, const ImageView& view, const Sampler& sampler,
        VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    void setUniformBuffer(int binding, const Buffer& buffer, uint64_t offset, uint64_t range);
    void setStorageBuffer(int binding, const Buffer& buffer, uint64_t offset, uint64_t range);
    // A storage image, read and written in the general layout.
    void setStorageImage(int binding, const ImageView& view);
    // The set keeps the view (and so its buffer) alive until it is destroyed or the binding is set
    // again.
    void setUniformTexelBuffer(int binding, std::shared_ptr<BufferView> view);
    // The same for a whole uniform buffer: the set keeps it alive.
    void setUniformBuffer(int binding, std::shared_ptr<Buffer> buffer);
    // The same for a whole storage buffer: whoever keeps the set for a frame keeps the buffer too.
    void setStorageBuffer(int binding, std::shared_ptr<Buffer> buffer);
    VkDescriptorSet inner() const { return m_set; }

private:
    // A write of one descriptor of the type at the binding, its payload still to be set.
    VkWriteDescriptorSet writeRecord(int binding, VkDescriptorType type) const;
    void writeBuffer(int binding, VkDescriptorType type, const Buffer& buffer, uint64_t offset, uint64_t range);

    std::shared_ptr<Device> m_device;
    std::shared_ptr<DescriptorPool> m_pool;
    VkDescriptorSet m_set = VK_NULL_HANDLE;
    std::map<int, std::shared_ptr<BufferView>> m_texelViews;
    std::map<int, std::shared_ptr<Buffer>> m_heldBuffers;
};

// The usage a buffer of the octree's or the palette's words needs besides its own: a texel
// buffer and, where the device reads buffers by address, one read so.
uint32_t wordBufferUsage(const Device& device);
// What a pool needs for `sets` sets of the octree's or the palette's layout that bindWordBuffer
// binds: a texel buffer and a uniform buffer each.
std::vector<VkDescriptorPoolSize> wordSetPoolSizes(uint32_t sets);
// Binds a buffer of 32-bit words (made with wordBufferUsage) to a set of the octree's or the
// palette's layout (see GraphicsContext): a texel view of the words at `binding` (0, or 2 for the
// octree's block leaf table) and, where the device reads buffers by address, a uniform buffer
// holding the buffer's address at the binding after it. The set keeps both alive.
void bindWordBuffer(
    DescriptorSet& set, const std::shared_ptr<Device>& device, std::shared_ptr<Buffer> buffer, int binding = 0);
// A new host-visible buffer of wordBufferUsage holding the given words.
std::shared_ptr<Buffer> makeHostWordBuffer(const std::shared_ptr<Device>& device, const void* words, uint64_t bytes);
// A set of its own pool of such a layout bound to a new host-visible buffer holding the given
// words: for palettes built by hand (an octree's set is VoxelTree::makeHostSet).
std::shared_ptr<DescriptorSet> makeHostWordSet(
    std::shared_ptr<Device> device, const DescriptorSetLayout& layout, const void* words, uint64_t bytes);

class RenderPass {
public:
    class Builder {
    public:
        Builder();
        Builder& addColorAttachment(VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
            VkImageLayout initial, VkImageLayout final);
        Builder& addDepthAttachment(VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
            VkImageLayout initial, VkImageLayout final);
        // Makes the pass's attachment writes, and its change to the final layouts, available to
        // the given later stages and accesses outside the pass (a copy that reads the image).
        Builder& addOutgoingDependency(uint32_t destinationStage, uint32_t destinationAccess);
        // Replaces the default dependency from outside the pass (colour output to colour output,
        // without memory access): passes that read or overwrite what earlier passes wrote widen it.
        Builder& setIncomingDependency(
            uint32_t sourceStage, uint32_t sourceAccess, uint32_t destinationStage, uint32_t destinationAccess);
        std::shared_ptr<RenderPass> build(std::shared_ptr<Device> device) const;

        const std::vector<VkAttachmentReference>& colorReferences() const { return m_colorReferences; }
        const std::optional<VkAttachmentReference>& depthReference() const { return m_depthReference; }
        const VkSubpassDependency& dependency() const { return m_dependency; }
        const std::optional<VkSubpassDependency>& outgoingDependency() const { return m_outgoing; }

    private:
        void addAttachment(VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initial,
            VkImageLayout final);

        std::vector<VkAttachmentDescription> m_attachments;
        std::vector<VkAttachmentReference> m_colorReferences;
        std::optional<VkAttachmentReference> m_depthReference;
        VkSubpassDependency m_dependency {};
        std::optional<VkSubpassDependency> m_outgoing;
    };

    RenderPass(std::shared_ptr<Device> device, const VkRenderPassCreateInfo& info);
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    VkRenderPass inner() const { return m_renderPass; }
    // The attachments it was made with, in order.
    const std::vector<VkAttachmentDescription>& getAttachments() const { return m_attachments; }

private:
    std::shared_ptr<Device> m_device;
    VkRenderPass m_renderPass = VK_NULL_HANDLE;
    std::vector<VkAttachmentDescription> m_attachments;
};

class ShaderModule {
public:
    // code points to SPIR-V words, size is their length in bytes.
    ShaderModule(std::shared_ptr<Device> device, const uint32_t* code, uint64_t size);
    ~ShaderModule();
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;

    VkShaderModule inner() const { return m_module; }

private:
    VkShaderModule m_module = VK_NULL_HANDLE;
    std::shared_ptr<Device> m_device;
};

// The embedded modules, made for one device and released before it: the graphics context keeps
// one set beside its device, from which every pipeline on that device takes its stages.
struct ShaderModules {
    explicit ShaderModules(const std::shared_ptr<Device>& device);

    std::unique_ptr<ShaderModule> vert_gui;
    std::unique_ptr<ShaderModule> frag_gui;
    std::unique_ptr<ShaderModule> vert_combine;
    std::unique_ptr<ShaderModule> frag_combine;
    std::unique_ptr<ShaderModule> vert_fxaa;
    std::unique_ptr<ShaderModule> frag_fxaa;
    std::unique_ptr<ShaderModule> vert_light;
    std::unique_ptr<ShaderModule> frag_light;
    std::unique_ptr<ShaderModule> vert_particles;
    std::unique_ptr<ShaderModule> frag_particles;
    std::unique_ptr<ShaderModule> vert_model;
    std::unique_ptr<ShaderModule> frag_model;
    std::unique_ptr<ShaderModule> vert_terrain;
    std::unique_ptr<ShaderModule> frag_terrain;
    std::unique_ptr<ShaderModule> comp_svoUpdate;
    std::unique_ptr<ShaderModule> frag_beam;
    std::unique_ptr<ShaderModule> frag_terrain_beams;
    // Null where the device does not read buffers by address.
    std::unique_ptr<ShaderModule> frag_terrain_addresses;
    std::unique_ptr<ShaderModule> frag_terrain_beams_addresses;
    std::unique_ptr<ShaderModule> frag_combine_words;
};

class Pipeline {
public:
    // While it says so, each graphics pipeline's creation waits before it asks the driver,
    // whatever else happens: it stands for a driver call that takes long (one pipeline on a
    // software driver on a busy host takes tens of seconds). A test looks at the program
    // meanwhile; the hold itself tells which threads it holds. No setting reaches it.
    static inline TestHold creationHold;

    class GraphicsBuilder {
    public:
        GraphicsBuilder& addShaderStage(VkShaderStageFlagBits stage, const ShaderModule& module);
        GraphicsBuilder& addDynamicState(VkDynamicState state);
        GraphicsBuilder& addPushConstantRange(uint32_t offset, uint32_t size, uint32_t stages);
        GraphicsBuilder& addDescriptorSetLayout(std::shared_ptr<DescriptorSetLayout> layout);
        // A fragment passes where `compare(its depth, the stored depth)` holds.
        GraphicsBuilder& enableDepthTest(VkCompareOp compare = VK_COMPARE_OP_LESS);
        GraphicsBuilder& enableDepthWrite();
        GraphicsBuilder& addAlphaBlendedAttachment();
        GraphicsBuilder& addAdditiveBlendedAttachment();
        GraphicsBuilder& addInvertBlendedAttachment();
        GraphicsBuilder& addNonBlendedAttachment();
        GraphicsBuilder& addVertexInputBinding(int binding, uint64_t stride, VkVertexInputRate rate);
        GraphicsBuilder& addVertexAttr(int binding, int location, VkFormat format, uint64_t offset);
        GraphicsBuilder& setFrontFace(VkFrontFace face);
        GraphicsBuilder& setCullMode(uint32_t mode);
        // Gives the 32-bit specialisation constant `id` of every stage the value; a stage whose
        // shader does not declare it ignores it.
        GraphicsBuilder& setSpecializationConstant(uint32_t id, uint32_t value);
        std::shared_ptr<Pipeline> build(std::shared_ptr<Device> device, std::shared_ptr<RenderPass> renderPass) const;

        // The depth-stencil state build() attaches; empty when neither flag is set.
        std::optional<VkPipelineDepthStencilStateCreateInfo> depthStencilState() const;
        const std::vector<VkPushConstantRange>& pushConstantRanges() const { return m_pushConstants; }
        const std::vector<VkPipelineColorBlendAttachmentState>& blendAttachments() const { return m_blends; }

    private:
        std::vector<VkPipelineShaderStageCreateInfo> m_stages;
        std::vector<VkDynamicState> m_dynamicStates;
        std::vector<VkPushConstantRange> m_pushConstants;
        std::vector<std::shared_ptr<DescriptorSetLayout>> m_setLayouts;
        std::vector<VkPipelineColorBlendAttachmentState> m_blends;
        std::vector<VkVertexInputBindingDescription> m_vertexBindings;
        std::vector<VkVertexInputAttributeDescription> m_vertexAttributes;
        std::vector<VkSpecializationMapEntry> m_specializationEntries;
        std::vector<uint32_t> m_specializationValues;
        bool m_depthTest = false;
        bool m_depthWrite = false;
        VkCompareOp m_depthCompare = VK_COMPARE_OP_LESS;
        VkFrontFace m_frontFace = VK_FRONT_FACE_CLOCKWISE;
        uint32_t m_cullMode = VK_CULL_MODE_BACK_BIT;
    };

    class ComputeBuilder {
    public:
        ComputeBuilder& addDescriptorSetLayout(std::shared_ptr<DescriptorSetLayout> layout);
        ComputeBuilder& addPushConstantRange(uint32_t offset, uint32_t size, uint32_t stages);
        std::shared_ptr<Pipeline> build(std::shared_ptr<Device> device, const ShaderModule& module) const;

    private:
        std::vector<std::shared_ptr<DescriptorSetLayout>> m_setLayouts;
        std::vector<VkPushConstantRange> m_pushConstants;
    };

    Pipeline(std::shared_ptr<Device> device, VkPipeline pipeline, VkPipelineLayout layout,
        std::shared_ptr<RenderPass> renderPass);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    VkPipeline inner() const { return m_pipeline; }
    VkPipelineLayout getInnerLayout() const { return m_layout; }

    // What a draw with the pipeline binds, as its builder gave it: the set layouts from set 0 up,
    // the push constant ranges, and whether the viewport and scissor are dynamic.
    struct Interface {
        std::vector<std::shared_ptr<DescriptorSetLayout>> setLayouts;
        std::vector<VkPushConstantRange> pushConstants;
        // The vertex buffer bindings' numbers.
        std::vector<uint32_t> vertexBindings;
        bool dynamicViewport = false;
        bool dynamicScissor = false;
    };
    const Interface& getInterface() const { return m_interface; }
    const std::shared_ptr<RenderPass>& getRenderPass() const { return m_renderPass; }

private:
    Interface m_interface;
    std::shared_ptr<Device> m_device;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    std::shared_ptr<RenderPass> m_renderPass;
};

} // namespace quarrytide::Vk
