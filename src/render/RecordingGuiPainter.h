#pragma once
// A GUI painter that keeps each draw as a plain record instead of recording GPU commands: the
// rectangle in window-wide virtual pixels, the clip it was drawn in, the colour and what was
// drawn. It clips and owns its tool tip as every painter does, so what a screen or widget draws
// can be checked, counted and timed without a window.

#include <string>
#include <vector>

#include "render/IGuiPainter.h"

namespace quarrytide {

class RecordingGuiPainter : public IGuiPainter {
public:
    enum class Kind { Rect, Material, Text };

    struct Draw {
        Kind kind = Kind::Rect;
        // Window-wide virtual pixels.
        glm::ivec2 pos { 0 };
        glm::ivec2 size { 0 };
        glm::ivec2 clipPos { 0 };
        glm::ivec2 clipSize { 0 };
        glm::vec4 colour { 0.0f };
        const Material* material = nullptr;
        // The source rectangle of a material, in texels.
        glm::ivec2 sourcePos { 0 };
        glm::ivec2 sourceSize { 0 };
        std::string text;
        bool masked = false;
    };

    explicit RecordingGuiPainter(glm::ivec2 virtualSize)
        : IGuiPainter(virtualSize)
    {
    }
    RecordingGuiPainter(glm::ivec2 windowPixels, int scale)
        : IGuiPainter(windowPixels, scale)
    {
    }

    // Draws into an empty clip and rectangles of no area are not kept: nothing of them shows.
    void drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
        int y, int width, int height, glm::vec4 colour) override;
    using IGuiPainter::drawMaterial;
    void drawRect(int x, int y, int width, int height, glm::vec4 colour) override;
    // One record for the whole text, sized as measured; returns the colour of its last escape.
    glm::vec4 drawText(const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour) override;

    const std::vector<Draw>& getDraws() const { return m_draws; }
    // Forgets the draws, keeping their storage, so one painter can record frame after frame.
    void clearDraws() { m_draws.clear(); }

private:
    bool keep(Draw draw, int x, int y, int width, int height);

    std::vector<Draw> m_draws;
};

} // namespace quarrytide
