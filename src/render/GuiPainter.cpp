#include "render/GuiPainter.h"

#include <algorithm>

#include <glm/common.hpp>

#include "foundation/ColorEscape.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/GuiRectBlock.h"
#include "render/MaterialGpu.h"
#include "render/VkCommands.h"
#include "render/VkPipelines.h"

namespace quarrytide {

GuiPainter::Saved::Saved(GuiPainter& painter)
    : m_painter(painter)
    , m_depth(painter.m_viewports.size())
{
    painter.m_viewports.push_back(painter.m_viewports.back());
}

GuiPainter::Saved::~Saved() { m_painter.restoreDepth(m_depth); }

GuiPainter::GuiPainter(
    Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline, glm::ivec2 virtualSize, glm::uvec2 imageExtent)
    : m_commands(commands)
    , m_pipeline(pipeline)
    , m_virtualSize(virtualSize)
    , m_imageExtent(imageExtent)
    , m_viewports { VirtualViewport { { 0, 0 }, virtualSize, { 0, 0 }, virtualSize } }
{
    m_commands.bindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
    applyViewport();
}

void GuiPainter::VirtualViewport::clip(glm::ivec2 position, glm::ivec2 newSize)
{
    pos += position;
    size = glm::min(size - position, newSize);
    const glm::ivec2 topLeft = glm::max(clipPos, pos);
    const glm::ivec2 bottomRight = glm::min(clipPos + clipSize, pos + size);
    clipPos = topLeft;
    clipSize = glm::max(bottomRight - topLeft, glm::ivec2(0));
}

AppliedViewport GuiPainter::VirtualViewport::applied() const
{
    if (size.x <= 0 || size.y <= 0 || pos.x + size.x <= 0 || pos.y + size.y <= 0)
        return {};
    AppliedViewport result;
    result.x = static_cast<float>(pos.x * 4);
    result.y = static_cast<float>(pos.y * 4);
    result.width = static_cast<float>(size.x * 4);
    result.height = static_cast<float>(size.y * 4);
    glm::ivec2 offset = clipPos * 4;
    glm::ivec2 extent = clipSize * 4;
    for (int axis = 0; axis < 2; ++axis) {
        if (offset[axis] < 0) {
            extent[axis] = std::max(0, extent[axis] + offset[axis]);
            offset[axis] = 0;
        }
    }
    result.scissorX = offset.x;
    result.scissorY = offset.y;
    result.scissorWidth = static_cast<uint32_t>(extent.x);
    result.scissorHeight = static_cast<uint32_t>(extent.y);
    return result;
}

void GuiPainter::applyViewport()
{
    const AppliedViewport applied = m_viewports.back().applied();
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

void GuiPainter::restoreDepth(size_t depth)
{
    if (depth < 1 || depth > m_viewports.size())
        crash("Sanity check failed: a painter state restored out of order");
    m_viewports.resize(depth);
    applyViewport();
}

void GuiPainter::clip(glm::ivec2 position, glm::ivec2 size)
{
    m_viewports.back().clip(position, size);
    applyViewport();
}

glm::ivec2 GuiPainter::getAbsPos(glm::ivec2 position) const { return position + m_viewports.back().pos; }

glm::mat4 GuiPainter::makeRectMatrix(int x, int y, int width, int height) const
{
    const glm::vec2 size(m_viewports.back().size);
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
    const glm::ivec2 size = m_viewports.back().size;
    if (size.x < 1 || size.y < 1)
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

void GuiPainter::drawMaterial(const Material& material, int x, int y, glm::vec4 colour)
{
    drawMaterial(material, 0, 0, material.width(), material.height(), x, y, material.width(), material.height(),
        colour);
}

void GuiPainter::drawMaterial(const Material& material, int x, int y, int width, int height, glm::vec4 colour)
{
    drawMaterial(material, 0, 0, width, height, x, y, width, height, colour);
}

void GuiPainter::drawRect(int x, int y, int width, int height, glm::vec4 colour)
{
    drawMaterial(Material::white, 0, 0, width, height, x, y, width, height, colour);
}

glm::vec4 GuiPainter::drawText(
    const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour)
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

glm::ivec2 GuiPainter::measureText(const Font& font, const std::string& text, bool masked)
{
    return layoutText(font, text, masked, nullptr, nullptr);
}

std::string GuiPainter::colorstr(glm::vec4 colour) { return quarrytide::colorstr(colour); }

} // namespace quarrytide
