#pragma once
// The names of every asset the engine's loaders read, one list per family, and the fixed sizes the
// loaders expect. The generator writes exactly these files, and the tests walk the same lists to
// prove each one exists and loads; the sound names come from the engine's own list.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quarrytide::assetnames {

// The UI materials under "images/", in the engine's load order.
extern const std::array<std::string_view, 193> materials;
// The named sounds under "sounds/", in load order (the engine's list).
std::vector<std::string> sounds();
// The built-in voxel sprites under "sprites/".
extern const std::array<std::string_view, 15> sprites;
// Cube maps under "cubemaps/<name>/" and the six face files of each, in layer order.
extern const std::array<std::string_view, 2> cubemaps;
extern const std::array<std::string_view, 6> cubeFaces;
// Animations under "animations/<name>/1.png", 2.png, ...
extern const std::array<std::string_view, 2> animations;
// The 26 dye colours, which name dyes, dyed bricks, dyed glass and lamp colours.
extern const std::array<std::string_view, 26> dyeColours;
// The fluids' texture names, relative to "blocktex/" ("fluid/water").
extern const std::array<std::string_view, 5> fluidTextures;
// Every face texture name the engine's registered block kinds and fluids name (their states'
// faces, their boxes' faces and their icons), relative to "blocktex/", sorted.
std::vector<std::string> registeredTextures();
// Every face texture the generator writes, relative to "blocktex/": the catalogue's names and
// every registered one, each once, sorted.
std::vector<std::string> blockTextures();

// The font the client loads: "fonts/generic.png" and "fonts/generic.def".
inline constexpr std::string_view fontName = "generic";
// The window icon at the root of the tree.
inline constexpr std::string_view windowIcon = "logo.png";
inline constexpr int windowIconSize = 64;
// Item and UI icons are 8 x 8 unless listed here.
struct SheetSize {
    std::string_view name;
    int width;
    int height;
};
inline constexpr std::array<SheetSize, 5> uiSheetSizes { {
    { "progress", 10, 16 },
    { "switchUI", 54, 16 },
    { "flameStatus", 8, 24 },
    { "potTemperature", 64, 16 },
    { "scancodePicker", 64, 30 },
} };
inline constexpr int iconSize = 8;

} // namespace quarrytide::assetnames
