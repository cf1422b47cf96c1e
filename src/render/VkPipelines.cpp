/*
 * Turns chained builder calls into Vulkan descriptor pools, set layouts, render passes and
 * pipelines, and fills descriptor sets. Builders only gather plain records; the Vulkan object is
 * made in build() or in a constructor, and a failed creation goes to crash(). The objects made
 * here hold their device, and a descriptor set also holds its pool, so handles are destroyed while
 * their parents still exist. Word buffers take a path of their own: a host-visible buffer is
 * wrapped in a texel view, bound to a set and, where the device has buffer addresses, also
 * described by a small uniform record at the next binding. Shader modules must live until the
 * builds that use them are done, since a builder stores only their handles.
 */
#include "render/VkPipelines.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/Log.h"
#include "render/EmbeddedShaders.h"
#include "render/PipelineCache.h"
#include "render/VkObjects.h"
#include "render/VkRecord.h"

namespace quarrytide::Vk {

// The count is the total of this type over the whole pool, not per set: 4 sets with 2 samplers
// each need 8.
DescriptorPool::Builder& DescriptorPool::Builder::addDescriptorType(VkDescriptorType type, uint32_t count)
{
    m_sizes.push_back({ type, count });
    return *this;
}

// The builder is left unchanged, so it can build several pools with the same sizes.
std::shared_ptr<DescriptorPool> DescriptorPool::Builder::build(std::shared_ptr<Device> device, uint32_t maxSets) const
{
    return std::make_shared<DescriptorPool>(std::move(device), m_sizes, maxSets);
}

// Shorthand for a pool with a single descriptor type; it forwards to the general constructor.
DescriptorPool::DescriptorPool(std::shared_ptr<Device> device, VkDescriptorType type, uint32_t count, uint32_t maxSets)
    : DescriptorPool(std::move(device), std::vector<VkDescriptorPoolSize> { { type, count } }, maxSets)
{
}

DescriptorPool::DescriptorPool(
    std::shared_ptr<Device> device, const std::vector<VkDescriptorPoolSize>& sizes, uint32_t maxSets)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // DescriptorSet frees its set individually in its destructor, which Vulkan allows only on
    // pools made with this flag.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = maxSets;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    if (vkCreateDescriptorPool(m_device->inner(), &info, nullptr, &m_pool) != VK_SUCCESS)
        crash("Failed to create descriptor pool!");
}

DescriptorPool::~DescriptorPool() { vkDestroyDescriptorPool(m_device->inner(), m_pool, nullptr); }

// The null in the record means no immutable samplers, so samplers are supplied later through
// DescriptorSet::setImageSampler. The stages are the shader stages that may read the binding.
DescriptorSetLayout::Builder& DescriptorSetLayout::Builder::addBinding(
    uint32_t binding, VkDescriptorType type, uint32_t count, uint32_t stages)
{
    m_bindings.push_back({ binding, type, count, stages, nullptr });
    return *this;
}

std::shared_ptr<DescriptorSetLayout> DescriptorSetLayout::Builder::build(std::shared_ptr<Device> device) const
{
    return std::make_shared<DescriptorSetLayout>(std::move(device), m_bindings);
}

// The bindings are copied into the object as well, so they stay readable after the builder is
// gone.
DescriptorSetLayout::DescriptorSetLayout(
    std::shared_ptr<Device> device, const std::vector<VkDescriptorSetLayoutBinding>& bindings)
    : m_device(std::move(device))
    , m_bindings(bindings)
{
    auto info = makeRecord<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (vkCreateDescriptorSetLayout(m_device->inner(), &info, nullptr, &m_layout) != VK_SUCCESS)
        crash("Failed to create descriptor set layout!");
}

DescriptorSetLayout::~DescriptorSetLayout() { vkDestroyDescriptorSetLayout(m_device->inner(), m_layout, nullptr); }

// Allocates exactly one set. The pool is shared and kept, because the set must go back to it; the
// layout is only read during the call and is not kept. An exhausted pool ends in crash(), so
// maxSets and the type counts must cover all the sets alive at once.
DescriptorSet::DescriptorSet(
    std::shared_ptr<Device> device, std::shared_ptr<DescriptorPool> pool, const DescriptorSetLayout& layout)
    : m_device(std::move(device))
    , m_pool(std::move(pool))
{
    const VkDescriptorSetLayout handle = layout.inner();
    auto info = makeRecord<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorPool = m_pool->inner();
    info.descriptorSetCount = 1;
    info.pSetLayouts = &handle;
    if (vkAllocateDescriptorSets(m_device->inner(), &info, &m_set) != VK_SUCCESS)
        crash("Failed to allocate descriptor set!");
}

// The destructor body runs before the members are released, so the pool is still alive here even
// if this set is its last owner. The device must have finished any work that uses the set.
DescriptorSet::~DescriptorSet() { vkFreeDescriptorSets(m_device->inner(), m_pool->inner(), 1, &m_set); }

// The view and the sampler are not kept: the caller must keep both alive while the set is in use.
// The layout is the one the image will be in when the shader reads it, not a transition to
// perform.
void DescriptorSet::setImageSampler(int binding, const ImageView& view, const Sampler& sampler, VkImageLayout layout)
{
    const VkDescriptorImageInfo image { sampler.inner(), view.inner(), layout };
    auto write = writeRecord(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(m_device->inner(), 1, &write, 0, nullptr);
}

void DescriptorSet::setStorageImage(int binding, const ImageView& view)
{
    // Storage images have no sampler, and shaders load from and store to them in the general
    // layout, so the image must have been moved to it before use.
    const VkDescriptorImageInfo image { VK_NULL_HANDLE, view.inner(), VK_IMAGE_LAYOUT_GENERAL };
    auto write = writeRecord(binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(m_device->inner(), 1, &write, 0, nullptr);
}

// This form takes the buffer by reference and does not hold it, so its lifetime is the caller's
// concern. The offset must meet the device's alignment for uniform buffers. The overload with a
// shared pointer binds the whole buffer and holds it.
void DescriptorSet::setUniformBuffer(int binding, const Buffer& buffer, uint64_t offset, uint64_t range)
{
    writeBuffer(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, buffer, offset, range);
}

void DescriptorSet::setStorageBuffer(int binding, const Buffer& buffer, uint64_t offset, uint64_t range)
{
    writeBuffer(binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, buffer, offset, range);
}

void DescriptorSet::setUniformTexelBuffer(int binding, std::shared_ptr<BufferView> view)
{
    const VkBufferView inner = view->inner();
    auto write = writeRecord(binding, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
    write.pTexelBufferView = &inner;
    vkUpdateDescriptorSets(m_device->inner(), 1, &write, 0, nullptr);
    // Held per binding, so the view and the buffer it keeps live as long as the set refers to
    // them. The old view of a rebound binding is dropped only now, after the set has stopped
    // pointing at it. The handle was read earlier because the pointer is moved away here.
    m_texelViews[binding] = std::move(view);
}

void DescriptorSet::setUniformBuffer(int binding, std::shared_ptr<Buffer> buffer)
{
    writeBuffer(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, *buffer, 0, buffer->getSize());
    // Stored after the write, so a buffer replaced at this binding is released only once the set
    // no longer names it. Uniform and storage buffers share this table, keyed by binding number
    // alone.
    m_heldBuffers[binding] = std::move(buffer);
}

void DescriptorSet::setStorageBuffer(int binding, std::shared_ptr<Buffer> buffer)
{
    // VK_WHOLE_SIZE runs from the offset, here 0, to the end of the buffer.
    writeBuffer(binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, *buffer, 0, VK_WHOLE_SIZE);
    m_heldBuffers[binding] = std::move(buffer);
}

// Usage flags a buffer needs before bindWordBuffer can take it: texel reads on any device, and the
// address flag only where the device supports it, since asking for an address requires that flag
// on the buffer.
uint32_t wordBufferUsage(const Device& device)
{
    return VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT
        | (device.hasBufferAddresses() ? uint32_t(VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT_KHR) : 0u);
}

// Sizes for sets that each hold one word buffer: 3 sets give 3 texel buffer and 3 uniform buffer
// descriptors. The uniform ones are reserved even on a device without buffer addresses, where
// bindWordBuffer leaves them unused.
std::vector<VkDescriptorPoolSize> wordSetPoolSizes(uint32_t sets)
{
    return { { VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, sets }, { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets } };
}

// Binds the buffer as a texel view at the given binding and, on a device with buffer addresses, a
// record with its address at binding + 1. The set's layout must therefore have a uniform buffer at
// binding + 1 on such devices. The buffer must have been made with wordBufferUsage. The set ends
// up owning the view, which owns the buffer, so the caller may drop its own pointer.
void bindWordBuffer(
    DescriptorSet& set, const std::shared_ptr<Device>& device, std::shared_ptr<Buffer> buffer, int binding)
{
    // The pointer is copied, not moved, because the address is still taken from the buffer below.
    auto view = std::make_shared<BufferView>(device, buffer);
    if (device->hasBufferAddresses()) {
        // The address and, after it, how many words may be read: the view's count, so that a
        // reference past the end reads as 0 by address as it does through the view, and a
        // malformed tree shows air instead of reading memory that is not the buffer's.
        const uint64_t address = device->bufferAddress(buffer->inner());
        // The count is stored in 32 bits, so a larger one is clamped instead of wrapping round to
        // a small number. A 4096-byte buffer, if the view covers it whole, gives 1024.
        const uint32_t words = uint32_t(std::min<uint64_t>(view->getTexelCount(), UINT32_MAX));
        // The record is 16 bytes: the address in bytes 0 to 7, the word count in bytes 8 to 11 and
        // zeros in the last four. The shaders' declaration of this block has to match. The memory
        // is coherent, so the writes need no flush.
        auto record = std::make_shared<Buffer>(device, 16, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        auto* bytes = static_cast<unsigned char*>(record->hostdata());
        std::memset(bytes, 0, 16);
        std::memcpy(bytes, &address, sizeof(address));
        std::memcpy(bytes + sizeof(address), &words, sizeof(words));
        set.setUniformBuffer(binding + 1, std::move(record));
    }
    // Done last because the view is moved into the set, while the count above still needs it.
    set.setUniformTexelBuffer(binding, std::move(view));
}

// Copies the words into a new buffer, so the source may be freed on return. Coherent memory makes
// the copy visible to work submitted later without a flush. The byte count must be above zero, as
// Vulkan has no empty buffers.
std::shared_ptr<Buffer> makeHostWordBuffer(const std::shared_ptr<Device>& device, const void* words, uint64_t bytes)
{
    auto buffer = std::make_shared<Buffer>(device, bytes, wordBufferUsage(*device),
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    std::memcpy(buffer->hostdata(), words, bytes);
    return buffer;
}

// Makes a set with a private pool of exactly one set. The set is the pool's only owner after the
// move, so dropping the returned pointer releases the set, its pool, the view and the buffer
// together. The layout must fit what bindWordBuffer writes.
std::shared_ptr<DescriptorSet> makeHostWordSet(
    std::shared_ptr<Device> device, const DescriptorSetLayout& layout, const void* words, uint64_t bytes)
{
    auto pool = std::make_shared<DescriptorPool>(device, wordSetPoolSizes(1), 1);
    auto set = std::make_shared<DescriptorSet>(device, std::move(pool), layout);
    bindWordBuffer(*set, device, makeHostWordBuffer(device, words, bytes));
    return set;
}

// Common part of the set updates: one descriptor at one binding. The caller adds the pointer that
// suits the type, and what it points to need only live until vkUpdateDescriptorSets returns. The
// set must not be in use by pending work when it is updated.
VkWriteDescriptorSet DescriptorSet::writeRecord(int binding, VkDescriptorType type) const
{
    auto write = makeRecord<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = m_set;
    write.dstBinding = static_cast<uint32_t>(binding);
    write.descriptorCount = 1;
    write.descriptorType = type;
    return write;
}

// Shared by the uniform and storage setters. It keeps no reference to the buffer; the overloads
// that take a shared pointer store it themselves.
void DescriptorSet::writeBuffer(
    int binding, VkDescriptorType type, const Buffer& buffer, uint64_t offset, uint64_t range)
{
    const VkDescriptorBufferInfo info { buffer.inner(), offset, range };
    auto write = writeRecord(binding, type);
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(m_device->inner(), 1, &write, 0, nullptr);
}

// Starts with the incoming dependency for a colour-only pass: its colour output waits for colour
// output of earlier work. The source access is 0, so this only orders the stages and makes no
// earlier writes available. addDepthAttachment and setIncomingDependency overwrite these masks.
RenderPass::Builder::Builder()
{
    m_dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    m_dependency.dstSubpass = 0;
    m_dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    m_dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    m_dependency.srcAccessMask = 0;
    m_dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
}

// Appends one single-sampled attachment. The order of calls fixes the attachment indices, so a
// framebuffer must list its views in the same order. Stencil contents are neither loaded nor kept.
void RenderPass::Builder::addAttachment(
    VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initial, VkImageLayout final)
{
    VkAttachmentDescription attachment {};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = load;
    attachment.storeOp = store;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = initial;
    attachment.finalLayout = final;
    m_attachments.push_back(attachment);
}

RenderPass::Builder& RenderPass::Builder::addColorAttachment(
    VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initial, VkImageLayout final)
{
    addAttachment(format, load, store, initial, final);
    // The index is that of the attachment just appended. With colour, depth, colour added in this
    // order, the colour references are 0 and 2, and shader output location 1 goes to attachment 2.
    m_colorReferences.push_back(
        { static_cast<uint32_t>(m_attachments.size() - 1), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL });
    return *this;
}

RenderPass::Builder& RenderPass::Builder::addDepthAttachment(
    VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initial, VkImageLayout final)
{
    addAttachment(format, load, store, initial, final);
    // One subpass has at most one depth attachment, so a second call would replace this reference
    // while the first attachment stayed in the list.
    m_depthReference = VkAttachmentReference { static_cast<uint32_t>(m_attachments.size() - 1),
        VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL };
    // Depth is loaded or cleared in the early tests and stored in the late ones, so both stages
    // join the colour stage. Earlier depth writes are made available before this pass touches
    // depth. This replaces the whole incoming dependency, so setIncomingDependency has to be
    // called after this method, not before it.
    const uint32_t stages = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
        | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    m_dependency.srcStageMask = stages;
    m_dependency.dstStageMask = stages;
    m_dependency.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    m_dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    return *this;
}

// Makes what the pass wrote available to later work at the given stage and access, for example
// sampling in a fragment shader. The depth stages are included only if a depth attachment was
// already added, so call this after addDepthAttachment. Only one outgoing dependency is kept; a
// second call replaces it.
RenderPass::Builder& RenderPass::Builder::addOutgoingDependency(uint32_t destinationStage, uint32_t destinationAccess)
{
    VkSubpassDependency outgoing {};
    outgoing.srcSubpass = 0;
    outgoing.dstSubpass = VK_SUBPASS_EXTERNAL;
    outgoing.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    outgoing.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    if (m_depthReference) {
        outgoing.srcStageMask |= VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        outgoing.srcAccessMask |= VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    }
    outgoing.dstStageMask = destinationStage;
    outgoing.dstAccessMask = destinationAccess;
    m_outgoing = outgoing;
    return *this;
}

// Replaces the masks of the incoming dependency entirely; nothing from the defaults or from
// addDepthAttachment is merged in.
RenderPass::Builder& RenderPass::Builder::setIncomingDependency(
    uint32_t sourceStage, uint32_t sourceAccess, uint32_t destinationStage, uint32_t destinationAccess)
{
    m_dependency.srcStageMask = sourceStage;
    m_dependency.srcAccessMask = sourceAccess;
    m_dependency.dstStageMask = destinationStage;
    m_dependency.dstAccessMask = destinationAccess;
    return *this;
}

// Builds a pass with one graphics subpass. The create info points into this builder and into
// locals, which is fine because the RenderPass constructor uses it before this method returns.
std::shared_ptr<RenderPass> RenderPass::Builder::build(std::shared_ptr<Device> device) const
{
    VkSubpassDescription subpass {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<uint32_t>(m_colorReferences.size());
    subpass.pColorAttachments = m_colorReferences.data();
    subpass.pDepthStencilAttachment = m_depthReference ? &*m_depthReference : nullptr;
    auto info = makeRecord<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = static_cast<uint32_t>(m_attachments.size());
    info.pAttachments = m_attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    // The incoming dependency is always present and the outgoing one is added only when set, so
    // the count is 1 or 2.
    const std::vector<VkSubpassDependency> dependencies = m_outgoing
        ? std::vector<VkSubpassDependency> { m_dependency, *m_outgoing }
        : std::vector<VkSubpassDependency> { m_dependency };
    info.dependencyCount = static_cast<uint32_t>(dependencies.size());
    info.pDependencies = dependencies.data();
    return std::make_shared<RenderPass>(std::move(device), info);
}

// Copies the attachment descriptions out of the info, whose pointers are not valid after the
// builder's build() returns.
RenderPass::RenderPass(std::shared_ptr<Device> device, const VkRenderPassCreateInfo& info)
    : m_device(std::move(device))
    , m_attachments(info.pAttachments, info.pAttachments + info.attachmentCount)
{
    if (vkCreateRenderPass(m_device->inner(), &info, nullptr, &m_renderPass) != VK_SUCCESS)
        crash("Failed to create a render pass!");
}

RenderPass::~RenderPass() { vkDestroyRenderPass(m_device->inner(), m_renderPass, nullptr); }

// The size is in bytes, not words, and must be a multiple of 4. Vulkan does not need the code
// after the call.
ShaderModule::ShaderModule(std::shared_ptr<Device> device, const uint32_t* code, uint64_t size)
    : m_device(std::move(device))
{
    auto info = makeRecord<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = size;
    info.pCode = code;
    if (vkCreateShaderModule(m_device->inner(), &info, nullptr, &m_module) != VK_SUCCESS)
        crash("Failed to create shader module!");
}

ShaderModule::~ShaderModule() { vkDestroyShaderModule(m_device->inner(), m_module, nullptr); }

namespace {
// Compares the array's address, not its contents, so it recognises only the embedded arrays
// themselves. A new shader that reads buffers by address must be added here, or it would be
// created on devices without the feature.
bool isAddressModule(const uint32_t* words)
{
    return words == spirv_frag_terrain_addresses || words == spirv_frag_terrain_beams_addresses;
}
} // namespace

ShaderModules::ShaderModules(const std::shared_ptr<Device>& device)
{
    // The modules that read buffers by address need the feature: a device without it gets none.
    const bool addresses = device->hasBufferAddresses();
// Expands once per embedded shader, giving the member of the same name its module. A skipped
// shader leaves its member without a module, so code that uses the address variants must check for
// the feature first.
#define QUARRYTIDE_CREATE_SHADER(name)                                                                                 \
    if (addresses || !isAddressModule(spirv_##name))                                                                   \
        name = std::make_unique<ShaderModule>(device, spirv_##name, spirv_size_##name);
    QUARRYTIDE_EMBEDDED_SHADERS(QUARRYTIDE_CREATE_SHADER)
#undef QUARRYTIDE_CREATE_SHADER
}

namespace {
// The position in setLayouts becomes the set number in the shaders: the first layout is set 0, the
// second set 1. The caller owns the returned handle; both builders pass it to a Pipeline, which
// destroys it.
VkPipelineLayout createPipelineLayout(const Device& device,
    const std::vector<std::shared_ptr<DescriptorSetLayout>>& setLayouts,
    const std::vector<VkPushConstantRange>& pushConstants)
{
    std::vector<VkDescriptorSetLayout> handles;
    for (const auto& layout : setLayouts)
        handles.push_back(layout->inner());
    auto info = makeRecord<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = static_cast<uint32_t>(handles.size());
    info.pSetLayouts = handles.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(pushConstants.size());
    info.pPushConstantRanges = pushConstants.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device.inner(), &info, nullptr, &layout) != VK_SUCCESS)
        crash("Failed to create pipeline layout!");
    return layout;
}

// Factors for colour and alpha are separate and both results are summed. With blending disabled
// Vulkan ignores the factors and writes the source unchanged; all four channels are written either
// way.
VkPipelineColorBlendAttachmentState blendState(bool enabled, VkBlendFactor sourceColour,
    VkBlendFactor destinationColour, VkBlendFactor sourceAlpha, VkBlendFactor destinationAlpha)
{
    VkPipelineColorBlendAttachmentState state {};
    state.blendEnable = enabled;
    state.srcColorBlendFactor = sourceColour;
    state.dstColorBlendFactor = destinationColour;
    state.colorBlendOp = VK_BLEND_OP_ADD;
    state.srcAlphaBlendFactor = sourceAlpha;
    state.dstAlphaBlendFactor = destinationAlpha;
    state.alphaBlendOp = VK_BLEND_OP_ADD;
    state.colorWriteMask
        = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    return state;
}
} // namespace

// Keeps only the module's handle, so the module must outlive build(). The entry point is always
// main.
Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addShaderStage(
    VkShaderStageFlagBits stage, const ShaderModule& module)
{
    auto info = makeRecord<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage = stage;
    info.module = module.inner();
    info.pName = "main";
    m_stages.push_back(info);
    return *this;
}

// Entries and values are parallel arrays. Setting ids 3 and 7 places them at byte offsets 0 and 4;
// setting 3 again overwrites the value at offset 0, so an id never appears twice. Values are 32
// bits wide, so constants of another size do not fit this scheme.
Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::setSpecializationConstant(uint32_t id, uint32_t value)
{
    for (size_t i = 0; i < m_specializationEntries.size(); ++i)
        if (m_specializationEntries[i].constantID == id) {
            m_specializationValues[i] = value;
            return *this;
        }
    const auto offset = static_cast<uint32_t>(m_specializationValues.size() * sizeof(uint32_t));
    m_specializationEntries.push_back({ id, offset, sizeof(uint32_t) });
    m_specializationValues.push_back(value);
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addDynamicState(VkDynamicState state)
{
    m_dynamicStates.push_back(state);
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addPushConstantRange(
    uint32_t offset, uint32_t size, uint32_t stages)
{
    m_pushConstants.push_back({ stages, offset, size });
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addDescriptorSetLayout(
    std::shared_ptr<DescriptorSetLayout> layout)
{
    m_setLayouts.push_back(std::move(layout));
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::enableDepthTest(VkCompareOp compare)
{
    m_depthTest = true;
    m_depthCompare = compare;
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::enableDepthWrite()
{
    m_depthWrite = true;
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addAlphaBlendedAttachment()
{
    m_blends.push_back(blendState(true, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO));
    return *this;
}

// Sums source and target without weighting by alpha, so a shader that wants fading must scale its
// own colour. On normalised formats the sum is clamped: 0.75 + 0.5 is stored as 1.
Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addAdditiveBlendedAttachment()
{
    m_blends.push_back(
        blendState(true, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE));
    return *this;
}

// The target is scaled by one minus the source colour and the source adds nothing itself: source
// 0.25 over 0.8 gives 0.6. A black source leaves the target's colour as it was, a white one turns
// it black.
Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addInvertBlendedAttachment()
{
    m_blends.push_back(blendState(true, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ZERO,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA));
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addNonBlendedAttachment()
{
    m_blends.push_back(
        blendState(false, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO));
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addVertexInputBinding(
    int binding, uint64_t stride, VkVertexInputRate rate)
{
    m_vertexBindings.push_back({ static_cast<uint32_t>(binding), static_cast<uint32_t>(stride), rate });
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::addVertexAttr(
    int binding, int location, VkFormat format, uint64_t offset)
{
    m_vertexAttributes.push_back(
        { static_cast<uint32_t>(location), static_cast<uint32_t>(binding), format, static_cast<uint32_t>(offset) });
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::setFrontFace(VkFrontFace face)
{
    m_frontFace = face;
    return *this;
}

Pipeline::GraphicsBuilder& Pipeline::GraphicsBuilder::setCullMode(uint32_t mode)
{
    m_cullMode = mode;
    return *this;
}

// Returns nothing when neither depth test nor depth write was asked for; build() then passes a
// null pointer for the state.
std::optional<VkPipelineDepthStencilStateCreateInfo> Pipeline::GraphicsBuilder::depthStencilState() const
{
    if (!m_depthTest && !m_depthWrite)
        return std::nullopt;
    auto state
        = makeRecord<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    // Vulkan writes depth only where the test is on, so a write-only pipeline tests with ALWAYS.
    state.depthTestEnable = VK_TRUE;
    // A pipeline that only tests leaves the stored depth untouched.
    state.depthWriteEnable = m_depthWrite ? VK_TRUE : VK_FALSE;
    state.depthCompareOp = m_depthTest ? m_depthCompare : VK_COMPARE_OP_ALWAYS;
    return state;
}

// Assembles the fixed-function state from the gathered records and creates the pipeline for
// subpass 0 of the render pass. The state structs are locals linked by pointer, so they must all
// stay in scope until vkCreateGraphicsPipelines returns.
std::shared_ptr<Pipeline> Pipeline::GraphicsBuilder::build(
    std::shared_ptr<Device> device, std::shared_ptr<RenderPass> renderPass) const
{
    const VkPipelineLayout layout = createPipelineLayout(*device, m_setLayouts, m_pushConstants);

    auto vertexInput
        = makeRecord<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(m_vertexBindings.size());
    vertexInput.pVertexBindingDescriptions = m_vertexBindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(m_vertexAttributes.size());
    vertexInput.pVertexAttributeDescriptions = m_vertexAttributes.data();
    auto inputAssembly = makeRecord<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    auto viewport
        = makeRecord<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are given, not the rectangles, so viewport and scissor have to be added as
    // dynamic states and set while recording commands.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto rasterization = makeRecord<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = m_cullMode;
    rasterization.frontFace = m_frontFace;
    rasterization.lineWidth = 1.0f;
    auto multisample
        = makeRecord<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    multisample.minSampleShading = 1.0f;
    auto blend
        = makeRecord<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.logicOp = VK_LOGIC_OP_COPY;
    blend.attachmentCount = static_cast<uint32_t>(m_blends.size());
    blend.pAttachments = m_blends.data();
    auto dynamic = makeRecord<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = static_cast<uint32_t>(m_dynamicStates.size());
    dynamic.pDynamicStates = m_dynamicStates.data();
    const std::optional<VkPipelineDepthStencilStateCreateInfo> depth = depthStencilState();

    auto info = makeRecord<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    VkSpecializationInfo specialization {};
    specialization.mapEntryCount = static_cast<uint32_t>(m_specializationEntries.size());
    specialization.pMapEntries = m_specializationEntries.data();
    specialization.dataSize = m_specializationValues.size() * sizeof(uint32_t);
    specialization.pData = m_specializationValues.data();
    // The stages are copied because build() is const and the specialization pointer refers to a
    // local. Every stage gets the same constants; Vulkan ignores the ids a module does not
    // declare.
    std::vector<VkPipelineShaderStageCreateInfo> stages = m_stages;
    if (!m_specializationEntries.empty())
        for (VkPipelineShaderStageCreateInfo& stage : stages)
            stage.pSpecializationInfo = &specialization;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = depth ? &*depth : nullptr;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = renderPass->inner();
    info.subpass = 0;
    info.basePipelineIndex = -1;
    // Blocks this thread for as long as creationHold is set and returns true, asking again every 5
    // milliseconds. A hold that never lets go would stall the build forever.
    while (creationHold && creationHold())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device->inner(), PipelineCache::of(*device), 1, &info, nullptr, &pipeline)
        != VK_SUCCESS)
        crash("Failed to create graphics pipeline!");
    // The new Pipeline takes over the pipeline and layout handles and keeps the render pass alive.
    // The device and render pass pointers are moved only here, after their last use.
    auto made = std::make_shared<Pipeline>(std::move(device), pipeline, layout, std::move(renderPass));
    // Records what the pipeline was built with, so that its layouts, push constants, vertex
    // bindings and dynamic states can be looked up later; Vulkan offers no way to query them from
    // the handle.
    made->m_interface.setLayouts = m_setLayouts;
    made->m_interface.pushConstants = m_pushConstants;
    for (const VkVertexInputBindingDescription& binding : m_vertexBindings)
        made->m_interface.vertexBindings.push_back(binding.binding);
    for (const VkDynamicState state : m_dynamicStates) {
        // Each flag is or-ed over the whole list, so the order of the dynamic states does not
        // matter and other states leave both flags alone.
        made->m_interface.dynamicViewport |= state == VK_DYNAMIC_STATE_VIEWPORT;
        made->m_interface.dynamicScissor |= state == VK_DYNAMIC_STATE_SCISSOR;
    }
    return made;
}

Pipeline::ComputeBuilder& Pipeline::ComputeBuilder::addDescriptorSetLayout(std::shared_ptr<DescriptorSetLayout> layout)
{
    m_setLayouts.push_back(std::move(layout));
    return *this;
}

Pipeline::ComputeBuilder& Pipeline::ComputeBuilder::addPushConstantRange(
    uint32_t offset, uint32_t size, uint32_t stages)
{
    m_pushConstants.push_back({ stages, offset, size });
    return *this;
}

// Unlike the graphics build, this takes its one shader directly and needs no render pass. The
// module must be valid during the call but may be destroyed afterwards.
std::shared_ptr<Pipeline> Pipeline::ComputeBuilder::build(
    std::shared_ptr<Device> device, const ShaderModule& module) const
{
    const VkPipelineLayout layout = createPipelineLayout(*device, m_setLayouts, m_pushConstants);
    auto info = makeRecord<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    info.stage = makeRecord<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module.inner();
    info.stage.pName = "main";
    info.layout = layout;
    info.basePipelineIndex = -1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateComputePipelines(device->inner(), PipelineCache::of(*device), 1, &info, nullptr, &pipeline)
        != VK_SUCCESS)
        crash("Failed to create compute pipeline!");
    // A compute pipeline has no render pass, so that pointer is null, and the vertex and dynamic
    // state fields of its interface keep their defaults.
    auto made = std::make_shared<Pipeline>(std::move(device), pipeline, layout, nullptr);
    made->m_interface.setLayouts = m_setLayouts;
    made->m_interface.pushConstants = m_pushConstants;
    return made;
}

// Takes ownership of both handles without creating anything, so they must not be destroyed
// elsewhere or given to a second Pipeline.
Pipeline::Pipeline(std::shared_ptr<Device> device, VkPipeline pipeline, VkPipelineLayout layout,
    std::shared_ptr<RenderPass> renderPass)
    : m_device(std::move(device))
    , m_pipeline(pipeline)
    , m_layout(layout)
    , m_renderPass(std::move(renderPass))
{
}

// Work that uses the pipeline must have finished on the device. The layout belongs to this
// pipeline alone, since each build creates its own.
Pipeline::~Pipeline()
{
    vkDestroyPipeline(m_device->inner(), m_pipeline, nullptr);
    vkDestroyPipelineLayout(m_device->inner(), m_layout, nullptr);
}

} // namespace quarrytide::Vk
