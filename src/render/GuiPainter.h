#pragma once
// The GUI painter of a frame: records the draws of screens and widgets as Vulkan commands into
// the frame's GUI pass, applying each clip as a dynamic viewport and scissor. Vulkan types stay
// behind forward declarations.

#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "render/IGuiPainter.h"

namespace quarrytide {

class Font;
class FrameLoop;
class Material;

namespace Vk {
class CommandBuffer;
class Pipeline;
}

class GuiPainter : public IGuiPainter {
public:
    // Draws with the pipeline into the render pass that the command buffer is recording; the
    // base viewport covers the window (windowPixels, at the default scale until setScale), and
    // scissors stay inside imageExtent (window pixels).
    GuiPainter(
        Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline, glm::ivec2 windowPixels, glm::uvec2 imageExtent);

    // The rectangle's matrix from the unit square to clip space in the current viewport.
    glm::mat4 makeRectMatrix(int x, int y, int width, int height) const;

    // A material that is not on the GPU draws nothing; the material's sampler repeats.
    void drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
        int y, int width, int height, glm::vec4 colour) override;
    using IGuiPainter::drawMaterial;
    void drawRect(int x, int y, int width, int height, glm::vec4 colour) override;
    // One draw per glyph.
    glm::vec4 drawText(const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour) override;
    // Uploads through the frame that opened this painter, when one did.
    std::shared_ptr<Material> createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels) override;
    void holdForFrame(std::shared_ptr<void> resource) override;
    void setFrame(FrameLoop* frame) { m_frame = frame; }

protected:
    void onViewportChanged() override { applyViewport(); }

private:
    void applyViewport();

    Vk::CommandBuffer& m_commands;
    const Vk::Pipeline& m_pipeline;
    glm::uvec2 m_imageExtent;
    FrameLoop* m_frame = nullptr;
};

} // namespace quarrytide
