// The text sprite of VoxelSprite, built from a client font's glyph sheet.

#include "entities/VoxelSprite.h"
#include "render/Font.h"
#include "render/GuiPainter.h"

namespace quarrytide {

namespace {
// Copies the glyph's opaque pixels into the front layer, mirrored on x so that the text reads
// left to right from the +y side. Pixels outside the sheet (a font not yet loaded) stay empty.
void stampGlyph(
    VoxelSprite& sprite, const Font& font, const Font::Glyph& glyph, glm::ivec3 topRight, RGBABytes foreground)
{
    const glm::uvec2 sheetSize = font.sheetBitmap.getSize();
    for (int row = 0; row < font.glyphHeight; ++row) {
        for (int column = 0; column < glyph.width; ++column) {
            const int64_t sheetX = int64_t(glyph.x) + column;
            const int64_t sheetY = int64_t(glyph.y) + row;
            if (sheetX < 0 || sheetY < 0 || sheetX >= sheetSize.x || sheetY >= sheetSize.y)
                continue;
            if (font.sheetBitmap.getColor({ uint32_t(sheetX), uint32_t(sheetY) }).a != 0)
                sprite.at(topRight.x - column, topRight.y, topRight.z - row) = foreground;
        }
    }
}
} // namespace

VoxelSprite VoxelSprite::fromText(const Font& font, const std::string& text, RGBABytes background, RGBABytes foreground)
{
    const glm::ivec2 measured = GuiPainter::measureText(font, text, false);
    VoxelSprite sprite({ measured.x + 2, 2, measured.y + 2 });
    sprite.fill(background);
    layoutText(
        font, text, false,
        [&](const Font::Glyph& glyph, int pen, int line) {
            if (font.glyphHeight > 0 && glyph.width > 0)
                stampGlyph(sprite, font, glyph, { measured.x - pen, 1, measured.y - line }, foreground);
        },
        nullptr);
    return sprite;
}

} // namespace quarrytide
