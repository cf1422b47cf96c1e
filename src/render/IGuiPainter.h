#pragma once
// What screens and widgets draw the GUI through, handed to them while the frame's GUI pass is
// open. Every drawing call takes its colour as an argument; the clip rectangle and the origin live
// on a stack whose entries are restored by scope (save), so a widget cannot leave a clip, an
// origin or a tint behind for whoever draws next. Coordinates are virtual pixels relative to the
// current origin; a virtual pixel is scale x scale window pixels, 4 unless the screen being drawn
// needs more room than the window has at 4 (see scaleToFit).
//
// The stack of clips and the frame's one tool tip are kept here, so every painter clips and owns
// its tool tip alike: the GuiPainter records Vulkan commands, the RecordingGuiPainter keeps plain
// records of the calls for tests and benchmarks. A painter lives for one GUI pass, so the tool tip
// made during a frame goes with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "items/ToolTip.h"

namespace quarrytide {

class Font;
class Material;

// The dynamic viewport and scissor, in window pixels, that a GUI viewport applies.
struct AppliedViewport {
    float x = 0, y = 0, width = 1, height = 1;
    int32_t scissorX = 3, scissorY = 3;
    uint32_t scissorWidth = 1, scissorHeight = 1;
    bool operator==(const AppliedViewport&) const = default;
};

class IGuiPainter {
public:
    static constexpr glm::vec4 opaqueWhite { 1.0f, 1.0f, 1.0f, 1.0f };
    static constexpr glm::vec4 opaqueBlack { 0.0f, 0.0f, 0.0f, 1.0f };

    // The scale of a GUI whose screen fits the window at it, and the largest any GUI takes.
    static constexpr int defaultScale = 4;

    // The GUI size of a window at a scale: each side divided by it, truncated.
    static glm::ivec2 virtualSizeOf(glm::ivec2 windowPixels, int scale = defaultScale) { return windowPixels / scale; }
    // The largest scale of 4, 3, 2 and 1 at which a GUI of the given minimum size fits the window
    // on both axes; 1 where none does, since no smaller pixel exists.
    static int scaleToFit(glm::ivec2 windowPixels, glm::ivec2 minimumGuiSize);

    // A GUI drawing area in virtual pixels, window-wide coordinates, with the scissor rectangle
    // that clips it.
    struct VirtualViewport {
        glm::ivec2 pos { 0 };
        glm::ivec2 size { 0 };
        glm::ivec2 clipPos { 0 };
        glm::ivec2 clipSize { 0 };
        // Narrows this viewport to the rectangle at position (relative to it) of the given size.
        void clip(glm::ivec2 position, glm::ivec2 newSize);
        // The viewport and scissor to set, in window pixels at the given scale; an empty area gets
        // two that do not overlap. The scissor never starts left of or above the window, which
        // Vulkan forbids.
        AppliedViewport applied(int scale = defaultScale) const;
        // Whether nothing drawn in it can show.
        bool isEmpty() const { return size.x < 1 || size.y < 1 || clipSize.x < 1 || clipSize.y < 1; }
    };

    // Restores the clip and origin that were current when it was made, at the end of its scope.
    class [[nodiscard]] Saved {
    public:
        explicit Saved(IGuiPainter& painter);
        ~Saved();
        Saved(const Saved&) = delete;
        Saved& operator=(const Saved&) = delete;

    private:
        IGuiPainter& m_painter;
        size_t m_depth;
    };

    // A painter over a window whose GUI size at the default scale is virtualSize.
    explicit IGuiPainter(glm::ivec2 virtualSize);
    // A painter over a window of the given size in window pixels, at the given scale.
    IGuiPainter(glm::ivec2 windowPixels, int scale);
    virtual ~IGuiPainter();
    IGuiPainter(const IGuiPainter&) = delete;
    IGuiPainter& operator=(const IGuiPainter&) = delete;

    int getVirtualWidth() const { return m_virtualSize.x; }
    int getVirtualHeight() const { return m_virtualSize.y; }
    glm::ivec2 getVirtualSize() const { return m_virtualSize; }
    glm::ivec2 getWindowSize() const { return m_windowSize; }
    int getScale() const { return m_scale; }
    // Draws from now on at scale window pixels per virtual pixel (clamped to 1 ..
    // defaultScale), over the whole window again. Only between drawings: no state may be saved.
    void setScale(int scale);

    // Keeps the current clip and origin; the returned object puts them back when it goes.
    Saved save() { return Saved(*this); }
    // Moves the origin to position (relative to the current one) and clips to size from there.
    void clip(glm::ivec2 position, glm::ivec2 size);
    // A position relative to the current origin in window-wide virtual pixels.
    glm::ivec2 getAbsPos(glm::ivec2 position) const { return position + m_viewports.back().pos; }
    const VirtualViewport& currentViewport() const { return m_viewports.back(); }
    // How many saves are open.
    size_t getSaveDepth() const { return m_viewports.size() - 1; }

    // The source rectangle in texels, the destination in virtual pixels, tinted by colour; a
    // source larger than the material tiles it.
    virtual void drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
        int x, int y, int width, int height, glm::vec4 colour)
        = 0;
    // At the material's own size.
    void drawMaterial(const Material& material, int x, int y, glm::vec4 colour = opaqueWhite);
    // Its top-left width x height texels, tiled past its size.
    void drawMaterial(const Material& material, int x, int y, int width, int height, glm::vec4 colour = opaqueWhite);
    // A plain rectangle; one of width or height 0 or less covers no pixels.
    virtual void drawRect(int x, int y, int width, int height, glm::vec4 colour) = 0;
    // Text from its top-left corner in colour until an escape in the text changes it for the rest
    // of this text. Returns the colour the text ended in.
    virtual glm::vec4 drawText(const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour)
        = 0;
    static glm::ivec2 measureText(const Font& font, const std::string& text, bool masked);
    // The start of a one-line text that holds everything of it that can show within width pixels:
    // each glyph moves the pen at least one pixel and takes at most 4 bytes, a colour escape takes
    // 7, so a text longer than 11 bytes a pixel is cut there, at a character's start. A line a
    // peer sent then costs the drawing no more than a screenful, however long it is.
    static std::string_view visiblePrefix(const std::string& text, int width);
    // A material made from RGBA pixels (rows from the top, size.x * size.y * 4 bytes) that this
    // painter can draw from now on. This one keeps the image on the CPU only; the frame's painter
    // also uploads it, so widgets may build images while they draw.
    virtual std::shared_ptr<Material> createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels);
    // Keeps the object alive until the GPU has finished the frame being drawn, for what a widget
    // draws and may drop before then (a material it made); a painter without a GPU drops it.
    virtual void holdForFrame(std::shared_ptr<void>) { }
    // The escape that switches text to this colour's red, green and blue.
    static std::string colorstr(glm::vec4 colour);

    // The frame's tool tip: a new empty one, replacing whatever was made earlier in this pass, so
    // the last widget that asks wins.
    ToolTip& createToolTip();
    const ToolTip* getToolTip() const { return m_toolTip.get(); }
    // Forgets the tool tip made so far in this pass.
    void dropToolTip() { m_toolTip.reset(); }
    // Draws the tool tip made in this pass, if any, with its top-left at (x, y), or moved left
    // and up as far as it takes to keep the box inside the screen.
    void drawToolTip(int x, int y);
    // Where drawToolTip(x, y) puts the box of the tool tip made so far; an empty size without one.
    glm::ivec2 toolTipPosition(int x, int y) const;
    glm::ivec2 toolTipSize() const;

protected:
    // Called after every change of the current viewport.
    virtual void onViewportChanged() { }

private:
    void restoreDepth(size_t depth);

    glm::ivec2 m_windowSize;
    int m_scale = defaultScale;
    glm::ivec2 m_virtualSize;
    std::vector<VirtualViewport> m_viewports;
    std::unique_ptr<ToolTip> m_toolTip;
};

// The box of a tool tip's lines in the generic font: a faded 1-pixel border, a black inside and
// one line every 7 pixels; nothing for a tool tip without lines.
void drawToolTip(IGuiPainter& painter, const ToolTip& toolTip, int x, int y);
// The size of that box; (0, 0) without lines.
glm::ivec2 toolTipBoxSize(const ToolTip& toolTip);
// Where a box of boxSize wanted at position goes on a screen of screenSize: moved left and up
// until it ends inside, but never past the top-left corner.
glm::ivec2 keepInside(glm::ivec2 position, glm::ivec2 boxSize, glm::ivec2 screenSize);

} // namespace quarrytide
