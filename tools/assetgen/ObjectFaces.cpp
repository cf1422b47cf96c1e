// Faces of the small things a player places or finds: tilled farmland, torches, mushrooms, cooking
// pots, doors, crates, barrels, pebbles, chains, the two creatures, the construction table, the
// grinding bowl and data cables. Their sprites fill only part of the 8 x 8 x 8 cell, so each face
// puts its detail where the sprite's boxes show it, and pixels of alpha 0 carve voxels away
// (the round mushroom cap, the chain's links, the pebble's outline).

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "AssetRandom.h"
#include "BlockFaces.h"
#include "Paint.h"

namespace quarrytide::blockfaces {

namespace {
using paint::hexColour;

// The last character of the name as a digit from 0 to 3 ("fertility2", "side7" & 3).
int trailingLevel(std::string_view name) { return std::clamp(name.back() - '0', 0, 9); }

void lightWhereBright(FaceTexture& texture, float threshold)
{
    // The glowing parts of a face are its bright warm pixels: copy them into the light map.
    const glm::uvec2 size = texture.colour.getSize();
    texture.light = Bitmap(size, nullptr);
    for (unsigned y = 0; y < size.y; ++y) {
        for (unsigned x = 0; x < size.x; ++x) {
            const RGBABytes pixel = texture.colour.getColor({ x, y });
            if (pixel.a != 0 && pixel.r >= threshold * 255.0f && pixel.r > pixel.b + 60)
                texture.light->setColor({ x, y }, pixel);
        }
    }
}

glm::vec3 soilColour(int fertility)
{
    // Poor soil is pale and dusty; rich soil dark and warm.
    return paint::mix(hexColour(0x9c7e5c), hexColour(0x4e3018), static_cast<float>(fertility) / 3.0f);
}
} // namespace

FaceTexture farmland(std::string_view name)
{
    // farmland/<xorient|yorient>/<water<w>|wetSide>/fertility<f>
    FaceTexture texture;
    const int fertility = std::min(trailingLevel(name), 3);
    const bool acrossX = name.find("/yorient/") == std::string_view::npos;
    const size_t waterAt = name.find("/water");
    const bool wetSide = name.find("/wetSide/") != std::string_view::npos;
    const bool side = wetSide || name.find("/water0/") != std::string_view::npos;
    const int water = waterAt == std::string_view::npos ? 0 : std::clamp(name[waterAt + 6] - '0', 0, 3);
    const glm::vec3 soil = soilColour(fertility);
    const uint64_t seed = paint::seedOf(name.substr(0, name.rfind('/')));
    const glm::vec3 puddle = hexColour(0x34506e);
    // The top and the dry sides share a name; the sides look the same as a dry top turned on edge,
    // so the one image serves both: furrows across the face, wetness filling them from the middle.
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            const int across = acrossX ? y : x;
            const int along = acrossX ? x : y;
            const float noise = 0.88f + 0.24f * paint::lattice(seed, x, y);
            const bool ridge = across % 2 == 1;
            glm::vec3 colour = paint::scale(soil, (ridge ? 1.08f : 0.72f) * noise);
            if (wetSide)
                colour = paint::scale(colour, 0.7f);
            const int reach = water < 3 ? water : 4;
            if (!side && !ridge && std::abs(2 * along - 7) < 2 * reach)
                colour = paint::mix(paint::scale(soil, 0.5f), puddle, 0.45f + 0.1f * static_cast<float>(water));
            paint::put(texture.colour, x, y, colour);
        }
    }
    // Humus crumbs on the ridges: the richer the soil, the more.
    AssetRandom random(name);
    for (int crumb = 0; crumb < 2 * fertility; ++crumb) {
        const int along = random.between(0, 7);
        const int across = 1 + 2 * random.between(0, 3);
        paint::put(texture.colour, acrossX ? along : across, acrossX ? across : along, hexColour(0x24140a));
    }
    if (!side && water > 0) {
        // A glint on the water standing in the middle furrow.
        paint::put(texture.colour, acrossX ? 3 : 4, acrossX ? 4 : 3, hexColour(0x8ab0d0));
    }
    return texture;
}

FaceTexture torch(std::string_view name)
{
    FaceTexture texture;
    Bitmap& image = texture.colour;
    if (name == "torchIcon") {
        paint::pixelArt(image, 0, 0,
            { "...y....", "..yWo...", "..oYYo..", "...oo...", "...hd...", "...hd...", "...hd...", "...hd..." },
            { { 'W', 0xfffbe0 }, { 'Y', 0xf8e040 }, { 'y', 0xf8d070 }, { 'o', 0xf08020 }, { 'h', 0x9a6a3a },
                { 'd', 0x6a4422 } });
    } else if (name == "torchTop") {
        paint::fillRect(image, 0, 0, cell, cell, hexColour(0xf08020));
        paint::fillRect(image, 2, 2, 4, 4, hexColour(0xf8d040));
        paint::fillRect(image, 3, 3, 2, 2, hexColour(0xfffbe0));
    } else if (name == "torchBottom") {
        paint::fillRect(image, 0, 0, cell, cell, hexColour(0x6a4422));
        paint::fillRect(image, 3, 3, 2, 2, hexColour(0x9a6a3a));
    } else {
        // The stick shows in columns 3 and 4 and rows 1 to 7; every pair of columns repeats it,
        // so the face reads the same from any side.
        for (int x = 0; x < cell; ++x) {
            const bool lit = x % 2 == 1;
            paint::put(image, x, 0, hexColour(0xf8e040), 0.0f);
            paint::put(image, x, 1, lit ? hexColour(0xfffbe0) : hexColour(0xf8d040));
            paint::put(image, x, 2, lit ? hexColour(0xf8a030) : hexColour(0xf08020));
            paint::put(image, x, 3, hexColour(0x3a2414));
            for (int y = 4; y < cell; ++y)
                paint::put(image, x, y, lit ? hexColour(0x6a4422) : hexColour(0x9a6a3a));
        }
    }
    if (name != "torchBottom")
        lightWhereBright(texture, 0.9f);
    return texture;
}

FaceTexture mushroom(std::string_view name)
{
    // mushrooms/<variety>/<icon|top|bottom>
    FaceTexture texture;
    Bitmap& image = texture.colour;
    const std::string_view face = lastPart(name);
    const bool agaric = name.find("/agaric/") != std::string_view::npos;
    const bool oyster = name.find("/oyster/") != std::string_view::npos;
    const uint32_t cap = agaric ? 0xd0281c : oyster ? 0xb4aa98 : 0xa87848;
    const uint32_t capDark = agaric ? 0x8a1a10 : oyster ? 0x7a7466 : 0x6a4a2a;
    const uint32_t spot = agaric ? 0xf8f4ec : oyster ? 0xd8d2c4 : 0xc8a070;
    const std::initializer_list<paint::Ink> inks { { 'c', cap }, { 'd', capDark }, { 's', spot }, { 'g', 0xe8dcc8 },
        { 'G', 0xb8a890 }, { 't', 0xf0e8d8 }, { 'T', 0xc8bca8 } };
    // Per variety: the fly agaric, the oyster mushroom, the bonnet.
    static constexpr std::array<paint::Art, 3> tops { {
        { "..cccc..", ".cscccc.", "cccccsc.", "ccsccccc", "ccccccsc", ".ccsccc.", ".cccccc.", "..cccc.." },
        { "........", ".cccccc.", "cssssssc", "cccccccc", "cscsscsc", "cccccccc", ".cccccc.", "........" },
        { "..cccc..", ".cccccc.", "ccdddccc", "ccdssdcc", "ccdssdcc", "cccddccc", ".cccccc.", "..cccc.." },
    } };
    // The side: the cap over rows 1 to 4 and the stem below, as the sprite's boxes stand.
    static constexpr std::array<paint::Art, 3> sides { {
        { "........", "..cscc..", ".ccccsc.", "cscccccc", "dddddddd", "...tT...", "...tT...", "..ttTT.." },
        { "........", "........", ".cccccc.", "cscsscsc", "dddddddd", "...tT...", "...tT...", "...tT..." },
        { "........", "...cc...", "..cccc..", ".cddddc.", "dddddddd", "...tT...", "...tT...", "...tT..." },
    } };
    // Gills running out from the stem.
    static constexpr paint::Art gills { "..gGgG..", ".GgGgGg.", "gGgttGgG", "GgtTTtgG", "gGtTTtGg", "GgGttgGg",
        ".gGgGgG.", "..GgGg.." };
    const size_t variety = agaric ? 0 : oyster ? 1 : 2;
    paint::pixelArt(image, 0, 0, face == "top" ? tops[variety] : face == "bottom" ? gills : sides[variety], inks);
    return texture;
}

FaceTexture pot(std::string_view name)
{
    // pot/<stone|iron>/side<state>, states 4 to 7 lit, the temperature in the low two bits; .../top.
    FaceTexture texture;
    Bitmap& image = texture.colour;
    const bool iron = name.find("/iron/") != std::string_view::npos;
    const glm::vec3 wall = hexColour(iron ? 0x4a4e56 : 0x8c8a84);
    if (lastPart(name) == "top") {
        noisyFill(image, name, wall, 0.1f);
        paint::fillRect(image, 1, 1, 6, 6, paint::scale(wall, 0.45f));
        // Water standing in the pot.
        paint::fillRect(image, 2, 2, 4, 4, hexColour(0x3a5a7a));
        paint::put(image, 3, 3, hexColour(0x9ac0e0));
        return texture;
    }
    const int state = trailingLevel(name);
    const bool lit = state >= 4;
    const float heat = static_cast<float>(state & 3) / 3.0f;
    // Rows 1 to 4 are the wall, 5 the floor slab, 6 the fire under it and 7 the base.
    const glm::vec3 hot = paint::mix(wall, hexColour(0xc04020), 0.45f * heat);
    noisyFill(image, name.substr(0, name.rfind('/')), hot, 0.1f);
    paint::fillRect(image, 0, 0, cell, 1, glm::vec3(0.0f), 0.0f);
    paint::fillRect(image, 0, 1, cell, 1, paint::mix(hot, glm::vec3(1.0f), 0.25f));
    paint::fillRect(image, 0, 5, cell, 1, paint::scale(hot, 0.7f));
    paint::fillRect(image, 0, 7, cell, 1, paint::scale(wall, 0.6f));
    for (int x = 0; x < cell; ++x) {
        const bool log = x % 3 != 2;
        glm::vec3 colour = log ? hexColour(0x6a4422) : hexColour(0x2a1a10);
        if (lit)
            colour = log ? hexColour(x % 2 ? 0xf8d040 : 0xf08020) : hexColour(0xe05010);
        paint::put(image, x, 6, colour);
    }
    if (lit)
        lightWhereBright(texture, 0.85f);
    return texture;
}

FaceTexture door(std::string_view name)
{
    FaceTexture texture;
    const std::initializer_list<paint::Ink> inks { { 'f', 0x6a4422 }, { 'b', 0xb0804a }, { 'B', 0x9a6c3c },
        { 'k', 0x2a2a2e }, { 'l', 0xc8965a } };
    if (name == "oakDoor") {
        paint::pixelArt(texture.colour, 0, 0,
            { ".ffffff.", ".fbBbBf.", ".fbBbBf.", ".ffffff.", ".fbBbkf.", ".fbBbBf.", ".fbBbBf.", ".ffffff." }, inks);
        return texture;
    }
    // Upright boards between a frame, a cross rail, and the latch on the right.
    paint::pixelArt(texture.colour, 0, 0,
        { "ffffffff", "flBbBbBf", "flBbBbBf", "ffffffff", "flBbBbkf", "flBbBbBf", "flBbBbBf", "ffffffff" }, inks);
    return texture;
}

FaceTexture crate(std::string_view name)
{
    FaceTexture texture;
    const std::initializer_list<paint::Ink> inks { { 'f', 0x5a3a1c }, { 'p', 0xc09458 }, { 'P', 0xa87c44 },
        { 'n', 0x3a3a3a } };
    if (name == "crateSide") {
        // Boards behind a frame and a diagonal brace.
        paint::pixelArt(texture.colour, 0, 0,
            { "nffffffn", "fppppPff", "fPPPPffp", "fpppffpf", "fPPffPPf", "fpffpppf", "fffPPPPf", "nffffffn" }, inks);
        return texture;
    }
    paint::pixelArt(texture.colour, 0, 0,
        { "nffffffn", "fppppppf", "fPPPPPPf", "ffffffff", "fppppppf", "fPPPPPPf", "fppppppf", "nffffffn" }, inks);
    return texture;
}

FaceTexture barrel(std::string_view name)
{
    // barrel/<wooden|lead|steel>/<side|top|bottom>; the sprite is the middle six columns.
    FaceTexture texture;
    Bitmap& image = texture.colour;
    const bool wooden = name.find("/wooden/") != std::string_view::npos;
    const glm::vec3 body = hexColour(wooden                 ? 0xa87a44
            : name.find("/lead/") != std::string_view::npos ? 0x6a6f8c
                                                            : 0x8e99a4);
    const glm::vec3 band = wooden ? hexColour(0x4a4e56) : paint::scale(body, 0.65f);
    if (lastPart(name) == "side") {
        for (int y = 0; y < cell; ++y) {
            for (int x = 0; x < cell; ++x) {
                // Staves (or ribs) shaded towards the edges, so the barrel looks round.
                const float round = 1.0f - 0.07f * std::abs(2.0f * static_cast<float>(x) - 7.0f) / 2.0f;
                const float stave = wooden && x % 2 == 0 ? 0.9f : 1.0f;
                paint::put(image, x, y, paint::scale(body, round * stave));
            }
        }
        paint::fillRect(image, 0, 1, cell, 1, band);
        paint::fillRect(image, 0, 6, cell, 1, band);
        if (!wooden) {
            texture.specular = Bitmap(image.getSize(), nullptr);
            paint::fillRect(*texture.specular, 0, 0, cell, cell, glm::vec3(0.0f, 0.5f, 0.0f));
        }
        return texture;
    }
    // The lid: a rim ring around boards (or a plate) with the bung.
    noisyFill(image, name, paint::scale(body, 0.95f), 0.08f);
    if (wooden) {
        for (int y = 1; y < 7; ++y)
            paint::fillRect(image, 1, y, 6, 1, paint::scale(body, y % 2 ? 1.0f : 0.88f));
    }
    paint::frameRect(image, 1, 1, 6, 6, band);
    if (lastPart(name) == "top")
        paint::fillRect(image, 4, 3, 1, 1, hexColour(0x1a1410));
    return texture;
}

FaceTexture pebble()
{
    // A rounded stone resting on the ground, lit from the upper left; the sprite's small box sees
    // its middle, and the outline gives the icon its shape.
    FaceTexture texture;
    paint::pixelArt(texture.colour, 0, 0,
        { "........", "........", "........", "..hhll..", ".hllmmm.", ".lmmmmd.", ".mmmmdd.", "..dddd.." },
        { { 'h', 0xd0ccc4 }, { 'l', 0xa8a49c }, { 'm', 0x86827a }, { 'd', 0x5e5a54 } });
    return texture;
}

FaceTexture chain()
{
    // Links seen face on and edge on, one above the other; the holes are left empty.
    FaceTexture texture;
    paint::pixelArt(texture.colour, 0, 0,
        { "...Mm...", "..MmmD..", "..m..D..", "..m..D..", "..mmDD..", "...Mm...", "...Mm...", "...mD..." },
        { { 'M', 0xe0e6ee }, { 'm', 0xa8b0b8 }, { 'D', 0x707880 } });
    texture.specular = Bitmap(texture.colour.getSize(), nullptr);
    paint::fillRect(*texture.specular, 0, 0, cell, cell, glm::vec3(0.0f, 0.7f, 0.0f));
    return texture;
}

FaceTexture creature(std::string_view name)
{
    // The blob is a pale glowing jelly; the zype a violet scaled one. Their fronts look at you.
    FaceTexture texture;
    const bool blob = name.starts_with("blob");
    noisyFill(texture.colour, blob ? "blob" : "zype", hexColour(blob ? 0xcdeee0 : 0x8448b8), blob ? 0.12f : 0.25f);
    if (name.ends_with("Front")) {
        const uint32_t eye = blob ? 0x20302au : 0xf8e040u;
        paint::pixelArt(texture.colour, 0, 0,
            { "........", "........", ".ww..ww.", ".we..we.", "........", "..m..m..", "...mm...", "........" },
            { { 'w', blob ? 0xffffffu : 0x2a1040u }, { 'e', eye }, { 'm', blob ? 0x5a8a78u : 0x2a1040u } });
    }
    if (blob) {
        texture.light = Bitmap(texture.colour.getSize(), nullptr);
        paint::fillRect(*texture.light, 0, 0, cell, cell, glm::vec3(0.55f));
    }
    return texture;
}

FaceTexture table(std::string_view name)
{
    FaceTexture texture;
    const std::initializer_list<paint::Ink> inks { { 'f', 0x6a4422 }, { 'p', 0xc09458 }, { 'P', 0xa87c44 },
        { 'g', 0x8a8a8a }, { 'G', 0xc8c8c8 }, { 'h', 0x8a5a2b }, { 'k', 0x2a1a10 } };
    if (name == "constructTableTop") {
        // The work top: a board in a frame, ruled into four squares, with a square and a pencil.
        paint::pixelArt(texture.colour, 0, 0,
            { "ffffffff", "fpppfppf", "fpGGfPPf", "fpGpfPPf", "ffffffff", "fPPpfphf", "fPPpfhpf", "ffffffff" }, inks);
    } else if (name == "constructTableSide") {
        // The top's edge, the legs, and tools hanging between them.
        paint::pixelArt(texture.colour, 0, 0,
            { "pppppppp", "ffffffff", "fk....kf", "fk.Gg.kf", "fk..h.kf", "fk..h.kf", "fk....kf", "fk....kf" }, inks);
    } else {
        noisyFill(texture.colour, name, hexColour(0x7a5430), 0.12f);
    }
    return texture;
}

FaceTexture grindingBowl(std::string_view name)
{
    FaceTexture texture;
    const glm::vec3 stone = hexColour(0x9a968c);
    noisyFill(texture.colour, name, stone, 0.14f);
    if (name == "grindingBowlTop") {
        // The hollow of the bowl inside its rim, with the grinding stone lying in it.
        paint::disc(texture.colour, 4.0f, 4.0f, 3.0f, paint::scale(stone, 0.55f));
        paint::disc(texture.colour, 4.0f, 4.0f, 1.6f, paint::scale(stone, 0.4f));
        paint::line(texture.colour, 2, 5, 5, 2, hexColour(0xd0ccc0));
        return texture;
    }
    // The bowl is the lower half of the cell: a lighter lip on top of its wall.
    paint::fillRect(texture.colour, 0, 4, cell, 1, paint::mix(stone, glm::vec3(1.0f), 0.3f));
    paint::fillRect(texture.colour, 0, 7, cell, 1, paint::scale(stone, 0.7f));
    return texture;
}

FaceTexture dataCable(std::string_view name)
{
    // dataCable/<side>/<connected|tip|xonly|yonly|zonly> and dataCable/icon: a dark sheath with a
    // green signal line along the cable, and a connector plate at a tip.
    FaceTexture texture;
    Bitmap& image = texture.colour;
    const std::string_view shape = lastPart(name);
    noisyFill(image, "dataCable", hexColour(0x2c3430), 0.1f);
    const glm::vec3 signal = hexColour(0x38d88a);
    if (shape == "tip") {
        paint::frameRect(image, 1, 1, 6, 6, hexColour(0x8e99a4));
        paint::fillRect(image, 3, 3, 2, 2, signal);
        return texture;
    }
    const bool upright = shape == "yonly" || shape == "zonly";
    for (int step = 0; step < cell; ++step) {
        if (step % 3 == 2)
            continue;
        paint::put(image, upright ? 3 : step, upright ? step : 3, signal);
        paint::put(image, upright ? 4 : step, upright ? step : 4, paint::scale(signal, 0.6f));
    }
    return texture;
}

} // namespace quarrytide::blockfaces
