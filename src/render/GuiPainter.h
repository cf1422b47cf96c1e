#pragma once
// What screens and widgets draw the GUI through, handed to them while the frame's GUI pass is
// open. Every drawing call takes its colour as an argument; the clip rectangle and the origin live
// on a stack whose entries are restored by scope (save), so a widget cannot leave a clip, an
// origin or a tint behind for whoever draws next. Coordinates are virtual pixels (4 x 4 window
// pixels) relative to the current origin. Vulkan types stay behind forward declarations.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace quarrytide {

class Font;
class Material;

namespace Vk {
class CommandBuffer;
class Pipeline;
}

// The dynamic viewport and scissor, in window pixels, that a GUI viewport applies.
struct AppliedViewport {
    float x = 0, y = 0, width = 1, height = 1;
    int32_t scissorX = 3, scissorY = 3;
    uint32_t scissorWidth = 1, scissorHeight = 1;
    bool operator==(const AppliedViewport&) const = default;
};

class GuiPainter {
public:
    static constexpr glm::vec4 opaqueWhite { 1.0f, 1.0f, 1.0f, 1.0f };

    // A GUI drawing area in virtual pixels, window-wide coordinates, with the scissor rectangle
    // that clips it.
    struct VirtualViewport {
        glm::ivec2 pos { 0 };
        glm::ivec2 size { 0 };
        glm::ivec2 clipPos { 0 };
        glm::ivec2 clipSize { 0 };
        // Narrows this viewport to the rectangle at position (relative to it) of the given size.
        void clip(glm::ivec2 position, glm::ivec2 newSize);
        // The viewport and scissor to set; an empty area gets two that do not overlap. The scissor
        // never starts left of or above the window, which Vulkan forbids.
        AppliedViewport applied() const;
    };

    // Restores the clip and origin that were current when it was made, at the end of its scope.
    class [[nodiscard]] Saved {
    public:
        explicit Saved(GuiPainter& painter);
        ~Saved();
        Saved(const Saved&) = delete;
        Saved& operator=(const Saved&) = delete;

    private:
        GuiPainter& m_painter;
        size_t m_depth;
    };

    // Draws with the pipeline into the render pass that the command buffer is recording; the
    // base viewport covers virtualSize, and scissors stay inside imageExtent (window pixels).
    GuiPainter(Vk::CommandBuffer& commands, const Vk::Pipeline& pipeline, glm::ivec2 virtualSize,
        glm::uvec2 imageExtent);
    GuiPainter(const GuiPainter&) = delete;
    GuiPainter& operator=(const GuiPainter&) = delete;

    int getVirtualWidth() const { return m_virtualSize.x; }
    int getVirtualHeight() const { return m_virtualSize.y; }

    // Keeps the current clip and origin; the returned object puts them back when it goes.
    Saved save() { return Saved(*this); }
    // Moves the origin to position (relative to the current one) and clips to size from there.
    void clip(glm::ivec2 position, glm::ivec2 size);
    // A position relative to the current origin in window-wide virtual pixels.
    glm::ivec2 getAbsPos(glm::ivec2 position) const;
    const VirtualViewport& currentViewport() const { return m_viewports.back(); }
    // How many saves are open.
    size_t getSaveDepth() const { return m_viewports.size() - 1; }
    // The rectangle's matrix from the unit square to clip space in the current viewport.
    glm::mat4 makeRectMatrix(int x, int y, int width, int height) const;

    // The source rectangle in texels, the destination in virtual pixels, tinted by colour; the
    // material's sampler repeats, so a source larger than the material tiles it. A material that
    // is not on the GPU draws nothing.
    void drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
        int y, int width, int height, glm::vec4 colour);
    // At the material's own size.
    void drawMaterial(const Material& material, int x, int y, glm::vec4 colour = opaqueWhite);
    // Its top-left width x height texels, tiled past its size.
    void drawMaterial(const Material& material, int x, int y, int width, int height, glm::vec4 colour = opaqueWhite);
    // A plain rectangle; one of width or height 0 covers no pixels.
    void drawRect(int x, int y, int width, int height, glm::vec4 colour);
    // Text from its top-left corner, one draw per glyph, in colour until an escape in the text
    // changes it for the rest of this text. Returns the colour the text ended in.
    glm::vec4 drawText(const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour);
    static glm::ivec2 measureText(const Font& font, const std::string& text, bool masked);
    // The escape that switches text to this colour's red, green and blue.
    static std::string colorstr(glm::vec4 colour);

private:
    void applyViewport();
    void restoreDepth(size_t depth);

    Vk::CommandBuffer& m_commands;
    const Vk::Pipeline& m_pipeline;
    glm::ivec2 m_virtualSize;
    glm::uvec2 m_imageExtent;
    std::vector<VirtualViewport> m_viewports;
};

} // namespace quarrytide
