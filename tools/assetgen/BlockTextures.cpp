// The block face textures under "blocktex/", 8 pixels wide and 8 per animation frame high, with
// a look per family: stone-like noise, ores as speckles on stone, wood grain and rings, brick bond
// with mortar, glass with a frame and a translucent inside, leaves with holes, machine faces with
// a symbol per port kind (MachineFaces.cpp), lamps, crystals and fluids; the small placed things have their looks in
// ObjectFaces.cpp, and faceLook() picks the look of every name. Beside them the optional maps the voxelizer
// reads: light ("blocklm/") where blocks glow, specular ("blockspecular/") on metal and mirrors,
// and refraction ("blockrefract/") for glass and water, whose index is never 0.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "AssetRandom.h"
#include "BlockFaces.h"
#include "Paint.h"

namespace quarrytide {

namespace blockfaces {
// Gives the text after the last slash, "copper" for "ore/copper", or the whole name when there is
// none. The result is a view into the caller's characters and must not outlive them.
std::string_view lastPart(std::string_view name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}
} // namespace blockfaces

namespace {
using namespace blockfaces;
using paint::hexColour;

// Per-pixel noise of the name, tiling every 8 pixels so neighbouring blocks meet cleanly.
float grain(uint64_t seed, int x, int y, float scale = 2.0f)
{
    // The last argument is the tile period in noise cells: at scale 2 it is 8 / 2 = 4 cells, or 8
    // pixels. A scale that does not divide 8 is cut to a shorter period, 2 cells or 6 pixels at
    // scale 3, and the faces would no longer meet.
    return paint::fractalNoise(
        seed, static_cast<float>(x) / scale, static_cast<float>(y) / scale, 2, static_cast<int>(cell / scale));
}

} // namespace

// Multiplies the base colour by a brightness factor with noise 0.5 as the neutral point: at
// contrast 0.18, noise 1 gives 1.18, 0.5 gives 1 and 0 gives 0.82. It covers the whole image, so
// details must be painted after it.
void blockfaces::noisyFill(Bitmap& image, std::string_view seedName, glm::vec3 base, float contrast, float alpha)
{
    const uint64_t seed = paint::seedOf(seedName);
    const glm::uvec2 size = image.getSize();
    for (int y = 0; y < static_cast<int>(size.y); ++y) {
        for (int x = 0; x < static_cast<int>(size.x); ++x) {
            // The smooth grain makes patches and the per-pixel lattice value roughens them; the
            // weights add up to 1, so the mix stays within the range of its inputs.
            const float value = 0.6f * grain(seed, x, y) + 0.4f * paint::lattice(seed, x, y);
            paint::put(image, x, y, base * (1.0f + contrast * (value - 0.5f) * 2.0f), alpha);
        }
    }
}

namespace {
// The table serves twice: faceLook() takes a name whose last part is a key for stone, and
// faceTexture() then reads its colour with at().
const std::map<std::string_view, uint32_t>& stoneColours()
{
    static const std::map<std::string_view, uint32_t> colours { { "stone", 0x808080 }, { "basalt", 0x3c3c44 },
        { "marble", 0xe4e0da }, { "limestone", 0xcfc4a0 }, { "granite", 0x9a7a6a }, { "lapis", 0x2a4ab0 },
        { "ringwoodite", 0x3a6ad0 }, { "sand", 0xe0cc8a }, { "clay", 0xa0a8b4 }, { "dirt", 0x7a5230 },
        { "burnt", 0x2a2220 } };
    return colours;
}

// Noise comes first, then marble gets a vein and three other stones get specks. Noise and random
// numbers are seeded by the name, so the same name and base give the same face; ore() and grass()
// use this to match the plain stone and dirt blocks.
FaceTexture stoneLike(std::string_view name, glm::vec3 base)
{
    FaceTexture texture;
    noisyFill(texture.colour, name, base, name == "sand" ? 0.08f : 0.18f);
    AssetRandom random(name);
    if (name == "marble") {
        // A grey vein wandering down the face.
        int x = random.between(1, 6);
        for (int y = 0; y < cell; ++y) {
            paint::put(texture.colour, x, y, paint::scale(base, 0.7f));
            // The vein moves at most one pixel sideways per row and stays in columns 0 to 7, so it
            // is connected, at least by corners, from top to bottom.
            x = std::clamp(x + random.between(-1, 1), 0, cell - 1);
        }
    } else if (name == "granite" || name == "lapis" || name == "ringwoodite") {
        for (int speck = 0; speck < 6; ++speck)
            paint::put(texture.colour, random.between(0, 7), random.between(0, 7),
                name == "granite" ? hexColour(0xe8d8d0) : hexColour(0xf0e070));
    }
    return texture;
}

// The stone below is seeded by "stone" and the specks by the ore's own name, so the ores share one
// background and differ in the place and colour of their specks.
FaceTexture ore(std::string_view name)
{
    static const std::map<std::string_view, uint32_t> colours { { "copper", 0xd4763a }, { "iron", 0xd8a080 },
        { "lead", 0x9070c8 }, { "tin", 0xe8f0f4 }, { "silver", 0xf4f8ff }, { "uranium", 0x6ae040 },
        { "nickel", 0xd8d4a0 }, { "diamond", 0x7ee8f0 }, { "gold", 0xf8d030 }, { "coal", 0x1a1a1a },
        // Silicon's specks are dark slate with a blue sheen, lead's violet: they must not pass
        // for each other.
        { "silicon", 0x283850 } };
    FaceTexture texture = stoneLike("stone", hexColour(0x808080));
    const auto found = colours.find(lastPart(name));
    // An ore without an entry gets white specks rather than an error.
    const glm::vec3 speckColour = hexColour(found != colours.end() ? found->second : 0xffffff);
    AssetRandom random(name);
    // The light map has to exist before the loop, which tests it to decide whether a speck also
    // glows.
    if (lastPart(name) == "uranium")
        texture.light = Bitmap(glm::uvec2(cell, cell), nullptr);
    for (int cluster = 0; cluster < 4; ++cluster) {
        // The corner stops at 6 because up to 1 is added to it, which keeps the 2 x 2 cluster
        // inside pixel 7. The three draws may hit the same pixel, so a cluster shows one to three
        // specks.
        const int x = random.between(0, 6);
        const int y = random.between(0, 6);
        for (int pixel = 0; pixel < 3; ++pixel) {
            const int px = x + random.between(0, 1);
            const int py = y + random.between(0, 1);
            paint::put(texture.colour, px, py, paint::scale(speckColour, 0.85f + 0.3f * random.unit()));
            if (texture.light)
                paint::put(*texture.light, px, py, paint::scale(speckColour, 0.6f));
        }
    }
    return texture;
}

// Running bond: rows of bricks two pixels high, every other row shifted half a brick.
FaceTexture bricks(std::string_view name, glm::vec3 brick)
{
    FaceTexture texture;
    const glm::vec3 mortar = paint::mix(brick, hexColour(0xd8d0c0), 0.6f);
    const uint64_t seed = paint::seedOf(name);
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            // A face holds two rows of 4 pixels, each 3 of brick and 1 of mortar, and the bricks
            // divide the same way across. Upright joints lie at x = 3 and 7 in the upper row; the
            // shift of 2 puts them at x = 1 and 5 in the lower one.
            const int row = y / 4;
            const int shifted = (x + (row % 2) * 2) % 4;
            const bool joint = y % 4 == 3 || shifted == 3;
            // The noise is read by brick number, not by pixel, so a brick has one shade
            // throughout.
            const float shade = 0.9f + 0.2f * paint::lattice(seed, (x + (row % 2) * 2) / 4, row);
            paint::put(texture.colour, x, y, joint ? mortar : paint::scale(brick, shade));
        }
    }
    return texture;
}

FaceTexture glass(std::string_view name, glm::vec3 tint)
{
    FaceTexture texture;
    const bool mirror = name == "mirror";
    const glm::vec3 frame = name == "temperedGlass" ? hexColour(0x5a6470) : paint::mix(tint, glm::vec3(1.0f), 0.3f);
    // Fill, frame and glint are painted over one another in this order. Only a mirror is opaque
    // inside, with alpha 1 instead of 0.3.
    paint::fillRect(texture.colour, 0, 0, cell, cell, mirror ? hexColour(0xc8d8e0) : tint, mirror ? 1.0f : 0.3f);
    paint::frameRect(texture.colour, 0, 0, cell, cell, frame);
    // A diagonal glint so the pane reads as glass.
    paint::put(texture.colour, 2, 3, glm::vec3(1.0f), 0.7f);
    paint::put(texture.colour, 3, 2, glm::vec3(1.0f), 0.7f);
    texture.refraction = Bitmap(glm::uvec2(cell, cell), nullptr);
    // Red carries the index (1 + r / 255 * 2 would be ~1.5 here); green and blue the strength.
    paint::fillRect(*texture.refraction, 0, 0, cell, cell, glm::vec3(0.25f, 0.5f, 0.5f));
    if (mirror) {
        texture.specular = Bitmap(glm::uvec2(cell, cell), nullptr);
        paint::fillRect(*texture.specular, 0, 0, cell, cell, glm::vec3(1.0f));
    }
    return texture;
}

FaceTexture leaves(std::string_view name)
{
    FaceTexture texture;
    const glm::vec3 base = name == "mapleLeaves" ? hexColour(0xc8541a) : hexColour(0x3a8a2a);
    noisyFill(texture.colour, name, base, 0.3f);
    AssetRandom random(name);
    // Alpha 0 cuts the holes, which must come after the fill or the noise would close them again.
    // Positions may repeat, so nine is the most a face can have.
    for (int hole = 0; hole < 9; ++hole)
        paint::put(texture.colour, random.between(0, 7), random.between(0, 7), glm::vec3(0.0f), 0.0f);
    return texture;
}

glm::vec3 barkColour(std::string_view wood)
{
    static const std::map<std::string_view, uint32_t> colours { { "oak", 0x6a4a28 }, { "birch", 0xe0dcd0 },
        { "rubber", 0x5a4030 }, { "", 0x3a8a3a }, { "pine", 0x4a3020 }, { "maple", 0x7a5030 } };
    // A wood without an entry falls back to the oak colour.
    const auto found = colours.find(wood);
    return hexColour(found != colours.end() ? found->second : 0x6a4a28);
}

FaceTexture logSide(std::string_view name, glm::vec3 bark)
{
    FaceTexture texture;
    const uint64_t seed = paint::seedOf(name);
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            // Vertical grain: columns differ, rows only a little.
            const float column = paint::lattice(seed, x, 0);
            // This second reading is per pixel and darkens the high ones to three quarters. With a
            // column value of 0.5 the factor is 0.75 + 0.2 = 0.95, and a fleck there has 0.71.
            const float fleck = paint::lattice(seed, x, y) > 0.85f ? 0.75f : 1.0f;
            paint::put(texture.colour, x, y, paint::scale(bark, (0.75f + 0.4f * column) * fleck));
        }
    }
    return texture;
}

FaceTexture logEnd(glm::vec3 bark, glm::vec3 heart)
{
    FaceTexture texture;
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            // The centre of an 8 pixel face lies between pixels 3 and 4, hence 3.5.
            const float dx = static_cast<float>(x) - 3.5f;
            const float dy = static_cast<float>(y) - 3.5f;
            const float radius = std::sqrt(dx * dx + dy * dy);
            // Bark takes the outer border, which is at least 3.5 away, and the corners of the 6 x
            // 6 square inside it, as (1, 1) is 3.54 away. That leaves a rounded disc of wood.
            const bool edge = radius > 3.4f;
            // Rings alternate with the whole part of the scaled radius: the middle pixels have
            // 0.71 * 1.2 = 0.85, so 0 and light; (3, 2) has 1.90, so 1 and dark; (2, 2) has 2.55,
            // so 2 and light again.
            const bool ring = static_cast<int>(radius * 1.2f) % 2 == 1;
            paint::put(texture.colour, x, y, edge ? bark : paint::scale(heart, ring ? 0.82f : 1.0f));
        }
    }
    return texture;
}

FaceTexture planks()
{
    FaceTexture texture;
    const glm::vec3 wood = hexColour(0xb08850);
    const uint64_t seed = paint::seedOf("planks");
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            const int board = y / 2;
            // Boards are two pixels high, with the seam in the lower row. It moves by 3 from board
            // to board, to x = 0, 3, 6 and 1, so the seams do not line up.
            const bool seam = y % 2 == 1 && x == (board * 3) % cell;
            // Dividing x by 3 gives patches of up to 3 pixels along a board, and the lower row is
            // 0.1 darker to set it off from the next board.
            const float shade = 0.85f + 0.25f * paint::lattice(seed, x / 3, board) - (y % 2 == 1 ? 0.1f : 0.0f);
            paint::put(texture.colour, x, y, seam ? paint::scale(wood, 0.5f) : paint::scale(wood, shade));
        }
    }
    return texture;
}

FaceTexture lamp(bool on)
{
    FaceTexture texture;
    const glm::vec3 glow = on ? hexColour(0xfff4d0) : hexColour(0x8a8478);
    paint::fillRect(texture.colour, 0, 0, cell, cell, glow);
    // Frame and bars go over the glow, so they stay grey whether the lamp is on or off.
    paint::frameRect(texture.colour, 0, 0, cell, cell, hexColour(0x5a5a5a));
    paint::line(texture.colour, 0, 4, 7, 4, hexColour(0x5a5a5a));
    paint::line(texture.colour, 4, 0, 4, 7, hexColour(0x5a5a5a));
    if (on) {
        texture.light = Bitmap(glm::uvec2(cell, cell), nullptr);
        // The light covers the 6 x 6 pixels inside the frame, bars included. An unlit lamp has no
        // light map, so no "blocklm/" file is written for it.
        paint::fillRect(*texture.light, 1, 1, 6, 6, glow);
    }
    return texture;
}

FaceTexture crystal(glm::vec3 colour)
{
    FaceTexture texture;
    // The seed is fixed, so quartz and emerald have the same pattern and differ only in colour.
    noisyFill(texture.colour, "crystal", paint::scale(colour, 0.5f), 0.2f);
    texture.light = Bitmap(glm::uvec2(cell, cell), nullptr);
    for (int facet = 0; facet < 3; ++facet) {
        // The halved term widens the last gap, giving x = 1, 3 and 6. Each facet leans one pixel
        // to the right, so column 7 is the furthest reached, and their tips end at rows 1, 2 and
        // 3.
        const int x = 1 + facet * 2 + facet / 2;
        paint::line(texture.colour, x, 7, x + 1, 1 + facet, paint::mix(colour, glm::vec3(1.0f), 0.3f));
        paint::line(*texture.light, x, 7, x + 1, 1 + facet, colour);
    }
    return texture;
}

FaceTexture fluid(std::string_view name)
{
    static const std::map<std::string_view, uint32_t> colours { { "water", 0x2a5ad0 }, { "oil", 0x1a140c },
        { "petrol", 0xd8b830 }, { "refu", 0x50e030 }, { "plutonium", 0xd040a0 } };
    const std::string_view kind = lastPart(name);
    // faceLook() sends every name under "fluid/" here, and at() throws for a kind the table lacks,
    // so a new fluid needs its colour added above.
    const glm::vec3 base = hexColour(colours.at(kind));
    FaceTexture texture;
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            // Ripples: a diagonal wave that tiles over the 8 x 8 face.
            const float wave = std::sin(static_cast<float>(x + 2 * y) * 3.14159265f / 4.0f);
            // The wave repeats every 8 pixels across and every 4 down, so opposite edges meet.
            // Brightness runs from 0.78 to 1.02 of the base, and only water is translucent.
            paint::put(texture.colour, x, y, paint::scale(base, 0.9f + 0.12f * wave), kind == "water" ? 0.7f : 1.0f);
        }
    }
    if (kind == "water") {
        texture.refraction = Bitmap(glm::uvec2(cell, cell), nullptr);
        // By the formula in glass(), red 0.17 is an index of 1 + 0.17 * 2 = 1.34.
        paint::fillRect(*texture.refraction, 0, 0, cell, cell, glm::vec3(0.17f, 0.4f, 0.4f));
    }
    // These two glow evenly at half their base colour; the ripples show in the colour image only.
    if (kind == "refu" || kind == "plutonium") {
        texture.light = Bitmap(glm::uvec2(cell, cell), nullptr);
        paint::fillRect(*texture.light, 0, 0, cell, cell, paint::scale(base, 0.5f));
    }
    return texture;
}

FaceTexture wireOrPipe(std::string_view name)
{
    FaceTexture texture;
    const glm::vec3 colour = name == "copperWire" ? hexColour(0xd4763a) : hexColour(0x8e99a4);
    paint::fillRect(texture.colour, 0, 0, cell, cell, paint::scale(colour, 0.75f));
    // Rows 3 and 4 form a bright band, and the highlight then replaces row 3, so it has to be
    // drawn last.
    paint::fillRect(texture.colour, 0, 3, cell, 2, colour);
    paint::line(texture.colour, 0, 3, 7, 3, paint::mix(colour, glm::vec3(1.0f), 0.4f));
    return texture;
}

FaceTexture grass(bool top)
{
    // Using the dirt block's name and colour makes the soil under the fringe identical to that
    // block. The colour is repeated from stoneColours(), so the two must change together.
    FaceTexture texture = stoneLike("dirt", hexColour(0x7a5230));
    const glm::vec3 green = hexColour(0x4a9a30);
    if (top) {
        noisyFill(texture.colour, "grass/top", green, 0.25f);
        return texture;
    }
    AssetRandom random("grass/side");
    for (int x = 0; x < cell; ++x) {
        // Row 0 is the top, so each column gets 1 to 3 green pixels hanging down over the dirt.
        const int depth = random.between(1, 3);
        for (int y = 0; y < depth; ++y)
            paint::put(texture.colour, x, y, paint::scale(green, 0.9f + 0.2f * random.unit()));
    }
    return texture;
}

// Strips the suffix and looks up the rest as a dye, "red" for "redBricks". It is a test as well as
// a lookup: faceLook() takes an empty result to mean that the name is not a dyed block.
std::optional<glm::vec3> dyedColour(std::string_view name, std::string_view suffix)
{
    if (!name.ends_with(suffix))
        return std::nullopt;
    return paint::dyeColour(name.substr(0, name.size() - suffix.size()));
}

// Only the machineFace() call at the end can give an empty result, which generateBlockTextures()
// turns into a failure.
std::optional<FaceTexture> faceTexture(std::string_view name)
{
    switch (faceLook(name)) {
    case FaceLook::Fluid:
        return fluid(name);
    case FaceLook::Ore:
        return ore(name);
    case FaceLook::Grass:
        return grass(name == "grass/top");
    case FaceLook::Planks:
        return planks();
    case FaceLook::Leaves:
        return leaves(name);
    case FaceLook::Crystal:
        return crystal(name == "quartzCrystal" ? hexColour(0xf0a0f0) : hexColour(0x30e060));
    case FaceLook::WireOrPipe:
        return wireOrPipe(name);
    case FaceLook::Lamp:
        // The slashes make this match a whole folder level, so letters inside a longer word, as in
        // "iron", do not light the lamp.
        return lamp(name.find("/on/") != std::string_view::npos);
    case FaceLook::LogSide:
        // 7 is the length of "LogSide", which faceLook() has already found at the end of the name,
        // so the subtraction cannot wrap and leaves the wood's name. "LogTopBottom" below has 12.
        return logSide(name, barkColour(name.substr(0, name.size() - 7)));
    case FaceLook::LogEnd: {
        const glm::vec3 bark = barkColour(name.substr(0, name.size() - 12));
        return logEnd(bark, paint::mix(bark, hexColour(0xe0c890), 0.6f));
    }
    case FaceLook::Bricks: {
        static const std::map<std::string_view, uint32_t> colours { { "bricks", 0xa04a30 }, { "stoneBricks", 0x808080 },
            { "marbleBricks", 0xe4e0da }, { "basaltBricks", 0x3c3c44 } };
        const auto found = colours.find(name);
        // The dereference needs a dye. It has one because, outside this table, faceLook() gives
        // Bricks only to names that dyedColour() accepted; an undyed brick added there must be
        // added here too.
        return bricks(name, found != colours.end() ? hexColour(found->second) : *dyedColour(name, "Bricks"));
    }
    case FaceLook::Glass: {
        const auto dyed = dyedColour(name, "Glass");
        return glass(name, dyed ? *dyed : hexColour(0xc8e8f0));
    }
    case FaceLook::Stone:
        // at() finds its key because faceLook() tested the same last part against the same table.
        return stoneLike(name, hexColour(stoneColours().at(lastPart(name))));
    case FaceLook::Farmland:
        return farmland(name);
    case FaceLook::Torch:
        return torch(name);
    case FaceLook::Mushroom:
        return mushroom(name);
    case FaceLook::Pot:
        return pot(name);
    case FaceLook::Door:
        return door(name);
    case FaceLook::Crate:
        return crate(name);
    case FaceLook::Barrel:
        return barrel(name);
    case FaceLook::Pebble:
        return pebble();
    case FaceLook::Chain:
        return chain();
    case FaceLook::Creature:
        return creature(name);
    case FaceLook::Table:
        return table(name);
    case FaceLook::GrindingBowl:
        return grindingBowl(name);
    case FaceLook::DataCable:
        return dataCable(name);
    case FaceLook::MachinePanel:
        break;
    }
    return machineFace(name);
}
} // namespace

// The first match wins: folder, whole name, ending, then stone by last part. A name that matches
// nothing counts as a machine panel, which leaves machineFace() to accept or refuse it.
FaceLook faceLook(std::string_view name)
{
    // Prefixes first: a folder names the look of everything in it.
    static const std::array<std::pair<std::string_view, FaceLook>, 8> folders { {
        { "fluid/", FaceLook::Fluid },
        { "ore/", FaceLook::Ore },
        { "electricLamp/", FaceLook::Lamp },
        { "farmland/", FaceLook::Farmland },
        { "mushrooms/", FaceLook::Mushroom },
        { "pot/", FaceLook::Pot },
        { "barrel/", FaceLook::Barrel },
        { "dataCable/", FaceLook::DataCable },
    } };
    // The prefixes end in a slash, so "pot/" does not catch a plain name that merely begins with
    // those letters.
    for (const auto& [folder, look] : folders) {
        if (name.starts_with(folder))
            return look;
    }
    static const std::map<std::string_view, FaceLook> names {
        { "grass/top", FaceLook::Grass },
        { "grass/side", FaceLook::Grass },
        { "planks", FaceLook::Planks },
        { "leaves", FaceLook::Leaves },
        { "mapleLeaves", FaceLook::Leaves },
        { "quartzCrystal", FaceLook::Crystal },
        { "emeraldCrystal", FaceLook::Crystal },
        { "copperWire", FaceLook::WireOrPipe },
        { "fluidPipe", FaceLook::WireOrPipe },
        { "bricks", FaceLook::Bricks },
        { "stoneBricks", FaceLook::Bricks },
        { "marbleBricks", FaceLook::Bricks },
        { "basaltBricks", FaceLook::Bricks },
        { "glass", FaceLook::Glass },
        { "mirror", FaceLook::Glass },
        { "temperedGlass", FaceLook::Glass },
        { "torchSide", FaceLook::Torch },
        { "torchTop", FaceLook::Torch },
        { "torchBottom", FaceLook::Torch },
        { "torchIcon", FaceLook::Torch },
        { "door", FaceLook::Door },
        { "oakDoor", FaceLook::Door },
        { "crateSide", FaceLook::Crate },
        { "crateTopBottom", FaceLook::Crate },
        { "pebble", FaceLook::Pebble },
        { "chain", FaceLook::Chain },
        { "blob", FaceLook::Creature },
        { "blobFront", FaceLook::Creature },
        { "zype", FaceLook::Creature },
        { "zypeFront", FaceLook::Creature },
        { "constructTableTop", FaceLook::Table },
        { "constructTableSide", FaceLook::Table },
        { "constructTableBottom", FaceLook::Table },
        { "grindingBowlTop", FaceLook::GrindingBowl },
        { "grindingBowlSide", FaceLook::GrindingBowl },
    };
    if (const auto found = names.find(name); found != names.end())
        return found->second;
    if (name.ends_with("LogSide"))
        return FaceLook::LogSide;
    if (name.ends_with("LogTopBottom"))
        return FaceLook::LogEnd;
    if (dyedColour(name, "Bricks"))
        return FaceLook::Bricks;
    if (dyedColour(name, "Glass"))
        return FaceLook::Glass;
    // Only the last part counts, so a stone name inside a machine's folder is stone too and does
    // not reach machineFace(). generateBlockBiasMaps() leaves such names out again by their slash.
    if (stoneColours().contains(lastPart(name)))
        return FaceLook::Stone;
    return FaceLook::MachinePanel;
}

// Has to run before generateBlockBiasMaps(), which looks for the "blocktex/" images in the tree
// and skips a block whose colours are not there.
void generateBlockTextures(AssetTree& tree)
{
    for (const std::string& name : assetnames::blockTextures()) {
        const std::optional<FaceTexture> drawn = faceTexture(name);
        if (!drawn) {
            // A missing drawing stops the run at once. A failed write does not end the loop, but
            // the tree ignores the writes that follow.
            tree.fail("no drawing for the machine face '" + name + "'");
            return;
        }
        const FaceTexture& texture = *drawn;
        tree.writePng("blocktex/" + name + ".png", texture.colour);
        if (texture.light)
            tree.writePng("blocklm/" + name + ".png", *texture.light);
        if (texture.specular)
            tree.writePng("blockspecular/" + name + ".png", *texture.specular);
        if (texture.refraction)
            tree.writePng("blockrefract/" + name + ".png", *texture.refraction);
    }
}

} // namespace quarrytide
