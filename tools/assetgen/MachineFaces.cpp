// The faces of machines and casings: a riveted panel in the machine's own metal, a symbol per
// port kind, and on the machine's front, icon and state faces a picture of what it does (a
// furnace's window, a macerator's teeth, a pump's impeller, a reactor's core, a clock's face).
// Casings wear their tier's metal; the indicator lights show their four channel lamps. A face
// name the drawings do not know is refused, so a new kind gets art before it ships.

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "AssetRandom.h"
#include "BlockFaces.h"
#include "Paint.h"

namespace quarrytide {

namespace {
using namespace blockfaces;
using paint::hexColour;

// Each machine's panel colour, so that machines differ at a glance even where their pictures are
// small; the casings take their tier's metal.
const std::map<std::string_view, uint32_t>& panelMetals()
{
    static const std::map<std::string_view, uint32_t> metals {
        { "tin", 0xc4ccd2 },
        { "steel", 0x5e6872 },
        { "lead", 0x4e5270 },
        { "accumulator", 0x4a5a6a },
        { "beltJunction", 0x7a7e84 },
        { "blockPlacer", 0x8a7a5a },
        { "centrifuge", 0x8a96a2 },
        { "chemicalReactor", 0x5a7a6a },
        { "combustionGenerator", 0x6a5a50 },
        { "dynamo", 0x6a7080 },
        { "electricFurnace", 0x7a6a62 },
        { "engineeringTable", 0x8a7050 },
        { "incinerator", 0x5a4a44 },
        { "indicatorLights", 0x3a3e44 },
        { "itemExtractor", 0x7a8a6a },
        { "logicBox", 0x3a5a4a },
        { "macerator", 0x8a8a80 },
        { "miningRig", 0x9a8a4a },
        { "nuclearReactor", 0x5a6a50 },
        { "oilRefinery", 0x4a4a52 },
        { "pump", 0x4a6a8a },
        { "quartzClock", 0xa08aa0 },
        { "steamGenerator", 0x7a7a82 },
        { "substation", 0x6a6a5a },
        { "uraniumRefinery", 0x4a6a4a },
    };
    return metals;
}

// A picture drawn over the panel: '.' leaves the panel showing.
struct Emblem {
    paint::Art art;
    // Unused entries keep the key 0, which no row holds.
    paint::Ink inks[7];
};

constexpr uint32_t ink = 0x1e2024;
constexpr uint32_t glassDark = 0x202830;

// The faces a machine kind has, named as the engine names them.
enum class FaceKind { Plain, Top, Port, Picture, Lamps };

struct ParsedFace {
    std::string_view machine;
    std::string_view face;
};

// "machine/face", "casing/<tier>/face", "beltJunction/top/<n>", and the single names the engine
// gives two icons ("accumulatorOutput", "centrifugeIcon").
ParsedFace parse(std::string_view name)
{
    if (name == "accumulatorOutput")
        return { "accumulator", "icon" };
    if (name == "centrifugeIcon")
        return { "centrifuge", "icon" };
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos)
        return { name, "" };
    std::string_view machine = name.substr(0, slash);
    std::string_view rest = name.substr(slash + 1);
    if (machine == "casing") {
        const size_t tierEnd = rest.find('/');
        if (tierEnd == std::string_view::npos)
            return { "", "" };
        return { rest.substr(0, tierEnd), rest.substr(tierEnd + 1) };
    }
    if (machine == "beltJunction" && rest.starts_with("top/"))
        return { machine, "top" };
    return { machine, rest };
}

std::optional<FaceKind> kindOf(std::string_view face)
{
    static const std::map<std::string_view, FaceKind> kinds {
        { "side", FaceKind::Plain },
        { "blank", FaceKind::Plain },
        { "bottom", FaceKind::Plain },
        { "top", FaceKind::Top },
        { "input", FaceKind::Port },
        { "output", FaceKind::Port },
        { "outputDefault", FaceKind::Port },
        { "outputNeg", FaceKind::Port },
        { "outputPos", FaceKind::Port },
        { "electricInput", FaceKind::Port },
        { "electricOutput", FaceKind::Port },
        { "fluidInput", FaceKind::Port },
        { "fluidOutput", FaceKind::Port },
        { "data", FaceKind::Port },
        { "dataInput", FaceKind::Port },
        { "dataOutput", FaceKind::Port },
        { "placing", FaceKind::Port },
        { "icon", FaceKind::Picture },
        { "front", FaceKind::Picture },
        { "frontOn", FaceKind::Picture },
        { "off", FaceKind::Picture },
        { "on", FaceKind::Picture },
        { "cold", FaceKind::Picture },
        { "hot", FaceKind::Picture },
        { "default", FaceKind::Picture },
        { "dormant", FaceKind::Picture },
        { "reacting", FaceKind::Picture },
        { "lvl0", FaceKind::Picture },
        { "lvl1", FaceKind::Picture },
        { "lvl2", FaceKind::Picture },
        { "lvl3", FaceKind::Picture },
    };
    if (const auto found = kinds.find(face); found != kinds.end())
        return found->second;
    if (face.starts_with("state") && face.size() > 5) {
        const std::string digits(face.substr(5));
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 2 && std::stoi(digits) < 16)
            return FaceKind::Lamps;
    }
    return std::nullopt;
}

void panel(Bitmap& image, int top, glm::vec3 metal)
{
    paint::fillRect(image, 0, top, cell, cell, metal);
    paint::frameRect(image, 0, top, cell, cell, paint::scale(metal, 0.65f));
    for (int corner = 0; corner < 4; ++corner)
        paint::put(image, 1 + (corner % 2) * 5, top + 1 + (corner / 2) * 5, paint::scale(metal, 1.3f));
}

// The symbol of a port kind: items in blue and out in orange (red and green for a junction's
// two other exits), energy as a yellow bolt (in on a dark socket, out in a bright ring), fluid as
// a drop (in filled, out ringed), data as green dots, and a block placer's nozzle.
void portSymbol(Bitmap& image, std::string_view face)
{
    const glm::vec3 white(1.0f);
    if (face == "input") {
        paint::fillRect(image, 2, 2, 4, 4, hexColour(0x2a5ad0));
        // A wedge pointing in.
        paint::fillRect(image, 2, 3, 4, 1, white);
        paint::fillRect(image, 3, 4, 2, 1, white);
        return;
    }
    if (face.starts_with("output")) {
        const glm::vec3 colour = face == "outputNeg" ? hexColour(0xd03030)
            : face == "outputPos"                    ? hexColour(0x30c030)
                                                     : hexColour(0xe08020);
        paint::fillRect(image, 2, 2, 4, 4, colour);
        // A wedge pointing out.
        paint::fillRect(image, 3, 3, 2, 1, white);
        paint::fillRect(image, 2, 4, 4, 1, white);
        return;
    }
    if (face == "electricInput" || face == "electricOutput") {
        const bool out = face == "electricOutput";
        paint::fillRect(image, 1, 1, 6, 6, out ? hexColour(0xf0a020) : hexColour(0x2a2a30));
        const glm::vec3 bolt = out ? hexColour(0x2a2a30) : hexColour(0xf0d020);
        paint::line(image, 4, 1, 2, 4, bolt);
        paint::line(image, 2, 4, 5, 4, bolt);
        paint::line(image, 5, 4, 3, 7, bolt);
        return;
    }
    if (face == "fluidInput" || face == "fluidOutput") {
        const bool out = face == "fluidOutput";
        if (out)
            paint::frameRect(image, 1, 1, 6, 6, hexColour(0x40d0e0));
        const glm::vec3 water = out ? hexColour(0x40d0e0) : hexColour(0x2050c0);
        paint::put(image, 4, 2, water);
        paint::fillRect(image, 3, 3, 3, 1, water);
        paint::fillRect(image, 2, 4, 4, 2, water);
        paint::put(image, 3, 4, hexColour(0xd0f0ff));
        if (!out)
            paint::fillRect(image, 2, 6, 4, 1, hexColour(0x10307a));
        return;
    }
    if (face.starts_with("data")) {
        const bool out = face == "dataOutput";
        const glm::vec3 colour = out ? hexColour(0x30e0a0) : hexColour(0x20a060);
        // A dark socket, so the green dots show on a light casing too.
        paint::fillRect(image, 1, 1, 6, 6, hexColour(0x1a2a24));
        for (int y = 2; y < 6; y += 2) {
            for (int x = 2; x < 6; x += 2)
                paint::put(image, x, y, colour);
        }
        if (out)
            paint::frameRect(image, 1, 1, 6, 6, colour);
        if (face == "dataInput")
            paint::fillRect(image, 3, 3, 2, 2, colour);
        return;
    }
    // "placing": the nozzle a block placer sets blocks through.
    paint::disc(image, 4.0f, 4.0f, 2.2f, hexColour(0xe0e0e0));
    paint::put(image, 4, 4, hexColour(0x303030));
}

// The four lamps of the indicator lights, one per data channel in the channel colours (red,
// green, blue, magenta for channels 0 to 3, as the panels show them), lit where the state's bit
// is set. Channel n sits in quadrant n: top left, top right, bottom left, bottom right.
void lamps(FaceTexture& texture, int state)
{
    static constexpr std::array<uint32_t, 4> colours { 0xf03030, 0x30e040, 0x4070ff, 0xf040f0 };
    texture.light = Bitmap(glm::uvec2(cell, cell), nullptr);
    for (int channel = 0; channel < 4; ++channel) {
        const bool lit = (state >> channel & 1) != 0;
        const int left = (channel % 2) * 4;
        const int top = (channel / 2) * 4;
        const glm::vec3 colour = hexColour(colours[static_cast<size_t>(channel)]);
        paint::fillRect(texture.colour, left, top, 4, 4, hexColour(0x1a1c20));
        paint::fillRect(texture.colour, left + 1, top + 1, 2, 2, lit ? colour : paint::scale(colour, 0.22f));
        if (!lit)
            continue;
        paint::put(texture.colour, left + 1, top + 1, paint::mix(colour, glm::vec3(1.0f), 0.6f));
        // The glow spills onto the lamp's rim.
        paint::frameRect(texture.colour, left, top, 4, 4, paint::scale(colour, 0.5f));
        paint::fillRect(*texture.light, left, top, 4, 4, paint::scale(colour, 0.8f));
    }
}

// The picture of a machine in one of its states; none for a machine without one.
std::optional<Emblem> emblem(std::string_view machine, std::string_view face)
{
    const bool running = face == "on" || face == "hot" || face == "reacting" || face == "frontOn";
    if (machine == "accumulator")
        return Emblem { { "........", ".c.c.c..", "kykykyk.", "kYkYkYk.", "kYkYkYk.", "kYkYkYk.", "kkkkkkk.",
                            "........" },
            { { 'k', ink }, { 'y', 0xe0e0e0 }, { 'Y', 0x40d040 }, { 'c', 0xd4763a } } };
    if (machine == "centrifuge")
        return Emblem { { "..kkkk..", ".kwkkwk.", "kkwkkwkk", "kwwhhwwk", "kwwhhwwk", "kkwkkwkk", ".kwkkwk.",
                            "..kkkk.." },
            { { 'k', ink }, { 'w', 0xa8d0f0 }, { 'h', 0xf0f0f0 } } };
    if (machine == "chemicalReactor") {
        // Its burnt wall is charred stone, drawn with the rocks.
        const uint32_t liquid = running ? 0xf08a30u : 0x50c8a0u;
        const uint32_t bubble = running ? 0xfff0a0u : 0xc0f8e0u;
        return Emblem { { "..gggg..", "...gg...", "...gg...", "..gLLg..", ".gLoLLg.", "gLLLLoLg", "gLoLLLLg",
                            ".gggggg." },
            { { 'g', 0x90b0c0 }, { 'L', liquid }, { 'o', bubble } } };
    }
    if (machine == "electricFurnace")
        return Emblem { { "........", ".kkkkkk.", ".kffffk.", ".kfFFfk.", ".kffffk.", ".kkkkkk.", ".cccccc.",
                            "........" },
            { { 'k', ink }, { 'f', running ? 0xf06010u : glassDark }, { 'F', running ? 0xffd040u : 0x303a44u },
                { 'c', running ? 0xff8040u : 0x8a4a30u } } };
    if (machine == "engineeringTable")
        return Emblem { { "........", ".mm..m..", ".mmmmm..", ".mm..m..", "...hh...", "..hh....", ".hh.....",
                            "........" },
            { { 'm', 0xd8dde2 }, { 'h', 0xc08040 } } };
    if (machine == "itemExtractor")
        return Emblem { { "........", ".kkkkkk.", ".kbbbbk.", "..kbbk..", "...kk...", "...aa...", "..aaaa..",
                            "...aa..." },
            { { 'k', ink }, { 'b', 0xb08050 }, { 'a', 0xe08020 } } };
    if (machine == "logicBox")
        return Emblem { { "..p.p...", ".kkkkkk.", "pkgkkkkp", ".kkggkk.", "pkkkkgkp", ".kkkkkk.", "..p.p...",
                            "........" },
            { { 'k', ink }, { 'p', 0xd8d8d8 }, { 'g', 0x30e0a0 } } };
    if (machine == "macerator") {
        // Two rows of teeth, closed when idle and biting apart with dust between when running.
        if (running)
            return Emblem { { "........", "wwwwwwww", "w.w.w.w.", "..d.d...", ".d.d..d.", ".w.w.w.w", "wwwwwwww",
                                "........" },
                { { 'w', 0xe8e8e0 }, { 'd', 0xb0a070 } } };
        return Emblem { { "........", "........", "wwwwwwww", "w.w.w.w.", ".w.w.w.w", "wwwwwwww", "........",
                            "........" },
            { { 'w', 0xe8e8e0 } } };
    }
    if (machine == "miningRig")
        return Emblem { { "...kk...", "..kyyk..", "..kyyk..", "..kyyk..", "...yy...", "...kk...", "...mm...",
                            "...m...." },
            { { 'k', ink }, { 'y', 0xf0c020 }, { 'm', 0xd8dde2 } } };
    if (machine == "nuclearReactor") {
        const uint32_t core = running ? 0x60ff60u : 0x406040u;
        return Emblem { { "..yyyy..", ".ykkkky.", "ykcyyckk", "ykyccykk", "ykyccyky", "ykcyycky", ".ykkkky.",
                            "..yyyy.." },
            { { 'y', 0xf0d020 }, { 'k', ink }, { 'c', core } } };
    }
    if (machine == "oilRefinery")
        return Emblem { { "...gg...", "..gggg..", "..rrrr..", "..gggg..", "..rrrr..", "..gggg..", ".oooooo.",
                            ".oooooo." },
            { { 'g', 0xb0b8c0 }, { 'r', 0xd04020 }, { 'o', 0x1a140c } } };
    if (machine == "pump")
        return Emblem { { "........", "..kkkk..", ".kbwbbk.", "pkbbwbkp", "pkwbbbkp", ".kbbwbk.", "..kkkk..",
                            "........" },
            { { 'k', ink }, { 'b', 0x3070d0 }, { 'w', 0xd8e8f8 }, { 'p', 0x8e99a4 } } };
    if (machine == "quartzClock")
        return Emblem { { "..pppp..", ".pwwwwp.", "pwwkwwwp", "pwwkwwwp", "pwwkkkwp", "pwwwwwwp", ".pwwwwp.",
                            "..pppp.." },
            { { 'p', 0xf0a0f0 }, { 'w', 0xf8f4f0 }, { 'k', ink } } };
    if (machine == "substation") {
        // A transformer beside three level bars, lit from the bottom up to its level.
        const int level = face.size() == 4 ? face[3] - '0' : 0;
        std::array<uint32_t, 3> bars {};
        for (int bar = 0; bar < 3; ++bar)
            bars[static_cast<size_t>(bar)] = bar < level ? 0xf0d020u : 0x303030u;
        return Emblem { { "........", ".cc.333.", "kkkk333.", "kcck....", "kcck222.", "kcck222.", "kkkk....",
                            ".cc.111." },
            { { 'k', ink }, { 'c', 0xd4763a }, { '1', bars[0] }, { '2', bars[1] }, { '3', bars[2] } } };
    }
    if (machine == "uraniumRefinery")
        return Emblem { { "........", "..kkkk..", ".kuUuuk.", ".kuuUuk.", ".kuUuuk.", ".kuuuUk.", "..kkkk..",
                            ".ssssss." },
            { { 'k', ink }, { 'u', running ? 0x60f040u : 0x3a7a2au }, { 'U', running ? 0xd0ffb0u : 0x5a9a4au },
                { 's', 0x8e99a4 } } };
    return std::nullopt;
}

// The glowing part of a running machine's picture: its brightest, most coloured pixels.
Bitmap glowOf(const Bitmap& colour, glm::vec3 panelColour)
{
    Bitmap light(colour.getSize(), nullptr);
    for (unsigned y = 0; y < colour.getSize().y; ++y) {
        for (unsigned x = 0; x < colour.getSize().x; ++x) {
            const RGBABytes pixel = colour.getColor({ x, y });
            const glm::vec3 value(pixel.r / 255.0f, pixel.g / 255.0f, pixel.b / 255.0f);
            const float brightest = std::max({ value.r, value.g, value.b });
            if (brightest > 0.55f && glm::vec3(value) != panelColour)
                paint::put(light, static_cast<int>(x), static_cast<int>(y), paint::scale(value, 0.7f));
        }
    }
    return light;
}

// The firebox door of a generator, glowing and flickering in four frames when lit.
void firebox(FaceTexture& texture, std::string_view name, bool burning)
{
    const int frames = burning ? 4 : 1;
    if (burning)
        texture.light = Bitmap(glm::uvec2(cell, cell * 4), nullptr);
    AssetRandom flicker(name);
    for (int frame = 0; frame < frames; ++frame) {
        const int top = frame * cell;
        paint::fillRect(texture.colour, 2, top + 3, 4, 3, hexColour(0x202020));
        paint::fillRect(texture.colour, 2, top + 2, 4, 1, hexColour(0x505050));
        if (name.starts_with("steamGenerator")) {
            // The boiler's copper pipe up the right and a white pressure dial at its top.
            paint::fillRect(texture.colour, 6, top + 3, 1, 4, hexColour(0xd4763a));
            paint::fillRect(texture.colour, 5, top + 1, 2, 2, hexColour(0xf0f0f0));
            paint::put(texture.colour, 6, top + 1, hexColour(0x202020));
        }
        if (!burning)
            continue;
        for (int x = 2; x < 6; ++x) {
            const int height = flicker.between(1, 3);
            for (int y = 0; y < height; ++y) {
                const glm::vec3 flame = y == 0 ? hexColour(0xf0d020) : hexColour(0xe06010);
                paint::put(texture.colour, x, top + 5 - y, flame);
                paint::put(*texture.light, x, top + 5 - y, flame);
            }
        }
    }
}

} // namespace

std::optional<FaceTexture> blockfaces::machineFace(std::string_view name)
{
    const ParsedFace parsed = parse(name);
    const std::optional<FaceKind> kind = kindOf(parsed.face);
    if (!kind)
        return std::nullopt;
    const auto metalEntry = panelMetals().find(parsed.machine);
    if (metalEntry == panelMetals().end())
        return std::nullopt;
    const glm::vec3 metal = hexColour(metalEntry->second);
    const bool burning = parsed.face == "frontOn";
    const int frames = burning ? 4 : 1;
    FaceTexture texture(frames);
    for (int frame = 0; frame < frames; ++frame)
        panel(texture.colour, frame * cell, metal);

    const std::optional<Emblem> picture = emblem(parsed.machine, parsed.face);
    switch (*kind) {
    case FaceKind::Plain:
        // A machine with a picture shows it on its sides too, where its icon comes from.
        if (picture && parsed.face == "side")
            paint::pixelArt(texture.colour, 0, 0, picture->art, picture->inks);
        break;
    case FaceKind::Top:
        // A machine with a picture shows it on top too: the clock and the engineering table
        // take their icons from there.
        if (picture) {
            paint::pixelArt(texture.colour, 0, 0, picture->art, picture->inks);
            break;
        }
        // Vent slots.
        for (int slot = 0; slot < 3; ++slot)
            paint::fillRect(texture.colour, 2, 2 + slot * 2, 4, 1, paint::scale(metal, 0.45f));
        break;
    case FaceKind::Port:
        portSymbol(texture.colour, parsed.face);
        break;
    case FaceKind::Lamps:
        lamps(texture, std::stoi(std::string(parsed.face.substr(5))));
        break;
    case FaceKind::Picture:
        if (parsed.face == "front" || burning) {
            firebox(texture, name, burning);
            break;
        }
        if (picture) {
            paint::pixelArt(texture.colour, 0, 0, picture->art, picture->inks);
            const bool running = parsed.face == "on" || parsed.face == "hot" || parsed.face == "reacting";
            if (running)
                texture.light = glowOf(texture.colour, metal);
            break;
        }
        if (parsed.face != "icon")
            return std::nullopt;
        // The icon of a machine without a picture of its own: its port-less panel with a lens.
        portSymbol(texture.colour, "placing");
        break;
    }
    texture.specular = Bitmap(texture.colour.getSize(), nullptr);
    paint::fillRect(
        *texture.specular, 0, 0, cell, static_cast<int>(texture.colour.getSize().y), glm::vec3(0.0f, 0.6f, 0.0f));
    return texture;
}

} // namespace quarrytide
