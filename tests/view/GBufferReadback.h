/*
 * Copies the images a world frame was drawn into to CPU vectors, so that tests can look at single
 * pixels or compare whole frames. readGBuffer records one command buffer that copies each target
 * into a host-visible buffer of its own, submits it, blocks on a fence and then turns the bytes
 * into floats. differingPixels takes two such results and counts the pixels that do not match.
 * Each target goes back to the layout it was found in, so the same objects can draw further
 * frames.
 */
#pragma once
// The world frame's targets read back after the device is idle: albedo, normal, position (from the
// eye), light, sun, depth and particles, one value per pixel of the targets' extent.

#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "view/TerrainReference.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

struct GBuffer {
    glm::uvec2 size { 0 };
    std::vector<glm::vec4> particle;
    std::vector<glm::vec4> albedo;
    std::vector<glm::vec4> normal;
    std::vector<glm::vec4> position;
    std::vector<glm::vec4> light;
    std::vector<glm::vec4> sun;
    std::vector<float> depth;
    // Pixels lie row by row: with a width of 320, pixel (5, 2) is at 2 * 320 + 5 = 645. Nothing is
    // checked, so an x equal to the width lands on the next row's first pixel.
    size_t at(uint32_t x, uint32_t y) const { return size_t { y } * size.x + x; }
};

// The pixels whose albedo, normal, position, light or depth differ between two G-buffers of one
// size.
inline int differingPixels(const GBuffer& a, const GBuffer& b)
{
    // The comparison is exact, so a NaN counts as a difference even against itself. The loop runs
    // over b's pixels, so a must hold at least as many. Sun and particles are not compared.
    int differing = 0;
    for (size_t i = 0; i < b.depth.size(); ++i)
        differing += a.albedo[i] != b.albedo[i] || a.normal[i] != b.normal[i] || a.position[i] != b.position[i]
                || a.light[i] != b.light[i] || a.depth[i] != b.depth[i]
            ? 1
            : 0;
    return differing;
}

inline GBuffer readGBuffer(GraphicsContext& context, WorldRenderObjects& objects)
{
    GBuffer result;
    result.size = objects.extent;
    const size_t count = size_t { objects.extent.x } * objects.extent.y;
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    // Coherent memory lets the mapped bytes be read without invalidating the mapped range first.
    constexpr uint32_t host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    struct Target {
        Vk::Image* image;
        VkImageLayout layout;
        uint32_t aspect;
        uint32_t texelBytes;
        std::shared_ptr<Vk::Buffer> buffer;
    };
    // The targets the combine pass may read as words are left in the layout the objects say.
    const VkImageLayout words = objects.wordTargetLayout;
    // The order matters: the unpacking at the end picks targets by their index here, 0 for albedo
    // up to 6 for particles. The texel size sets each buffer's length, so 320 x 180 pixels of 16
    // bytes take 921600 bytes.
    std::vector<Target> targets {
        { objects.albedoImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4, nullptr },
        { objects.normalImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 16, nullptr },
        { objects.positionImage.get(), words, VK_IMAGE_ASPECT_COLOR_BIT, 16, nullptr },
        { objects.lightImage.get(), words, VK_IMAGE_ASPECT_COLOR_BIT, 16, nullptr },
        { objects.sunImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4, nullptr },
        { objects.depthImage.get(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, 4,
            nullptr },
        { objects.particleImage.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4,
            nullptr },
    };
    // Depth is copied out below as plain 4-byte floats, which holds only for this format.
    EXPECT_EQ(objects.depthFormat, VK_FORMAT_D32_SFLOAT);
    const auto commands = context.createAsyncCommandBuffer();
    commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    for (Target& target : targets) {
        target.buffer
            = std::make_shared<Vk::Buffer>(device, count * target.texelBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, host);
        // The old layout must be the one the image is really in, or its contents may be lost in
        // the transition.
        VkImageMemoryBarrier barrier {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.oldLayout = target.layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = target.image->inner();
        barrier.subresourceRange = { target.aspect, 0, 1, 0, 1 };
        vkCmdPipelineBarrier(commands->inner(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
            0, nullptr, 0, nullptr, 1, &barrier);
        // Row length and image height stay zero, which packs the rows tightly; texel i of the
        // buffer is then pixel i of the vectors.
        VkBufferImageCopy region {};
        region.imageSubresource = { target.aspect, 0, 0, 1 };
        region.imageExtent = { objects.extent.x, objects.extent.y, 1 };
        vkCmdCopyImageToBuffer(commands->inner(), target.image->inner(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            target.buffer->inner(), 1, &region);
        // Back in the layout the frame left it in: a pass left out of the next frame (the particle
        // pass where nothing is drawn) leaves the target as it finds it.
        std::swap(barrier.oldLayout, barrier.newLayout);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(commands->inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
            0, nullptr, 0, nullptr, 1, &barrier);
    }
    // Waiting on the fence does not by itself make the copies visible to the CPU; this barrier
    // does.
    VkMemoryBarrier toHost {};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands->inner(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
        0, nullptr, 0, nullptr);
    commands->end();
    const Vk::Fence fence(device, 0);
    commands->submit(&fence);
    // The buffers are read below and freed on return, so the copies must have ended by then.
    fence.wait(std::numeric_limits<uint64_t>::max());

    const auto bytes = [&](int index) { return static_cast<const uint8_t*>(targets[index].buffer->hostdata()); };
    const auto floats = [&](int index, std::vector<glm::vec4>& out) {
        out.resize(count);
        std::memcpy(out.data(), bytes(index), count * 16);
    };
    // Colour bytes are decoded from sRGB, while alpha is linear: a byte of 51 gives 0.2.
    const auto srgb = [&](int index, std::vector<glm::vec4>& out) {
        out.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* texel = bytes(index) + i * 4;
            out[i] = { reference::fromSrgbByte(texel[0]), reference::fromSrgbByte(texel[1]),
                reference::fromSrgbByte(texel[2]), texel[3] / 255.0f };
        }
    };
    srgb(0, result.albedo);
    floats(1, result.normal);
    floats(2, result.position);
    floats(3, result.light);
    srgb(4, result.sun);
    result.depth.resize(count);
    std::memcpy(result.depth.data(), bytes(5), count * 4);
    srgb(6, result.particle);
    return result;
}

} // namespace quarrytide
