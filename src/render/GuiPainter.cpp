#include "render/GuiPainter.h"

#include <algorithm>
#include <utility>

#include <glm/common.hpp>

#include "foundation/ColorEscape.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GuiRectBlock.h"
#include "render/MaterialGpu.h"
#include "render/VkCommands.h"
#include "render/VkPipelines.h"

namespace quarrytide {

GuiPainter::GuiPainter(
    Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline, glm::ivec2 windowPixels, glm::uvec2 imageExtent)
    : IGuiPainter(windowPixels, defaultScale)
    , m_commands(commands)
    , m_pipeline(pipeline)
    , m_imageExtent(imageExtent)
{
    m_commands.bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
    applyViewport();
}

std::shared_ptr<Material> GuiPainter::createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels)
{
    if (!m_frame)
        return IGuiPainter::createMaterialFromPixels(size, rgbaPixels);
    return m_frame->createMaterialFromPixels(size, rgbaPixels);
}

void GuiPainter::holdForFrame(std::shared_ptr<void> resource)
{
    if (m_frame)
        m_frame->holdResource(std::move(resource));
}

void GuiPainter::applyViewport()
{
    const AppliedViewport applied = currentViewport().applied(getScale());
    m_commands.setViewport(applied.x, applied.y, applied.width, applied.height, 0, 1);
    // The window may be larger than the swapchain's images (a surface can cap their extent);
    // drawing must stay inside them.
    const auto limit = [](int32_t offset, uint32_t size, uint32_t bound) {
        return static_cast<uint32_t>(offset) >= bound ? 0u : std::min(size, bound - static_cast<uint32_t>(offset));
    };
    m_commands.setScissor(VkRect2D { { applied.scissorX, applied.scissorY },
        { limit(applied.scissorX, applied.scissorWidth, m_imageExtent.x),
            limit(applied.scissorY, applied.scissorHeight, m_imageExtent.y) } });
}

glm::mat4 GuiPainter::makeRectMatrix(int x, int y, int width, int height) const
{
    const glm::vec2 size(currentViewport().size);
    glm::mat4 matrix(1.0f);
    matrix[0] = glm::vec4(2.0f * static_cast<float>(width) / size.x, 0, 0, 0);
    matrix[1] = glm::vec4(0, 2.0f * static_cast<float>(height) / size.y, 0, 0);
    matrix[2] = glm::vec4(0, 0, 1, 0);
    matrix[3]
        = glm::vec4(2.0f * static_cast<float>(x) / size.x - 1.0f, 2.0f * static_cast<float>(y) / size.y - 1.0f, 0, 1);
    return matrix;
}

void GuiPainter::drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
    int x, int y, int width, int height, glm::vec4 colour)
{
    // A draw of colour alpha 0 leaves every colour it covers as it was (only the alpha channel,
    // which nothing shows, would change), so it is not made: a transparent spacer of the HUD
    // covers the whole window, and on a software rasteriser blending over every pixel of the
    // window is as slow as the world's own lighting pass.
    if (currentViewport().isEmpty() || width <= 0 || height <= 0 || colour.a == 0.0f)
        return;
    const MaterialGpu* gpu = findMaterialGpu(material);
    if (!gpu || !gpu->set || material.width() <= 0 || material.height() <= 0)
        return; // not uploaded: nothing to sample
    m_commands.bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline, 0, *gpu->set);
    GuiRectBlock block;
    block.rectMatrix = makeRectMatrix(x, y, width, height);
    const glm::vec2 texels(static_cast<float>(material.width()), static_cast<float>(material.height()));
    block.textureTransform
        = glm::vec4(static_cast<float>(sourceWidth) / texels.x, static_cast<float>(sourceHeight) / texels.y,
            static_cast<float>(sourceX) / texels.x, static_cast<float>(sourceY) / texels.y);
    block.color = colour;
    m_commands.pushConstants(m_pipeline, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(block), &block);
    m_commands.draw(6, 1, 0, 0);
}

void GuiPainter::drawRect(int x, int y, int width, int height, glm::vec4 colour)
{
    drawMaterial(Material::white, 0, 0, width, height, x, y, width, height, colour);
}

glm::vec4 GuiPainter::drawText(const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour)
{
    layoutText(
        font, text, masked,
        [&](const Font::Glyph& glyph, int pen, int line) {
            drawMaterial(font.sheet, glyph.x, glyph.y, glyph.width, font.glyphHeight, x + pen, y + line, glyph.width,
                font.glyphHeight, colour);
        },
        [&](glm::vec3 rgb) { colour = glm::vec4(rgb, colour.a); });
    return colour;
}

} // namespace quarrytide
