// The UI materials: item icons from small templates recoloured per material, hand-drawn pictures
// of the tools, parts and interface symbols that have one look each, the fixed size UI sheets,
// avatars and the window icon. Icons are 8 x 8 with alpha 0 outside the shape.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "AssetRandom.h"
#include "Paint.h"

namespace quarrytide {

namespace {
using paint::hexColour;
using Template = std::array<std::string_view, 8>;

// Template characters: '.' transparent; '1' outline (the colour darkened), '2' the colour, '3'
// highlight (the colour lightened); '4' wooden handle, '5' accent (a second colour).
constexpr Template ingotShape { "........", "........", "..3333..", ".322223.", "32222221", "12222211", ".111111.",
    "........" };
// The heap fills the lower rows and has a single highlighted peak, so that it stays apart from the
// ingot when both take the same entry of metalColours().
constexpr Template dustShape { "........", "........", "....3...", "...323..", "..32223.", ".3222221", "12222211",
    ".111111." };
// The stopper in row 0 is drawn with '4', so it keeps the wooden colour whatever dye is in the
// bottle; the '1', '2' and '3' pixels follow the dye.
constexpr Template dyeShape { "...44...", "...11...", "..1331..", ".132231.", ".122221.", ".122221.", ".122221.",
    "..1111.." };
// Only the head follows the material. The shaft is '4' throughout, so a row of pickaxes differs in
// the head alone, and a head colour close to handleColour would make the two run together.
constexpr Template pickaxeShape { ".133331.", "12.44.21", "1..44..1", "...44...", "...44...", "...44...", "...44...",
    "...44..." };
constexpr Template axeShape { "..133...", ".13224..", ".12224..", "..1244..", "....44..", "....44..", "....44..",
    "....44.." };
// The three rows of '5' are the window onto the contents: materialImage() passes a dark grey
// accent for the plain capsules and the fluid's colour for the cheat ones, while the metal goes in
// as the main colour.
constexpr Template capsuleShape { "..1111..", ".133331.", ".155551.", ".155551.", ".155551.", ".122221.", ".122221.",
    "..1111.." };
// The window here is 6 x 4 pixels against 4 x 3 in capsuleShape, 24 against 12, and the shape
// reaches both side edges, which is what tells the two sizes apart at 8 x 8.
constexpr Template largeCapsuleShape { ".111111.", "13333331", "15555551", "15555551", "15555551", "15555551",
    "12222221", ".111111." };
// The eight '5' pixels show the charge and the rest is the case, so the state of a battery is
// chosen by the accent and its kind by the colour.
constexpr Template batteryShape { "...11...", "..1331..", "..1221..", "..1551..", "..1551..", "..1551..", "..1551..",
    "..1111.." };
// The diamond's colour, on its item picture and on the gem avatar.
constexpr uint32_t diamondColour = 0x7ee8f0;
// Shared by the diamond, emerald and quartz icons and, through doubled(), by the gem avatar, so a
// change here alters all four.
constexpr Template gemShape { "........", "..1111..", ".133321.", "13322221", ".122221.", "..1221..", "...11...",
    "........" };
constexpr Template lumpShape { "........", "...11...", "..1321..", ".132221.", ".122221.", ".122211.", "..1111..",
    "........" };
// The core is '4' and the edges are '1'. materialImage() passes handleColour as the colour too, so
// the edges come out as a darkened version of the core instead of an unrelated shade.
constexpr Template stickShape { "......1.", ".....141", "....141.", "...141..", "..141...", ".141....", "141.....",
    ".1......" };
constexpr Template sheetShape { "........", ".111111.", ".133331.", ".122221.", ".122221.", ".122221.", ".111111.",
    "........" };
// '2' and '5' alternate along each row and swap places from one row to the next, a chequered weave
// that gives both metals of the bundle the same share of the picture.
constexpr Template bundleShape { "........", ".1.1.1..", "12525251", "15252521", "12525251", "15252521", ".1.1.1..",
    "........" };
// Rubber comes as a ring, so it never passes for a lump of coal.
constexpr Template ringShape { "........", "..1331..", ".132231.", "13....31", "12....21", ".122221.", "..1111..",
    "........" };
// A capture cell holds bands of absorber across its fuel; a fission cell one rod down its middle.
constexpr Template captureCellShape { "..1111..", ".155551.", ".122221.", ".155551.", ".122221.", ".155551.",
    ".122221.", "..1111.." };
// The roles are the reverse of the capsule's: here '2' is the rod of fuel, two pixels wide and
// four high, and the accent '5' is the material packed around it.
constexpr Template cellShape { "..1111..", ".155551.", ".152251.", ".152251.", ".152251.", ".152251.", ".155551.",
    "..1111.." };
// The one arrow from which the others are made: flipped() turns it into the up arrow and rotated()
// into the right arrow. It uses '2' alone, so there is no shading that would point the wrong way
// after turning.
constexpr Template downArrowShape { "...22...", "...22...", "...22...", "...22...", "2222222.", ".22222..", "..222...",
    "...2...." };
// The cross is 7 x 7 around column 3, row 3, and leaves that middle pixel clear so that the point
// aimed at stays visible. The last row and column are empty because an 8 x 8 picture has no middle
// pixel.
constexpr Template crossShape { "...2....", "...2....", "...2....", "222.222.", "...2....", "...2....", "...2....",
    "........" };
// The tip sits at column 0, row 0, the corner of the picture; moving the shape within the template
// would move the tip away from that corner.
constexpr Template cursorShape { "1.......", "11......", "121.....", "1221....", "12221...", "122111..", "1111....",
    "........" };

// Goes toward white instead of multiplying, so that a nearly black material such as coal still
// gets a highlight that can be seen; a multiplication would leave it nearly black.
glm::vec3 lighter(glm::vec3 colour) { return paint::mix(colour, glm::vec3(1.0f), 0.45f); }
glm::vec3 darker(glm::vec3 colour) { return paint::scale(colour, 0.55f); }

// Stands for '4' in each template, whatever colour the material has, and is also the main colour
// of the stick.
const glm::vec3 handleColour = hexColour(0x8a5a2b);

// Reads all 64 positions of the template without a length check, so each of its rows must hold
// exactly eight characters. The default accent is a strong red that no caller relies on: each
// template with a '5' is drawn with an accent of its own, so red in an icon points to a call that
// left it out.
Bitmap fromTemplate(const Template& shape, glm::vec3 colour, glm::vec3 accent = glm::vec3(0.9f, 0.2f, 0.2f))
{
    // The bitmap is made without pixel data, and only the shape is painted onto it. The icons
    // count on the untouched pixels staying transparent.
    Bitmap image(glm::uvec2(8, 8), nullptr);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            switch (shape[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
            case '1':
                paint::put(image, x, y, darker(colour));
                break;
            case '2':
                paint::put(image, x, y, colour);
                break;
            case '3':
                paint::put(image, x, y, lighter(colour));
                break;
            case '4':
                paint::put(image, x, y, handleColour);
                break;
            case '5':
                paint::put(image, x, y, accent);
                break;
            // Characters outside '1' to '5' paint nothing. That is how '.' works, and it also
            // means that a mistyped character leaves a hole in the icon instead of raising an
            // error.
            default:
                break;
            }
        }
    }
    return image;
}

// A template turned a quarter anticlockwise: the down arrow gives the right arrow.
Template rotated(const Template& shape, std::array<std::string, 8>& storage)
{
    // The pixel at (x, y) of the result comes from row x, column 7 - y of the source. The down
    // arrow's tip at row 7, column 3 therefore lands at x 7, y 4, on the right edge, and the top
    // of its stem in row 0 lands at x 0.
    for (int y = 0; y < 8; ++y) {
        // Gives the string its eight characters before the inner loop writes to them by index; the
        // caller's strings may still be empty. It also clears what an earlier call left there.
        storage[static_cast<size_t>(y)].assign(8, '.');
        for (int x = 0; x < 8; ++x)
            storage[static_cast<size_t>(y)][static_cast<size_t>(x)]
                = shape[static_cast<size_t>(x)][static_cast<size_t>(7 - y)];
    }
    // A Template holds views, not text, so the turned rows need somewhere to live. The result
    // points into storage and is valid only as long as storage exists and is not changed, which is
    // why the caller supplies it.
    Template result {};
    for (size_t row = 0; row < 8; ++row)
        result[row] = storage[row];
    return result;
}

// Mirrors top to bottom by taking the rows in reverse order: row 7, the tip of the down arrow,
// becomes row 0. The rows themselves do not change, so the result can view the same text as the
// source and needs no storage, unlike rotated().
Template flipped(const Template& shape)
{
    Template result {};
    for (size_t row = 0; row < 8; ++row)
        result[row] = shape[7 - row];
    return result;
}

// The keys are what is left of a material name once its ending is cut off, so "ironIngot",
// "ironDust" and "ironPickaxe" all find "iron" and share one colour. One table serves ingots, dust
// and tool heads alike. The "diamond" entry is for tool heads only; the gem takes diamondColour.
const std::map<std::string_view, uint32_t>& metalColours()
{
    // Built on the first call and kept, so that the reference handed out stays valid. The keys are
    // views of string literals, which live as long as the program.
    static const std::map<std::string_view, uint32_t> colours {
        // Metals that look alike in life are pushed apart so that a player tells their icons
        // apart: iron light warm grey, tin cool blue-grey, silver bright white, lead violet,
        // silicon dark slate, steel blue, bronze dark brown beside orange copper.
        { "iron", 0xd8d2cc },
        { "copper", 0xd4763a },
        { "lead", 0x6a5a9c },
        { "tin", 0x9ab8d4 },
        { "silver", 0xf6f8fc },
        { "nickel", 0xc9c79a },
        { "gold", 0xf2c530 },
        { "steel", 0x4a78b0 },
        { "brass", 0xd8b548 },
        { "bronze", 0x8a5a28 },
        { "silicon", 0x2e3440 },
        { "uranium", 0x5fd03a },
        // Tool heads: stone a green-grey, the basic tools' flint near black.
        { "stone", 0x8c9478 },
        { "basic", 0x34343c },
        { "diamond", 0x50f0ff },
    };
    return colours;
}

// Splits a name into prefix and ending and looks up the prefix. "ironIngot" with the ending
// "Ingot" leaves 9 - 5 = 4 characters, "iron", and gives 0xd8d2cc. Both a different ending and an
// unknown prefix give an empty result, so materialImage() can try one family after another without
// telling the two cases apart.
std::optional<glm::vec3> prefixColour(
    std::string_view name, std::string_view suffix, const std::map<std::string_view, uint32_t>& colours)
{
    // This test has to come before the subtraction below: for a name shorter than the ending the
    // unsigned difference would wrap around to a huge length.
    if (!name.ends_with(suffix))
        return std::nullopt;
    // The whole prefix must match a key. A name with a further word in front of the metal is not
    // found, and neither is a name that consists of the ending alone, since its prefix is empty.
    const auto found = colours.find(name.substr(0, name.size() - suffix.size()));
    if (found == colours.end())
        return std::nullopt;
    return hexColour(found->second);
}

// The hand-drawn icons: each a small picture of the thing itself, in its own colours.
struct Picture {
    // The complete material name, compared as a whole by pictureIcon(); unlike the template
    // families there is no prefix or ending to split off.
    std::string_view name;
    paint::Art art;
    // Unused entries keep the key 0, which no row holds.
    paint::Ink inks[7];
};

// Colours the pictures share.
constexpr uint32_t wood = 0x9a6a3a;
constexpr uint32_t woodDark = 0x6a4422;
constexpr uint32_t steelLight = 0xe0e6ec;
constexpr uint32_t steel = 0xa8b0ba;
constexpr uint32_t steelDark = 0x5a626c;
constexpr uint32_t outline = 0x2a2a30;
// The same value as the "copper" entry of metalColours(), written out again because a picture's
// inks are plain numbers. A change of the copper colour has to be made in both places.
constexpr uint32_t copper = 0xd4763a;
constexpr uint32_t glassEdge = 0x7890a0;
constexpr uint32_t glassInside = 0xd0e4f0;
// Cheat items are gold, as the cheat battery, capsules and map are.
constexpr uint32_t cheatGold = 0xf0d040;
// The data port's lit green, as on the machine faces.
constexpr uint32_t dataLit = 0x30e0a0;
// A wire's level: lit when on, grey when off.
constexpr uint32_t wireOn = 0xf0e060;
// A grey close to the belt's, but used for wires. Together with wireOn it lets the two wire
// pictures show the level in the wire apart from the colour of the arrow.
constexpr uint32_t wireOff = 0x606870;
// The belt a junction takes its items from, and the exits it does not choose.
constexpr uint32_t belt = 0x505860;
constexpr uint32_t beltSlat = 0x8a929a;
// Slightly lighter than belt, so that the exits not chosen can be told from the incoming belt
// while the coloured arrow still stands out from both.
constexpr uint32_t beltExit = 0x646a72;

// The table of pictures. Ink letters have a meaning only within their own row: 'k' is nearly black
// in "alert" and nearly white in "clone". The size, 73, stands here and on the static array and
// must equal the number of rows: with more rows it does not compile, and with fewer the spare
// entries have empty names. The fullest rows use six of the seven inks, so one more fits without
// enlarging Picture.
const std::array<Picture, 73>& pictures()
{
    static const std::array<Picture, 73> all { {
        { "brick", { "........", "........", "...aaaaa", "..aaaaad", ".bbbbbdd", ".bBbbbdd", ".bbbbbd.", "........" },
            { { 'a', 0xd8825e }, { 'b', 0xa84a30 }, { 'B', 0xc05a3a }, { 'd', 0x6e2c1a } } },
        { "chisel", { "......hh", ".....hhd", "....hhd.", "...kd...", "..lk....", ".lm.....", "lm......", "m......." },
            { { 'h', wood }, { 'd', woodDark }, { 'k', 0x3a3a40 }, { 'l', steelLight }, { 'm', steel } } },
        { "screwdriver",
            { "......rr", ".....Rrr", "....Rrr.", "....rr..", "...k....", "..m.....", ".m......", "d......." },
            { { 'r', 0xc82828 }, { 'R', 0xf07070 }, { 'k', 0x3a3a40 }, { 'm', steel }, { 'd', steelDark } } },
        { "wheat", { ".Y......", "YyY..Y..", "yYy.YyY.", "YyY.yYy.", "yYy.YyY.", ".s..yYy.", "..s..s..", "...ss..." },
            { { 'Y', 0xf0d060 }, { 'y', 0xc09a38 }, { 's', 0xa8a040 } } },
        { "coil", { "........", "gg....gg", "gCdCdCdg", "gCdCdCdg", "gcdcdcdg", "gcdcdcdg", "gg....gg", "........" },
            { { 'g', steelDark }, { 'C', 0xf0a070 }, { 'c', 0xd4763a }, { 'd', 0x7a3a18 } } },
        { "electricDrill",
            { "........", "..kYYYYy", "mmkYWYYy", "..kYYYYy", "....Yyy.", "....Yy..", "....Yy..", "...bbbb." },
            { { 'Y', 0xf0c020 }, { 'W', 0xfff0a0 }, { 'y', 0xb08810 }, { 'k', 0x303034 }, { 'm', steel },
                { 'b', 0x404048 } } },
        { "rake", { "...h....", "...h....", "...h....", "...h....", "...w....", "mmmmmmm.", "m.m.m.m.", "d.d.d.d." },
            { { 'h', wood }, { 'w', woodDark }, { 'm', steel }, { 'd', steelDark } } },
        { "compass", { "..bbbb..", ".bwwwwb.", "bwwwwRwb", "bwwwRwwb", "bwwkwwwb", "bwkwwwwb", ".bwwwwb.", "..bbbb.." },
            { { 'b', 0xc8a040 }, { 'w', 0xf0ece0 }, { 'R', 0xd82020 }, { 'k', 0x303038 } } },
        { "paperMap",
            { "........", "PPppPPpp", "PgppPPbp", "ggpPPbbp", "gPpPbPpp", "PPpbPxpx", "PPbpPPxp", "PPppPxpx" },
            { { 'P', 0xf2ead0 }, { 'p', 0xd8ccaa }, { 'g', 0x68a848 }, { 'b', 0x4a80c8 }, { 'x', 0xd02020 } } },
        { "carvedMap",
            { "........", ".ssssss.", "sSSsSSSs", "sSkSSkSs", "sSkkkSSs", "sSSSkkSs", "sSSSSkSs", ".ssssss." },
            { { 's', 0x6a665e }, { 'S', 0xa8a498 }, { 'k', 0x3a3832 } } },
        { "cheatMap",
            { "........", "PPppPPpp", "PgppPPbp", "ggpPPbbp", "gPpPbPpp", "PPpbPPpp", "PPbpPPpp", "PPppPPpp" },
            { { 'P', 0xf8e07a }, { 'p', 0xe0c050 }, { 'g', 0x68a848 }, { 'b', 0x4a80c8 } } },
        { "jetpack", { ".Gg..Gg.", "GgdkkGgd", "GgdkkGgd", "GgdkkGgd", "Ggd..Ggd", ".k....k.", ".o....o.", ".Y....Y." },
            { { 'G', 0xd0d8e0 }, { 'g', 0x98a4b0 }, { 'd', steelDark }, { 'k', 0x7a4a20 }, { 'o', 0xf08020 },
                { 'Y', 0xf8e040 } } },
        { "runningShoes",
            { "........", "........", "rr......", "rrw.....", "rrrwr...", "rrrrrrR.", "rRRrrrrr", "wwwwwwww" },
            { { 'r', 0x2a70d8 }, { 'R', 0x80b0f0 }, { 'w', 0xf4f4f4 } } },
        { "turbine", { ".......b", ".....b.b", "...b.b.b", ".b.b.b.b", "ssssssss", ".b.b.b.b", "...b.b.b", ".....b.b" },
            { { 'b', 0xd8b548 }, { 's', steelDark } } },
        { "alternator",
            { "..gggg..", ".gkkkkg.", "gkkkkkkg", "gkYkkkYg", "gYkYkYkg", "gkkkYkkg", ".gkkkkg.", "..gggg.." },
            { { 'g', steel }, { 'k', 0x2a2e34 }, { 'Y', 0xf8d030 } } },
        { "fan1", { ".kkkkkk.", "k.bb...k", "k..bb.bk", "k..hhbbk", "kbbhh..k", "kb.bb..k", "k...bb.k", ".kkkkkk." },
            { { 'k', steelDark }, { 'b', 0x70b8e8 }, { 'h', 0xe0e6ec } } },
        { "heatSink",
            { "l.l.l.l.", "mdmdmdmd", "mdmdmdmd", "mdmdmdmd", "mdmdmdmd", "mdmdmdmd", "MMMMMMMM", "dddddddd" },
            { { 'l', steelLight }, { 'm', 0xc0c8d0 }, { 'M', 0x8a949e }, { 'd', steelDark } } },
        { "steelClaws",
            { "..l.l.l.", "..m.m.m.", ".m.m.m..", ".m.m.m..", ".m.m.m..", "kkkkkkk.", "kKKKKKk.", ".kkkkk.." },
            { { 'l', steelLight }, { 'm', steel }, { 'k', 0x5a3a20 }, { 'K', 0x8a5a30 } } },
        { "quartzFork",
            { "..q..q..", "..Qd.Qd.", "..Qd.Qd.", "..Qd.Qd.", "..QqqQd.", "...Qd...", "...Qd...", "...Qd..." },
            { { 'q', 0xfae8fa }, { 'Q', 0xf0c0f0 }, { 'd', 0xa070a0 } } },
        { "laser", { "........", "........", "dddd.r..", "gGGgkRRR", "ggggkrrr", "dddd.r..", "........", "........" },
            { { 'g', steel }, { 'G', steelLight }, { 'd', steelDark }, { 'k', outline }, { 'R', 0xffa0a0 },
                { 'r', 0xf02020 } } },
        { "settings",
            { "...gg...", ".g.gg.g.", "..gggg..", "gggkkggg", "gggkkggg", "..gggg..", ".g.gg.g.", "...gg..." },
            { { 'g', 0xc8ccd2 }, { 'k', 0x40444a } } },
        { "exitIcon",
            { "kkkk....", "kddk..a.", "kddk..aa", "kddaaaaa", "kdkaaaaa", "kddk..aa", "kddk..a.", "kkkk...." },
            { { 'k', 0x4a3420 }, { 'd', 0x9a6a3a }, { 'a', 0xf0f0f0 } } },
        { "trash", { "...kk...", "gggggggg", ".gdgdgd.", ".gdgdgd.", ".gdgdgd.", ".gdgdgd.", ".gdgdgd.", "..gggg.." },
            { { 'k', 0x8a929a }, { 'g', 0xb8c0c8 }, { 'd', 0x5a626c } } },
        { "edit", { "......pp", ".....mpp", "....YYm.", "...YYy..", "..YYy...", ".wYy....", ".ww.....", "k......." },
            { { 'p', 0xf0a0b0 }, { 'm', steel }, { 'Y', 0xf0c830 }, { 'y', 0xb89020 }, { 'w', 0xe8c898 },
                { 'k', outline } } },
        { "reset", { "..aaaa.a", ".a....aa", "a....aaa", "a.......", "a......a", "a......a", ".a....a.", "..aaaa.." },
            { { 'a', 0xf0f0f0 } } },
        { "accept", { "........", "......gg", ".....gg.", "g...gg..", "gg.gg...", ".ggg....", "..g.....", "........" },
            { { 'g', 0x40c848 } } },
        { "alert", { "...yy...", "...yy...", "..ykky..", "..ykky..", ".yykkyy.", ".yyyyyy.", "yyykkyyy", "yyyyyyyy" },
            { { 'y', 0xf0c020 }, { 'k', 0x202020 } } },
        { "infoIcon",
            { "..bbbb..", ".bbwwbb.", "bbbbbbbb", "bbbwwbbb", "bbbwwbbb", "bbbwwbbb", ".bbwwbb.", "..bbbb.." },
            { { 'b', 0x3070d0 }, { 'w', 0xf4f4f4 } } },
        { "random", { "wwwwwwwd", "wkwwwkwd", "wwwwwwwd", "wwwkwwwd", "wwwwwwwd", "wkwwwkwd", "wwwwwwwd", "dddddddd" },
            { { 'w', 0xf4f0e8 }, { 'd', 0xa8a098 }, { 'k', 0x202020 } } },
        { "create", { "...gg...", "...gg...", "...gg...", "gggggggg", "gggggggg", "...gg...", "...gg...", "...gg..." },
            { { 'g', 0x40c848 } } },
        { "clone", { "wwwww...", "wpppw...", "wpkkkkk.", "wpkpppk.", "wwkpppk.", "..kpppk.", "..kpppk.", "..kkkkk." },
            { { 'w', 0xa8b0b8 }, { 'k', 0xf4f4f4 }, { 'p', 0x5a626c } } },
        { "dropdown",
            { "........", "........", "wwwwwww.", ".wwwww..", "..www...", "...w....", "........", "........" },
            { { 'w', 0xf0f0f0 } } },
        { "mapPin", { "..rrrr..", ".rRrrrr.", ".rRrrrr.", ".rrrrrr.", "..rrrr..", "...rr...", "...k....", "...k...." },
            { { 'r', 0xd82020 }, { 'R', 0xf8a0a0 }, { 'k', 0x404040 } } },
        { "treeIcon",
            { "..gggg..", ".gGgggg.", "gggGgggg", "ggggggGg", ".gggggg.", "...tt...", "...tt...", "..tttt.." },
            { { 'g', 0x3a8a2a }, { 'G', 0x6ac04a }, { 't', wood } } },
        { "audioSettings",
            { "........", "...g..w.", "..gg...w", "gggg.w.w", "gggg.w.w", "..gg...w", "...g..w.", "........" },
            { { 'g', 0xc8ccd2 }, { 'w', 0xf0f0f0 } } },
        { "graphicsSettings",
            { "kkkkkkkk", "kbbbbbbk", "kbBbbbbk", "kbbbbbbk", "kbbbbbbk", "kkkkkkkk", "...kk...", "..kkkk.." },
            { { 'k', 0x3a3e44 }, { 'b', 0x3070d0 }, { 'B', 0x90c0f0 } } },
        { "spawnPoint",
            { "k.......", "krrrr...", "krrrrr..", "krrrr...", "k.......", "k.......", "k.......", "kk......" },
            { { 'k', 0x6a4422 }, { 'r', 0xd82020 } } },
        { "statsIcon",
            { "......g.", "......g.", "...b..g.", "...b..g.", "r..b..g.", "r..b..g.", "r..b..g.", "kkkkkkkk" },
            { { 'g', 0x40c848 }, { 'b', 0x3070d0 }, { 'r', 0xd83030 }, { 'k', 0xc8ccd2 } } },
        { "recipeBookIcon",
            { "..rrrrrr", ".rRrrrrw", ".rRryyrw", ".rRrrrrw", ".rRryyrw", ".rRrrrrw", ".rRrrrrw", "..wwwwww" },
            { { 'r', 0xa02828 }, { 'R', 0x701818 }, { 'y', 0xe8c050 }, { 'w', 0xf0ece0 } } },
        { "singleplayer",
            { "...hh...", "..hhhh..", "..hhhh..", "...hh...", ".bbbbbb.", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb" },
            { { 'h', 0xe0b090 }, { 'b', 0x3a8a5a } } },
        { "multiplayer",
            { ".hh..hh.", ".hh..hh.", "........", ".bb..cc.", "bbbbcccc", "bbbbcccc", "bbbbcccc", "bbbbcccc" },
            { { 'h', 0xe0b090 }, { 'b', 0x3a8a5a }, { 'c', 0x3a60b0 } } },
        { "none", { "..rrrr..", ".rr...r.", "r.r....r", "r..r...r", "r...r..r", "r....r.r", ".r....r.", "..rrrr.." },
            { { 'r', 0xd83030 } } },
        { "speedUpgrade",
            { "........", "yy..yy..", ".yy..yy.", "..yy..yy", "..yy..yy", ".yy..yy.", "yy..yy..", "........" },
            { { 'y', 0xf0c020 } } },
        { "efficiencyUpgrade",
            { "......gg", "....gggg", "..ggggGg", ".gggGggg", ".ggGgggg", ".gGgggg.", ".Gggg...", "G......." },
            { { 'g', 0x40b040 }, { 'G', 0xa0e080 } } },
        { "filterIcon",
            { "wwwwwwww", ".wwwwww.", "..wwww..", "...ww...", "...ww...", "...ww...", "...ww...", "........" },
            { { 'w', 0xd8dce0 } } },
        { "filterRemove",
            { "wwwwww..", ".wwww...", "..ww....", "..ww....", "..wwr..r", "..ww.rr.", ".....rr.", "....r..r" },
            { { 'w', 0xd8dce0 }, { 'r', 0xe03030 } } },
        { "tempCelsius",
            { ".w......", "w.w.www.", ".w.w....", "...w....", "...w....", "...w....", "....www.", "........" },
            { { 'w', 0xf0f0f0 } } },
        { "tempFahrenheit",
            { ".w......", "w.w.wwww", ".w.w....", "...www..", "...w....", "...w....", "...w....", "........" },
            { { 'w', 0xf0f0f0 } } },
        { "tempKelvin",
            { "........", ".w...w..", ".w..w...", ".w.w....", ".ww.....", ".w.w....", ".w..w...", ".w...w.." },
            { { 'w', 0xf0f0f0 } } },
        { "keyBindings",
            { "........", "kkkkkkkk", "kwkwkwkk", "kkkkkkkk", "kkwkwkwk", "kkkkkkkk", "kwwwwwkk", "kkkkkkkk" },
            { { 'k', 0x3a3e44 }, { 'w', 0xe0e4e8 } } },
        { "copperOreIcon",
            { "........", "..ssss..", ".sSoSss.", "ssssosSs", "sossssss", "ssSssoss", ".sssoss.", "..ssss.." },
            { { 's', 0x808080 }, { 'S', 0xa8a8a8 }, { 'o', 0xd4763a } } },
        { "tinOreIcon",
            { "........", "..ssss..", ".sSoSss.", "ssssosSs", "sossssss", "ssSssoss", ".sssoss.", "..ssss.." },
            { { 's', 0x808080 }, { 'S', 0xa8a8a8 }, { 'o', 0xe8f0f4 } } },
        { "stoneAgeIcon",
            { "...ss...", "..sSss..", "..sSsss.", ".sSsssd.", ".sSsssd.", ".ssssdd.", "..sddd..", "...dd..." },
            { { 's', 0x8a8478 }, { 'S', 0xc0bab0 }, { 'd', 0x5a564e } } },
        { "stonePotIconTodo",
            { "........", "........", "ssssssss", ".sSkkkk.", ".sSssss.", ".ssssss.", "..ssss..", "........" },
            { { 's', 0x8c8a84 }, { 'S', 0xb8b6b0 }, { 'k', 0x3a3834 } } },
        { "stonePotIconDone",
            { ".w..w...", "..w..w..", "ssssssss", ".sSoooo.", ".sSssss.", ".ssssss.", "..ssss..", "........" },
            { { 's', 0x8c8a84 }, { 'S', 0xb8b6b0 }, { 'o', 0xe08a30 }, { 'w', 0xe8eef4 } } },
        { "achievementsTab",
            { ".yyyyyy.", "yyYyyyyy", "y.Yyyy.y", ".yyyyyy.", "..yyyy..", "...yy...", "..yyyy..", ".dddddd." },
            { { 'y', 0xf0c030 }, { 'Y', 0xfff0a0 }, { 'd', 0x8a6a20 } } },
        { "mapPanTool",
            { "...w....", "..www...", "...w....", ".w.w.w..", "wwwwwww.", ".w.w.w..", "..www...", "...w...." },
            { { 'w', 0xf0f0f0 } } },
        { "chemicalReactorChamberIcon",
            { ".GGGGGG.", "..GccG..", "..GccG..", ".GLoLLG.", ".GLLLoG.", "GLoLLLLG", "GLLLLLLG", ".GGGGGG." },
            { { 'G', glassEdge }, { 'c', glassInside }, { 'L', 0x50c850 }, { 'o', 0xc0f8c0 } } },
        { "nuclearReactorChamberIcon",
            { "..yyyy..", ".kkyykk.", "ykkyykky", "ykykkyky", "yyykkyyy", "yyyyyyyy", ".yykkyy.", "..kkkk.." },
            { { 'y', 0xf0d020 }, { 'k', 0x202020 } } },
        { "engineeringTableIcon",
            { "......M.", "MmmM..mM", "..h..m..", "..h.m...", "TTTTTTTT", "tttttttt", ".t....t.", ".t....t." },
            { { 'm', steel }, { 'M', steelDark }, { 'h', wood }, { 'T', 0xc09060 }, { 't', woodDark } } },
        { "distiller",
            { "..ccc...", "..c..c..", "..c...c.", ".GcG..c.", "GoooG.c.", "GoOoGGpG", "GoooGGPG", ".GGG.GGG" },
            { { 'G', glassEdge }, { 'c', copper }, { 'o', 0x3a2a18 }, { 'O', 0x6a5030 }, { 'p', 0xf0c830 },
                { 'P', 0xf8e890 } } },
        { "dataInputs",
            { "......kk", "..g...kD", "..gg..kk", "ggggg.kD", "ggggg.kk", "..gg..kD", "..g...kk", "......kk" },
            { { 'g', 0x20a060 }, { 'k', 0x3a3e44 }, { 'D', dataLit } } },
        { "dataOutputs",
            { "kk......", "Dk...g..", "kk...gg.", "Dk.ggggg", "kk.ggggg", "Dk...gg.", "kk...g..", "kk......" },
            { { 'g', dataLit }, { 'k', 0x3a3e44 }, { 'D', dataLit } } },
        { "wireActivated",
            { "...lLLLL", "..lll...", ".l.l.l..", "...l....", "...l....", "...l....", "DDDl....", "........" },
            { { 'l', 0x40e040 }, { 'L', wireOn }, { 'D', wireOff } } },
        { "wireDeactivated",
            { "LLLLr...", "....r...", "....r...", "....r...", "....r...", "..r.r.r.", "...rrr..", "....rDDD" },
            { { 'r', 0xe04040 }, { 'L', wireOn }, { 'D', wireOff } } },
        { "outputBeltDefault",
            { "...aa...", "..aaaa..", ".a.aa.a.", "ss.aa.ss", "ss.aa.ss", "...BB...", "...bb...", "...BB..." },
            { { 'a', 0xe08020 }, { 's', beltExit }, { 'b', belt }, { 'B', beltSlat } } },
        { "outputBeltNeg",
            { "...ss...", "...ss...", ".a.ss...", "aaaaa.ss", "aaaaa.ss", ".a.BB...", "...bb...", "...BB..." },
            { { 'a', 0xd03030 }, { 's', beltExit }, { 'b', belt }, { 'B', beltSlat } } },
        { "outputBeltPos",
            { "...ss...", "...ss...", "...ss.a.", "ss.aaaaa", "ss.aaaaa", "...BB.a.", "...bb...", "...BB..." },
            { { 'a', 0x30c030 }, { 's', beltExit }, { 'b', belt }, { 'B', beltSlat } } },
        { "worldBasics",
            { "..oooo..", ".ooLLoo.", "oLLLoooo", "oLLooLLo", "ooooLLLo", "oooLLLoo", ".ooLooo.", "..oooo.." },
            { { 'o', 0x3070d0 }, { 'L', 0x40a040 } } },
        { "worldAdvanced",
            { "..oooo..", ".ooLLoo.", "oLLg.gg.", "oLLggggg", "ooggkkg.", "oLggkkgg", "ooogggg.", "..g.gg.g" },
            { { 'o', 0x3070d0 }, { 'L', 0x40a040 }, { 'g', 0xc8ccd2 }, { 'k', 0x40444a } } },
        { "cheatCoolant",
            { "...y....", ".w.b.w..", "..wbw...", "ybbwbby.", "..wbw...", ".w.b.w..", "...y....", "........" },
            { { 'y', cheatGold }, { 'w', 0xf4f8ff }, { 'b', 0x80c8f0 } } },
        { "cheatFertilizer",
            { "...g.g..", "....g...", "..dyyd..", "...yy...", ".yyyyyy.", "yYyggyyd", "yYygyyyd", ".dddddd." },
            { { 'y', cheatGold }, { 'Y', 0xfff0a0 }, { 'd', 0xb09020 }, { 'g', 0x40b040 } } },
        { "textCursor",
            { "22.22...", ".121....", ".121....", ".121....", ".121....", ".121....", ".121....", "22.22..." },
            { { '2', 0xffffff }, { '1', 0x8c8c8c } } },
    } };
    return all;
}

// Looks the name up by walking through pictures() and draws the first match. An empty result is no
// error here; it tells materialImage() to go on to the families drawn from templates.
std::optional<Bitmap> pictureIcon(std::string_view name)
{
    for (const Picture& picture : pictures()) {
        if (picture.name != name)
            continue;
        Bitmap image(glm::uvec2(8, 8), nullptr);
        // The art is placed at the top left corner and is as large as the bitmap, so it needs no
        // offset. The letters in it are resolved through this picture's own inks.
        paint::pixelArt(image, 0, 0, picture.art, picture.inks);
        return image;
    }
    return std::nullopt;
}

// The picture at twice its size, each pixel a 2 x 2 block.
Bitmap doubled(const Bitmap& picture)
{
    // The size is read from the picture, so this works for any bitmap; the 8 x 8 gem becomes the
    // 16 x 16 that avatars have.
    const glm::uvec2 size = picture.getSize();
    Bitmap image(size * 2u, nullptr);
    // Walks over the target pixels and halves the coordinates with integer division, so columns 6
    // and 7 both read source column 3. Nothing is blended, and the pixel edges stay sharp.
    for (uint32_t y = 0; y < size.y * 2; ++y)
        for (uint32_t x = 0; x < size.x * 2; ++x)
            image.setColor({ x, y }, picture.getColor({ x / 2, y / 2 }));
    return image;
}

// A 16 x 16 avatar, the size of every world's picture in the world list: the gem's for the gem
// avatar, otherwise a face, a head of the name's colour, two eyes and a mouth.
Bitmap avatar(std::string_view name)
{
    // Has to come before the random face, which would otherwise be drawn for this name too, since
    // it also ends in "Avatar".
    if (name == "diamondAvatar")
        return doubled(fromTemplate(gemShape, hexColour(diamondColour)));
    // Seeded with the name, so that a given avatar keeps its face when the assets are generated
    // again. The draws below depend on their order: a new one inserted before the others would
    // change the colour or eye height of every face.
    AssetRandom random(name);
    // A mix of 0.3 toward a mid grey takes the extremes off the random colour. A channel of 0
    // becomes 0.18 and one of 1 becomes 0.88, so that the dark rim and the white eyes still show
    // against the head.
    const glm::vec3 skin = paint::mix(glm::vec3(random.unit(), random.unit(), random.unit()), glm::vec3(0.6f), 0.3f);
    Bitmap image(glm::uvec2(16, 16), nullptr);
    // The darker disc goes first and the smaller one over it, which leaves a rim about one pixel
    // wide. In the reverse order the larger disc would cover the head.
    paint::disc(image, 8.0f, 8.5f, 7.0f, darker(skin));
    paint::disc(image, 8.0f, 8.5f, 6.0f, skin);
    // The eyes take up this row and the next, so even at 7 they end in row 8, clear of the mouth
    // in row 11.
    const int eyeRow = random.between(5, 7);
    paint::fillRect(image, 4, eyeRow, 2, 2, glm::vec3(1.0f));
    paint::fillRect(image, 10, eyeRow, 2, 2, glm::vec3(1.0f));
    // Each pupil is the lower inner pixel of its white, column 5 of columns 4 and 5 and column 10
    // of columns 10 and 11. They must be painted after the whites, which would hide them.
    paint::put(image, 5, eyeRow + 1, glm::vec3(0.05f));
    paint::put(image, 10, eyeRow + 1, glm::vec3(0.05f));
    // Darkened twice, to 0.55 x 0.55, or about 0.3 of the skin colour, so that the mouth is
    // clearly darker than the rim.
    paint::line(image, 5, 11, 10, 11, darker(darker(skin)));
    // This avatar is an ordinary face with a red cross over it. The cross comes last so that it
    // covers the eyes and the mouth.
    if (name == "badAvatar") {
        paint::line(image, 3, 3, 12, 12, glm::vec3(0.9f, 0.1f, 0.1f));
        paint::line(image, 12, 3, 3, 12, glm::vec3(0.9f, 0.1f, 0.1f));
    }
    return image;
}

// Draws four bars of which the first `bars` are lit, for values from 0 to 4. A larger value looks
// like 4, as no fifth bar exists to be lit.
Bitmap pingBars(int bars)
{
    Bitmap image(glm::uvec2(8, 8), nullptr);
    // All lit bars share one colour chosen by the count: green for three or four, yellow for two
    // and orange-red for one. With none lit the colour goes unused, and the cross below carries
    // the message.
    const glm::vec3 colour = bars >= 3 ? hexColour(0x40d040) : bars == 2 ? hexColour(0xe0c020) : hexColour(0xe05020);
    for (int bar = 0; bar < 4; ++bar) {
        // Heights of 2, 4, 6 and 8 pixels. The bars stand on the bottom edge because the top is 8
        // - height: the first starts in row 6 and the last fills the full height. Each is one
        // pixel wide with an empty column after it.
        const int height = 2 * (bar + 1);
        const bool lit = bar < bars;
        paint::fillRect(image, bar * 2, 8 - height, 1, height, lit ? colour : glm::vec3(0.3f), lit ? 1.0f : 0.6f);
    }
    // Zero is the picture for a failed ping: the unlit bars stay as a backdrop and the red cross
    // is drawn over them.
    if (bars == 0) {
        paint::line(image, 1, 1, 6, 6, hexColour(0xe02020));
        paint::line(image, 6, 1, 1, 6, hexColour(0xe02020));
    }
    return image;
}

// A switch frame at (left, top), 27 x 8: a track red when off and green when on, the knob at the
// end the switch points to (left off, right on), and a bright outline when focused.
void switchFrame(Bitmap& image, int left, int top, bool on, bool focused)
{
    // The width and height must match the steps of 27 and 8 with which uiSheet() places the
    // frames; a larger frame would run into its neighbour.
    constexpr int width = 27;
    constexpr int height = 8;
    constexpr int knobWidth = 9;
    const glm::vec3 track = on ? hexColour(0x2fa83a) : hexColour(0xc83030);
    // Fills the whole frame with the outline colour. The track painted next is one pixel smaller
    // on each side, and what it leaves uncovered is the outline.
    paint::fillRect(image, left, top, width, height, focused ? hexColour(0xfff070) : hexColour(0x20262c));
    paint::fillRect(image, left + 1, top + 1, width - 2, height - 2, track);
    // A shade along the lower edge of the track gives it depth.
    paint::fillRect(image, left + 1, top + height - 2, width - 2, 1, darker(track));
    // The knob stays inside the outline at both ends. Off, it starts at left + 1 and covers
    // columns 1 to 9; on, it starts at left + 27 - 1 - 9 = left + 17 and covers columns 17 to 25,
    // with column 26 left to the outline.
    const int knobLeft = on ? left + width - 1 - knobWidth : left + 1;
    // Painted after the track's shade so that it covers the shade where the two meet. The lighter
    // row at its top and the darker one at its bottom then go over the knob and make it look
    // raised.
    paint::fillRect(image, knobLeft, top + 1, knobWidth, height - 2, hexColour(0xdcdcdc));
    paint::fillRect(image, knobLeft, top + 1, knobWidth, 1, hexColour(0xf8f8f8));
    paint::fillRect(image, knobLeft, top + height - 2, knobWidth, 1, hexColour(0x9a9a9a));
    // Grip lines in the middle of the knob.
    for (int grip = 0; grip < 3; ++grip)
        paint::fillRect(
            image, knobLeft + 3 + grip, top + 2, 1, height - 4, grip % 2 ? hexColour(0xb0b0b0) : hexColour(0xeeeeee));
}

// A flame 8 x 12 at (0, top): lit in warm colours from a yellow core, or unlit as a grey ashen
// outline of the same shape.
void flameFrame(Bitmap& image, int top, bool lit)
{
    // The letters are zones, not fixed colours: 'o' is the outside, 'y' the body and 'w' the core.
    // Both states read the same rows, so the lit and unlit flames match pixel for pixel and one
    // can be laid over the other.
    static constexpr std::array<std::string_view, 12> rows { "...o....", "...oo...", "..ooo...", "..oyoo..", ".ooyyo..",
        ".oyyyoo.", "ooywyyo.", "oyywwyoo", "oyywwyyo", "ooyyyyoo", "oooyyooo", ".oooooo." };
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 8; ++x) {
            const char key = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            // Leaves everything outside the flame untouched, and ensures that the final branch of
            // the colour choices below stands for 'w' alone.
            if (key != 'o' && key != 'y' && key != 'w')
                continue;
            glm::vec3 colour;
            // The brightness runs in opposite directions. Lit, the flame gets paler toward the
            // core; unlit, it goes from 0x6a grey outside down to 0x3e inside, so that it looks
            // hollow and burnt out.
            if (lit)
                colour = key == 'o' ? hexColour(0xe0501a) : key == 'y' ? hexColour(0xf8a020) : hexColour(0xfff0a0);
            else
                colour = key == 'o' ? hexColour(0x6a6a6a) : key == 'y' ? hexColour(0x4a4a4a) : hexColour(0x3e3e3e);
            paint::put(image, x, top + y, colour);
        }
    }
}

// A 16 x 16 heat symbol at (left, 0): a thermometer whose bulb and column fill further and glow
// hotter with the step, 0 (cold, blue) to 3 (red hot).
void heatFrame(Bitmap& image, int left, int step)
{
    // One colour for each step. The step is used as an index without a check, so callers must keep
    // it from 0 to 3; uiSheet() does so with a loop over four frames.
    static constexpr std::array<uint32_t, 4> colours { 0x3a70e0, 0xe8c020, 0xf07820, 0xe02818 };
    const glm::vec3 glass = hexColour(0xd8dde2);
    const glm::vec3 edge = hexColour(0x30363c);
    const glm::vec3 fill = hexColour(colours[static_cast<size_t>(step)]);
    // The tube is a dark rectangle four pixels wide with a glass one two pixels wide inside it,
    // which leaves an edge of one pixel on the left, the right and the top. The lower end stays
    // open, as the bulb covers it.
    paint::fillRect(image, left + 6, 1, 4, 11, edge);
    paint::fillRect(image, left + 7, 2, 2, 10, glass);
    // The bulb goes over the end of the tube, first its dark rim and then the filling with a
    // radius one pixel smaller. It is filled at each step, so that even the cold frame shows its
    // colour.
    paint::disc(image, static_cast<float>(left) + 8.0f, 12.0f, 3.6f, edge);
    paint::disc(image, static_cast<float>(left) + 8.0f, 12.0f, 2.6f, fill);
    // The top of the column rises two pixels with each step: row 9, 7, 5 and 3 for the steps 0 to
    // 3, which makes the column 3, 5, 7 and 9 pixels high. At step 3 one row of glass still shows
    // above it.
    const int columnTop = 9 - 2 * step;
    // Must follow the bulb: the dark rim of the bulb cuts across the tube, and this rectangle,
    // which reaches down to row 11, paints over it and joins the column to the filling.
    paint::fillRect(image, left + 7, columnTop, 2, 12 - columnTop, fill);
    // Scale marks on the right of the tube.
    for (int mark = 0; mark < 4; ++mark)
        paint::fillRect(image, left + 11, 3 + 2 * mark, 2, 1, edge);
    // Heat waves above the hotter frames.
    for (int wave = 0; wave < step; ++wave)
        paint::put(image, left + 2 + (wave % 2), 3 + 3 * wave, fill);
}

// One key picker frame at (0, top), 64 x 10: a dark key cap, so that the white key name drawn on
// it reads, whose rim and face tell the three states apart.
void pickerFrame(Bitmap& image, int top, glm::vec3 face, glm::vec3 rim)
{
    // The rim runs along the top and the sides; the bottom row is the cap's shadow, dark enough
    // for the descenders of the name.
    paint::fillRect(image, 0, top, 64, 10, rim);
    // The face covers rows 1 to 9, the bottom row included, so the rim is left at the top and the
    // sides only. The next call then darkens row 9 and must stay behind this one.
    paint::fillRect(image, 1, top + 1, 62, 9, face);
    paint::fillRect(image, 1, top + 9, 62, 1, darker(face));
}

// Draws a sheet by its name. The size comes from the catalogue, while the positions of the frames
// are fixed here, so the two must be changed together. A name that matches none of the branches is
// drawn as the key picker; a new sheet in the catalogue therefore needs a branch of its own.
Bitmap uiSheet(std::string_view name, int width, int height)
{
    Bitmap image(glm::uvec2(width, height), nullptr);
    const glm::vec3 frame = hexColour(0x303840);
    const glm::vec3 fill = hexColour(0x58a0d8);
    if (name == "progress") {
        // Two arrows: the empty one above the filled one.
        for (int half = 0; half < 2; ++half) {
            for (int x = 0; x < 8; ++x) {
                const int reach = x < 5 ? 2 : 2 + (x - 4);
                paint::fillRect(image, x + 1, half * 8 + reach, 1, 8 - 2 * reach, half ? fill : frame);
            }
        }
    } else if (name == "flameStatus") {
        // The lit flame in rows 0 to 11, the unlit one in rows 12 to 23.
        flameFrame(image, 0, true);
        // Starts at 12 because a flame is 12 rows high, which makes the pair 24 rows in all.
        flameFrame(image, 12, false);
    } else if (name == "switchUI") {
        // Four frames: unfocused at x 0, focused at x 27; off at y 0, on at y 8.
        for (int column = 0; column < 2; ++column) {
            // The row chooses on or off and the column chooses the focus, so the on and focused
            // frame, for example, has its corner at (27, 8).
            for (int row = 0; row < 2; ++row)
                switchFrame(image, column * 27, row * 8, row == 1, column == 1);
        }
    } else if (name == "potTemperature") {
        // The frames lie side by side at x 0, 16, 32 and 48, from cold to hot, so a frame's
        // position is its step times 16.
        for (int step = 0; step < 4; ++step)
            heatFrame(image, step * 16, step);
    } else {
        // The key picker: normal at row 0, under the mouse at row 10, waiting for a key at row 20.
        pickerFrame(image, 0, hexColour(0x2c3238), hexColour(0x70787f));
        pickerFrame(image, 10, hexColour(0x1f3f66), hexColour(0x6aa8e8));
        pickerFrame(image, 20, hexColour(0x5a2a10), hexColour(0xffc040));
    }
    return image;
}

} // namespace

// Unlike the helpers above it has external linkage, so other code can draw the logo at any phase.
// The phase is added inside the sine in radians: a rise of 2 pi gives the same picture again,
// which lets a series of phases loop without a jump.
Bitmap drawLogo(float wavePhase)
{
    // The centre, the radii and the tail below are fixed pixel values laid out for a picture of
    // about 64 pixels. They do not follow this size, so a change of the constant needs them
    // changed as well.
    const int size = assetnames::windowIconSize;
    Bitmap image(glm::uvec2(size, size), nullptr);
    // A fixed seed, so the grain depends on the pixel alone and not on wavePhase: between two
    // phases the wave moves while the stone stays still.
    const uint64_t seed = paint::seedOf("logo");
    // A stone ring (the quarry) holding a blue wave (the tide), with a tail to make a Q.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The half pixel measures from the middle of each pixel. The ring is centred at (32,
            // 30), a little above the middle of a 64 pixel picture, which leaves room below for
            // the tail.
            const float dx = static_cast<float>(x) + 0.5f - 32.0f;
            const float dy = static_cast<float>(y) + 0.5f - 30.0f;
            const float distance = std::sqrt(dx * dx + dy * dy);
            const float grain = 0.75f + 0.25f * paint::valueNoise(seed, x / 3.0f, y / 3.0f);
            // The ring is the band between the radii 19 and 27, eight pixels wide. Pixels beyond
            // 27 match neither branch and are left as the background, apart from those the tail
            // covers later.
            if (distance <= 27.0f && distance >= 19.0f) {
                paint::put(image, x, y, paint::scale(hexColour(0x9a9288), grain));
            } else if (distance < 19.0f) {
                // The water line swings four pixels either way around row 30, the height of the
                // ring's centre. At x 32 with phase 0 it is 30 + 4 sin(8), about 33.96, so row 33
                // is still pale and row 34 is water. One full wave is about 25 pixels long.
                const float wave = 30.0f + 4.0f * std::sin(static_cast<float>(x) / 4.0f + wavePhase);
                paint::put(image, x, y,
                    static_cast<float>(y) > wave ? paint::scale(hexColour(0x2a70d0), grain) : hexColour(0xd8ecf8));
            }
        }
    }
    // Fourteen squares of 6 x 6, each one pixel further right and down, make a thick diagonal from
    // (40, 44) to the last square at (53, 57), which ends at column 58, row 62. It is drawn after
    // the ring so that it crosses over it.
    for (int step = 0; step < 14; ++step)
        paint::fillRect(image, 40 + step, 44 + step, 6, 6, paint::scale(hexColour(0x9a9288), 0.85f));
    return image;
}

namespace {
// The drawing of every material of the catalogue; none for a name without one.
std::optional<Bitmap> materialImage(std::string_view name)
{
    // The tests in this function run from top to bottom and the first match wins, so exact names
    // such as these come before the rules that look at prefixes and endings. The sheets also need
    // the size from the catalogue, which the drawings further down do not take.
    for (const assetnames::SheetSize& sheet : assetnames::uiSheetSizes) {
        if (sheet.name == name)
            return uiSheet(name, sheet.width, sheet.height);
    }
    // Hands the bitmap on by moving it out of the local optional, which is not used again.
    if (auto picture = pictureIcon(name))
        return std::move(*picture);
    // Takes each name with this ending, the gem avatar and the crossed out one included; avatar()
    // tells those apart itself.
    if (name.ends_with("Avatar"))
        return avatar(name);
    if (const auto colour = prefixColour(name, "Ingot", metalColours()))
        return fromTemplate(ingotShape, *colour);
    if (const auto colour = prefixColour(name, "Dust", metalColours()))
        return fromTemplate(dustShape, *colour);
    // Dyes have their own colour table in paint, so prefixColour() does not serve here. The 3 is
    // the length of "Dye". A dye whose colour is unknown does not return here but goes on through
    // the remaining tests.
    if (name.ends_with("Dye")) {
        if (const auto colour = paint::dyeColour(name.substr(0, name.size() - 3)))
            return fromTemplate(dyeShape, *colour);
    }
    // The order of this test and the next does not matter: the comparison respects case, and a
    // name ending in "Pickaxe" ends in a small "axe", not in "Axe".
    if (const auto colour = prefixColour(name, "Pickaxe", metalColours()))
        return fromTemplate(pickaxeShape, *colour);
    if (const auto colour = prefixColour(name, "Axe", metalColours()))
        return fromTemplate(axeShape, *colour);
    // Only names that begin with a small "capsule" come here; the cheat capsules have their fluid
    // in front and are handled below. The beginning of the name chooses the size and its ending
    // the metal, where everything but "Tin" gets the darker blue-grey.
    if (name.starts_with("capsule")) {
        const glm::vec3 metal = hexColour(name.ends_with("Tin") ? 0xdfe6ea : 0x6a6f8c);
        return fromTemplate(
            name.starts_with("capsuleLarge") ? largeCapsuleShape : capsuleShape, metal, glm::vec3(0.15f));
    }
    if (name.ends_with("CheatCapsule")) {
        static const std::map<std::string_view, uint32_t> fluids { { "water", 0x2a60e0 }, { "oil", 0x201810 },
            { "petrol", 0xe0c040 }, { "refu", 0x60f040 }, { "plutonium", 0xe040a0 } };
        // Cuts the ending off to get the fluid: "waterCheatCapsule" leaves 17 - 12 = 5 characters,
        // "water". A fluid that is not in the table is still drawn, with a black window, so a
        // missing entry here does not stop the generation.
        const auto fluid = fluids.find(name.substr(0, name.size() - std::string_view("CheatCapsule").size()));
        return fromTemplate(capsuleShape, hexColour(cheatGold), hexColour(fluid != fluids.end() ? fluid->second : 0));
    }
    if (name == "battery" || name == "chargedBattery" || name == "cheatBattery" || name == "blackHoleBattery") {
        // The plain battery has a dark window and the black hole one a violet window; the charged
        // and the cheat battery share the green and differ only in the case, which is gold for the
        // cheat battery.
        const glm::vec3 charge = name == "battery" ? glm::vec3(0.2f)
            : name == "blackHoleBattery"           ? hexColour(0x6020a0)
                                                   : hexColour(0x40e040);
        return fromTemplate(batteryShape, name == "cheatBattery" ? hexColour(cheatGold) : hexColour(0x8e99a4), charge);
    }
    // Quartz is the last case of the choice below, so a further gem needs both a name in this
    // condition and a colour of its own, or it would come out in the colour of quartz.
    if (name == "diamond" || name == "emerald" || name == "quartz")
        return fromTemplate(gemShape,
            hexColour(name == "diamond" ? diamondColour
                    : name == "emerald" ? 0x30d060
                                        : 0xf0e8f0));
    if (name == "rubber")
        return fromTemplate(ringShape, hexColour(0x3a3a3a));
    // The names in this condition and the keys of the table must agree. The lookup uses at(),
    // which throws std::out_of_range for a name that was added here but not there.
    if (name == "coal" || name == "charcoal" || name == "pebble" || name == "rubberTreeSap" || name == "woodPulp"
        || name == "mushroomLeather") {
        static const std::map<std::string_view, uint32_t> colours { { "coal", 0x1c1c1c }, { "charcoal", 0x503c30 },
            { "pebble", 0x8a8a8a }, { "rubberTreeSap", 0xe8e0b0 }, { "woodPulp", 0xc8a870 },
            { "mushroomLeather", 0x9a6a4a } };
        return fromTemplate(lumpShape, hexColour(colours.at(name)));
    }
    if (name == "stick")
        return fromTemplate(stickShape, handleColour);
    if (name == "siliconSheet" || name == "paperSheet")
        return fromTemplate(sheetShape, hexColour(name == "paperSheet" ? 0xf0ece0 : 0x545a6a));
    // Both bundles have copper as the second colour; the name decides only the first metal.
    if (name == "tinCopperBundle" || name == "brassCopperBundle")
        return fromTemplate(
            bundleShape, hexColour(name == "tinCopperBundle" ? 0xdfe6ea : 0xd8b548), hexColour(0xd4763a));
    if (name.ends_with("FissionCell") || name.ends_with("CaptureCell")) {
        // Only the beginning "uranium" is tested, and any other fuel gets the magenta that
        // plutonium also has in the cheat capsules. A third fuel would need its own case to look
        // different.
        const glm::vec3 fuel = hexColour(name.starts_with("uranium") ? 0x5fd03a : 0xe040a0);
        if (name.ends_with("CaptureCell"))
            return fromTemplate(captureCellShape, fuel, hexColour(0x2a2a3a));
        // The accent is the casing here, a light grey around the rod, whereas for the capture cell
        // above it is the dark absorber lying across the fuel.
        return fromTemplate(cellShape, fuel, hexColour(0x8e99a4));
    }
    // The move arrow is a slightly darker grey than the plain down arrow; "moveUp" uses the same
    // 0xd0d0d0, so the two move buttons match.
    if (name == "downArrow" || name == "moveDown")
        return fromTemplate(downArrowShape, hexColour(name == "moveDown" ? 0xd0d0d0 : 0xf0f0f0));
    if (name == "moveUp")
        return fromTemplate(flipped(downArrowShape), hexColour(0xd0d0d0));
    if (name == "rightArrow") {
        // Holds the characters of the turned arrow, which the template returned by rotated() only
        // views. It must live until fromTemplate() has read them; the finished bitmap no longer
        // depends on it.
        static std::array<std::string, 8> storage;
        return fromTemplate(rotated(downArrowShape, storage), hexColour(0xf0f0f0));
    }
    if (name == "crosshair")
        return fromTemplate(crossShape, glm::vec3(1.0f));
    // White as the main colour makes the '1' outline a mid grey, 0.55 of white, so that the edge
    // of the pointer still shows on a white background.
    if (name == "cursor")
        return fromTemplate(cursorShape, glm::vec3(1.0f));
    // The 7 below is the length of "Channel", so "redChannel" looks up "red". As with the lumps,
    // at() throws for a colour that is not in the table.
    if (name.ends_with("Channel")) {
        static const std::map<std::string_view, uint32_t> channels { { "red", 0xe02020 }, { "green", 0x20c020 },
            { "blue", 0x2040e0 }, { "magenta", 0xd020d0 } };
        Bitmap image(glm::uvec2(8, 8), nullptr);
        // Fills the whole picture before the 6 x 6 swatch goes on top, which leaves a dark frame
        // one pixel wide. These icons reach into all four corners, unlike the shapes drawn from
        // templates.
        paint::fillRect(image, 0, 0, 8, 8, glm::vec3(0.1f));
        paint::fillRect(image, 1, 1, 6, 6, hexColour(channels.at(name.substr(0, name.size() - 7))));
        return image;
    }
    if (name == "pingError")
        return pingBars(0);
    // Takes "ping" followed by exactly one character, which must be a digit: "ping3" gives '3' -
    // '0' = 3 bars. The length test keeps out longer names that begin the same way.
    if (name.starts_with("ping") && name.size() == 5)
        return pingBars(name[4] - '0');
    // An empty result means that no rule knows the name; generateMaterials() turns it into a
    // failure.
    return std::nullopt;
}
} // namespace

// Goes through the catalogue, so a material is added by naming it there and making sure that
// materialImage() can draw it. A drawing whose name is not in the catalogue is not written, and
// nothing points that out.
void generateMaterials(AssetTree& tree)
{
    for (std::string_view name : assetnames::materials) {
        // Every material is a picture of its own; a name without one is a gap to fill, not a
        // placeholder to ship.
        const std::optional<Bitmap> image = materialImage(name);
        // The first gap ends the run: the materials after it and the window icon are not written,
        // and the message names the material that needs a drawing.
        if (!image) {
            tree.fail("no drawing for the material '" + std::string(name) + "'");
            return;
        }
        // The file name is the material's name unchanged, so renaming a material in the catalogue
        // also renames its picture.
        tree.writePng("images/" + std::string(name) + ".png", *image);
    }
    // The window icon is not in the loop's list and has a complete path of its own in the
    // catalogue, so no folder or ending is added. Phase 0 fixes the wave, which keeps the icon the
    // same from run to run.
    tree.writePng(std::string(assetnames::windowIcon), drawLogo(0.0f));
}

} // namespace quarrytide
