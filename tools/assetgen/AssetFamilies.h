#pragma once
// The asset families of the generated tree, one function each; every one writes its files into
// the tree under the names of AssetNames.h. Also the whole run and the contact sheet.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AssetTree.h"

namespace quarrytide {

// "sounds/<name>.wav": mono 16-bit PCM from the small synthesiser.
void generateSounds(AssetTree& tree);
// "images/<name>.png": item icons, UI symbols and sheets, avatars; and "logo.png".
void generateMaterials(AssetTree& tree);
// The 64 x 64 logo: a stone ring around a wave; the phase moves the wave, for the animation.
Bitmap drawLogo(float wavePhase);
// "fonts/generic.png" and its definition "fonts/generic.def".
void generateFont(AssetTree& tree);
// Draws one line of text with the generated font at (x, y), the top of the line; returns the x after
// the last glyph. Characters outside printable ASCII show the replacement glyph.
int drawText(Bitmap& image, int x, int y, std::string_view text, glm::vec3 colour);
// "cubemaps/<name>/<face>.jpg" and "animations/<name>/<n>.png".
void generateSkiesAndAnimations(AssetTree& tree);
// "sprites/<name>.vsp".
void generateSprites(AssetTree& tree);
// "blocktex/<name>.png" and the optional light, specular and refraction maps.
void generateBlockTextures(AssetTree& tree);
// "blockbias/<name>.png" for the face textures of natural blocks, after generateBlockTextures.
void generateBlockBiasMaps(AssetTree& tree);
// The game's hand-written Lua design scripts: "scripts/<name>.lua", "spritegen/<name>.lua" and
// "blocksprites/<pure name>/<pure name>Design.lua".
void generateDesignScripts(AssetTree& tree);
// The look a block face texture is drawn with, chosen by its name. The riveted machine panel is
// the look of every name no other look claims.
enum class FaceLook {
    Fluid,
    Ore,
    Grass,
    Planks,
    Leaves,
    Crystal,
    WireOrPipe,
    Lamp,
    LogSide,
    LogEnd,
    Bricks,
    Glass,
    Stone,
    Farmland,
    Torch,
    Mushroom,
    Pot,
    Door,
    Crate,
    Barrel,
    Pebble,
    Chain,
    Creature,
    Table,
    GrindingBowl,
    DataCable,
    MachinePanel,
};
FaceLook faceLook(std::string_view textureName);

// Writes the whole tree under root, and when `images` is given hands back every image written
// with its path. Empty on success, otherwise what went wrong.
std::string generateAssets(
    const std::filesystem::path& root, std::vector<std::pair<std::string, Bitmap>>* images = nullptr);
// One page showing every image of the tree with its name.
Bitmap drawContactSheet(const std::vector<std::pair<std::string, Bitmap>>& images);

} // namespace quarrytide
