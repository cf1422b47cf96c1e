/*
 * Stands in for a real painter so that a test can compare drawing as plain text. Draw calls append
 * to one list in call order, so the order of drawing is checked along with the positions.
 */
#pragma once
// An item painter for tests: writes every draw as one line of text, and answers a text's width
// as 6 pixels per character and the clock from a field.

#include <string>
#include <vector>

#include "blocks/Block.h"
#include "foundation/Format.h"
#include "items/IItemPainter.h"

namespace quarrytide {

class RecordingPainter : public IItemPainter {
public:
    // Only red times alpha is kept: opaque white gives 1, and colours that differ just in green or
    // blue read the same.
    void setColor(glm::vec4 color) override { lines.push_back(formatString("color $+", color.r * color.a)); }
    void drawMaterial(Material&, int x, int y) override { lines.push_back(formatString("material $+ $+", x, y)); }
    void drawMaterial(Material&, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x, int y, int width,
        int height) override
    {
        lines.push_back(formatString(
            "part $+ $+ $+ $+ -> $+ $+ $+ $+", sourceX, sourceY, sourceWidth, sourceHeight, x, y, width, height));
    }
    void drawRect(int x, int y, int width, int height) override
    {
        lines.push_back(formatString("rect $+ $+ $+ $+", x, y, width, height));
    }
    // Counts bytes, so colour escapes in a text widen it too.
    int measureText(const std::string& text) override { return 6 * static_cast<int>(text.size()); }
    void drawText(const std::string& text, int x, int y) override
    {
        lines.push_back(formatString("text $+ $+ $+", text, x, y));
    }
    void drawMeshedIcon(Material&, glm::vec3) override { lines.push_back("icon"); }
    void drawMeshedIconFlat(Material&, const glm::mat4&) override { lines.push_back("flat icon"); }
    void drawBlockModel(Block& block, const glm::mat4& model) override
    {
        lines.push_back("model " + block.getId());
        // Kept beside the text: the n-th matrix belongs to the n-th "model" line.
        models.push_back(model);
    }
    uint32_t getMilliseconds() override { return milliseconds; }

    std::vector<std::string> lines;
    std::vector<glm::mat4> models;
    // Stands still until a test sets it.
    uint32_t milliseconds = 0;
};

} // namespace quarrytide
