#pragma once
// What item kinds and stacks draw through. The client implements it over its graphics context and
// world display; the simulation only names what to draw, so item kinds need no client type. A
// server never draws items and never makes one.

#include <cstdint>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace quarrytide {

class Block;
class Material;

class IItemPainter {
public:
    // The side of an item's icon cell, in pixels.
    static constexpr int iconSize = 8;

    virtual ~IItemPainter() = default;

    // The global tint of the 2D draws that follow.
    virtual void setColor(glm::vec4 color) = 0;
    // A material at its own size with its top-left corner at a screen position.
    virtual void drawMaterial(Material& material, int x, int y) = 0;
    // The source rectangle of a material, in texels, drawn into the destination rectangle; a
    // source past the material's edge repeats it.
    virtual void drawMaterial(Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
        int y, int width, int height)
        = 0;
    // A rectangle filled with the tint; a width or height of 0 covers nothing.
    virtual void drawRect(int x, int y, int width, int height) = 0;
    // The pixel width of a text in the generic font.
    virtual int measureText(const std::string& text) = 0;
    // A text in the generic font, unmasked.
    virtual void drawText(const std::string& text, int x, int y) = 0;

    // A flat icon meshed into the world at a position, or with a model matrix.
    virtual void drawMeshedIcon(Material& material, glm::vec3 position) = 0;
    virtual void drawMeshedIconFlat(Material& material, const glm::mat4& model) = 0;
    // The block's item model with a model matrix.
    virtual void drawBlockModel(Block& block, const glm::mat4& model) = 0;

    // Milliseconds since the client started: one clock for every spinning item.
    virtual uint32_t getMilliseconds() = 0;
};

} // namespace quarrytide
