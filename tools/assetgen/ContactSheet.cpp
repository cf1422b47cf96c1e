// The contact sheet: every generated image on one page, in the order written, each on a tile with
// its path below it. Small images are enlarged by whole factors and large ones reduced, nearest
// pixel, and a checkerboard behind them shows where they are transparent.

#include <algorithm>
#include <string>

#include "AssetFamilies.h"
#include "Paint.h"

namespace quarrytide {

namespace {
constexpr int columns = 12;
constexpr int tileWidth = 160;
constexpr int pictureArea = 96;
constexpr int labelHeight = 12;
constexpr int tileHeight = pictureArea + labelHeight + 4;
constexpr int characterWidth = 6;

void drawPicture(Bitmap& sheet, int left, int top, const Bitmap& image)
{
    const glm::uvec2 size = image.getSize();
    const int largest = static_cast<int>(std::max(size.x, size.y));
    // Fixed point in 1/16 pixels: the factor from sheet pixels to image pixels.
    const int step = largest <= pictureArea ? 16 / std::max(1, std::min(16, pictureArea / largest))
                                            : (largest * 16 + pictureArea - 1) / pictureArea;
    const int width = static_cast<int>(size.x) * 16 / step;
    const int height = static_cast<int>(size.y) * 16 / step;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            const glm::vec3 checker(light ? 0.32f : 0.24f);
            const RGBABytes pixel = image.getColor(glm::uvec2(x * step / 16, y * step / 16));
            const glm::vec3 colour(pixel.r / 255.0f, pixel.g / 255.0f, pixel.b / 255.0f);
            paint::put(sheet, left + x, top + y, paint::mix(checker, colour, pixel.a / 255.0f));
        }
    }
}
} // namespace

Bitmap drawContactSheet(const std::vector<std::pair<std::string, Bitmap>>& images)
{
    const int rows = std::max<int>(1, (static_cast<int>(images.size()) + columns - 1) / columns);
    Bitmap sheet(glm::uvec2(columns * tileWidth, rows * tileHeight), nullptr);
    paint::fillRect(sheet, 0, 0, columns * tileWidth, rows * tileHeight, glm::vec3(0.12f));
    const size_t labelCharacters = (tileWidth - 4) / characterWidth;
    for (size_t index = 0; index < images.size(); ++index) {
        const int left = static_cast<int>(index % columns) * tileWidth;
        const int top = static_cast<int>(index / columns) * tileHeight;
        drawPicture(sheet, left + 2, top + 2, images[index].second);
        // Long paths keep their end, which tells the images of one folder apart.
        std::string label = images[index].first;
        if (label.size() > labelCharacters)
            label = ".." + label.substr(label.size() - labelCharacters + 2);
        drawText(sheet, left + 2, top + pictureArea + 3, label, glm::vec3(0.9f));
    }
    return sheet;
}

} // namespace quarrytide
