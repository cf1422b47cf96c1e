#pragma once
// Internals of the block face textures, shared by BlockTextures.cpp (the dispatch, terrain,
// building materials and machine panels) and ObjectFaces.cpp (the small things a player places:
// farmland, torches, mushrooms, pots, doors, crates, barrels, pebbles, chains, creatures, tables,
// bowls and data cables).

#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "foundation/Bitmap.h"

namespace quarrytide::blockfaces {

// A face is 8 x 8 pixels, one per voxel of the block's 8 x 8 x 8 sprite; an animated face stacks
// its frames downwards. Row 0 is the top of a side face.
inline constexpr int cell = 8;

// The images of one face texture: the colour image and the optional maps, all of one layout.
struct FaceTexture {
    Bitmap colour;
    std::optional<Bitmap> light;
    std::optional<Bitmap> specular;
    std::optional<Bitmap> refraction;

    explicit FaceTexture(int frames = 1)
        : colour(glm::uvec2(cell, cell * frames), nullptr)
    {
    }
};

std::string_view lastPart(std::string_view name);
// Fills the image with the base colour varied by tiling noise of the seed name.
void noisyFill(Bitmap& image, std::string_view seedName, glm::vec3 base, float contrast, float alpha = 1.0f);

// "farmland/<orientation>/water<w>/fertility<f>" and ".../wetSide/fertility<f>".
FaceTexture farmland(std::string_view name);
// "torchSide", "torchTop", "torchBottom" and the "torchIcon" picture.
FaceTexture torch(std::string_view name);
// "mushrooms/<variety>/icon" (the side, a mushroom's outline), ".../top" and ".../bottom".
FaceTexture mushroom(std::string_view name);
// "pot/<stone|iron>/side<state>" (states 4 to 7 lit) and ".../top".
FaceTexture pot(std::string_view name);
// "door" and the "oakDoor" picture.
FaceTexture door(std::string_view name);
// "crateSide" and "crateTopBottom".
FaceTexture crate(std::string_view name);
// "barrel/<wooden|lead|steel>/<side|top|bottom>".
FaceTexture barrel(std::string_view name);
FaceTexture pebble();
FaceTexture chain();
// "blob", "zype" and their "...Front" faces.
FaceTexture creature(std::string_view name);
// "constructTableSide", "...Top", "...Bottom".
FaceTexture table(std::string_view name);
// "grindingBowlSide" and "grindingBowlTop".
FaceTexture grindingBowl(std::string_view name);
// "dataCable/<side>/<shape>" and "dataCable/icon".
FaceTexture dataCable(std::string_view name);
// "<machine>/<face>" and "casing/<tier>/<port kind>": a panel in the machine's metal with its
// port symbol, lamps or picture. None for a machine or face name it has no drawing for.
std::optional<FaceTexture> machineFace(std::string_view name);

} // namespace quarrytide::blockfaces
