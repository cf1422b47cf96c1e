// The generated art read as a person sees it: each sheet at the texel rectangles its widget cuts
// from it, and the icons and faces of different kinds held apart by a distance a player notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ArtLooks.h"
#include "AssetFamilies.h"
#include "BlockFaces.h"
#include "GeneratedTree.h"
#include "blocks/BlockAtlas.h"
#include "blocks/BlockRegistry.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "items/IItemPainter.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/TempDir.h"

namespace quarrytide {
namespace {

using artlooks::chroma;
using artlooks::contrastRatio;
using artlooks::luminance;

// The shared tree, with images read as they must be: a missing one fails the test.
class GeneratedArt : public GeneratedTree {
protected:
    static Bitmap art(const std::string& relativePath)
    {
        std::optional<Bitmap> loaded = image(relativePath);
        EXPECT_TRUE(loaded.has_value()) << relativePath;
        return loaded ? std::move(*loaded) : Bitmap(glm::uvec2(8, 8), nullptr);
    }
};

// The mean colour of the opaque pixels of a rectangle, and how many there are.
struct Patch {
    glm::vec3 mean { 0.0f };
    int opaque = 0;
};

Patch patch(const Bitmap& image, int left, int top, int width, int height)
{
    Patch result;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const RGBABytes pixel = image.getColor(glm::uvec2(x, y));
            if (pixel.a < 128)
                continue;
            result.mean += glm::vec3(pixel.r, pixel.g, pixel.b);
            ++result.opaque;
        }
    }
    if (result.opaque > 0)
        result.mean /= static_cast<float>(result.opaque);
    return result;
}

bool isRed(glm::vec3 colour) { return colour.r > colour.g + 70.0f && colour.r > colour.b + 70.0f; }
bool isGreen(glm::vec3 colour) { return colour.g > colour.r + 50.0f && colour.g > colour.b + 50.0f; }
// A knob: light and without colour.
bool isKnob(glm::vec3 colour)
{
    const float spread = std::max({ colour.r, colour.g, colour.b }) - std::min({ colour.r, colour.g, colour.b });
    return spread < 30.0f && colour.g > 150.0f;
}

TEST_F(GeneratedArt, SwitchFramesShowOffRedWithTheKnobLeftAndOnGreenWithTheKnobRight)
{
    ASSERT_EQ(*error, "");
    const Bitmap sheet = art("images/switchUI.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(54, 16));
    for (const int left : { 0, 27 }) {
        for (const int top : { 0, 8 }) {
            SCOPED_TRACE(testing::Message() << "frame at " << left << ", " << top);
            const bool on = top == 8;
            // The inside of the frame, its left and right thirds, rows 2 to 5.
            const Patch leftEnd = patch(sheet, left + 2, top + 2, 7, 4);
            const Patch rightEnd = patch(sheet, left + 18, top + 2, 7, 4);
            ASSERT_EQ(leftEnd.opaque, 28);
            ASSERT_EQ(rightEnd.opaque, 28);
            EXPECT_TRUE(on ? isGreen(leftEnd.mean) : isKnob(leftEnd.mean));
            EXPECT_TRUE(on ? isKnob(rightEnd.mean) : isRed(rightEnd.mean));
            // The middle shows the track's colour.
            const Patch middle = patch(sheet, left + 12, top + 2, 3, 4);
            EXPECT_TRUE(on ? isGreen(middle.mean) : isRed(middle.mean));
        }
    }
    // The focused column is outlined brightly, the unfocused one darkly, all around.
    for (const int top : { 0, 8 }) {
        for (int x = 0; x < 27; ++x) {
            for (const int y : { top, top + 7 }) {
                EXPECT_GT(luminance(sheet.getColor(glm::uvec2(27 + x, y))), 0.6f) << x << ", " << y;
                EXPECT_LT(luminance(sheet.getColor(glm::uvec2(x, y))), 0.05f) << x << ", " << y;
            }
        }
        for (int y = top; y < top + 8; ++y) {
            EXPECT_GT(luminance(sheet.getColor(glm::uvec2(27, y))), 0.6f);
            EXPECT_GT(luminance(sheet.getColor(glm::uvec2(53, y))), 0.6f);
        }
    }
}

TEST_F(GeneratedArt, FlameStatusHoldsTheLitFlameAboveTheUnlitOne)
{
    const Bitmap sheet = art("images/flameStatus.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(8, 24));
    // The widget shows the bottom rows of the lit flame as the fuel runs down, so each of the
    // lit flame's lower rows is warm, and the unlit flame is grey everywhere.
    int lit = 0;
    int unlit = 0;
    for (unsigned y = 0; y < 12; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const RGBABytes warm = sheet.getColor({ x, y });
            const RGBABytes cold = sheet.getColor({ x, y + 12 });
            if (warm.a != 0) {
                ++lit;
                EXPECT_GT(warm.r, warm.b + 80) << x << ", " << y;
                EXPECT_GT(warm.r, 180) << x << ", " << y;
            }
            if (cold.a != 0) {
                ++unlit;
                EXPECT_LT(chroma(cold), 16) << x << ", " << y + 12;
                EXPECT_LT(cold.r, 140) << x << ", " << y + 12;
            }
        }
    }
    EXPECT_GT(lit, 40);
    EXPECT_GT(unlit, 40);
    for (const unsigned row : { 8u, 10u, 11u })
        EXPECT_GE(patch(sheet, 0, static_cast<int>(row), 8, 1).opaque, 4) << row;
}

TEST_F(GeneratedArt, RightArrowPointsRight)
{
    const Bitmap arrow = art("images/rightArrow.png");
    ASSERT_EQ(arrow.getSize(), glm::uvec2(8, 8));
    // The head is the widest column and lies in the right half; the tip on the far right is
    // narrower than the shaft on the far left.
    std::array<int, 8> heights {};
    for (unsigned x = 0; x < 8; ++x) {
        for (unsigned y = 0; y < 8; ++y)
            heights[x] += arrow.getColor({ x, y }).a != 0;
    }
    const auto widest = std::max_element(heights.begin(), heights.end()) - heights.begin();
    EXPECT_GE(widest, 4);
    int first = 0;
    while (first < 8 && heights[static_cast<size_t>(first)] == 0)
        ++first;
    int last = 7;
    while (last > 0 && heights[static_cast<size_t>(last)] == 0)
        --last;
    ASSERT_LT(first, last);
    EXPECT_LT(heights[static_cast<size_t>(last)], heights[static_cast<size_t>(first)]);
}

TEST_F(GeneratedArt, KeyPickerFramesCarryWhiteKeyNamesAndDifferByState)
{
    const Bitmap sheet = art("images/scancodePicker.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(64, 30));
    const RGBABytes white { 255, 255, 255, 255 };
    // The key name is drawn in white from row 2 of the frame over nearly its whole width.
    for (unsigned frame = 0; frame < 3; ++frame) {
        for (unsigned y = 2; y < 10; ++y) {
            for (unsigned x = 1; x < 63; ++x) {
                const RGBABytes pixel = sheet.getColor({ x, frame * 10 + y });
                ASSERT_EQ(pixel.a, 255);
                ASSERT_GE(contrastRatio(white, pixel), 4.5f) << "frame " << frame << " at " << x << ", " << y;
            }
        }
    }
    // Normal, under the mouse and waiting for a key look clearly different.
    std::array<Bitmap, 3> frames { Bitmap(glm::uvec2(64, 10), nullptr), Bitmap(glm::uvec2(64, 10), nullptr),
        Bitmap(glm::uvec2(64, 10), nullptr) };
    for (unsigned frame = 0; frame < 3; ++frame) {
        for (unsigned y = 0; y < 10; ++y) {
            for (unsigned x = 0; x < 64; ++x)
                frames[frame].setColor({ x, y }, sheet.getColor({ x, frame * 10 + y }));
        }
    }
    EXPECT_GT(artlooks::distance(frames[0], frames[1]), 10.0f);
    EXPECT_GT(artlooks::distance(frames[0], frames[2]), 10.0f);
    EXPECT_GT(artlooks::distance(frames[1], frames[2]), 10.0f);
}

TEST_F(GeneratedArt, ProgressHoldsTheEmptyBarAboveTheFullOneInOneShape)
{
    const Bitmap sheet = art("images/progress.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(10, 16));
    // The widget draws the full bar's left part over the empty one, so both have one outline,
    // and the full one stands out brightly against the dim empty one.
    int shown = 0;
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 10; ++x) {
            const RGBABytes empty = sheet.getColor({ x, y });
            const RGBABytes full = sheet.getColor({ x, y + 8 });
            EXPECT_EQ(empty.a != 0, full.a != 0) << x << ", " << y;
            if (empty.a == 0)
                continue;
            ++shown;
            EXPECT_GT(contrastRatio(empty, full), 3.0f) << x << ", " << y;
        }
    }
    EXPECT_GT(shown, 20);
}

TEST_F(GeneratedArt, PotTemperatureShowsFourHeatSymbolsGrowingHotter)
{
    const Bitmap sheet = art("images/potTemperature.png");
    ASSERT_EQ(sheet.getSize(), glm::uvec2(64, 16));
    // Each 16 x 16 symbol is drawn; the coolest bulb is blue, the others warm and turning from
    // yellow to red as the heat rises.
    float previousGreen = 1000.0f;
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_GT(patch(sheet, frame * 16, 0, 16, 16).opaque, 30) << frame;
        const glm::vec3 bulb = patch(sheet, frame * 16 + 7, 11, 2, 2).mean;
        if (frame == 0) {
            EXPECT_GT(bulb.b, bulb.r + 80.0f);
            continue;
        }
        EXPECT_GT(bulb.r, bulb.b + 120.0f) << frame;
        EXPECT_LT(bulb.g, previousGreen) << frame;
        previousGreen = bulb.g;
    }
}

// The least mean colour difference (ArtLooks.h) between the icons or faces of two kinds a player
// must tell apart. A difference of 2 is just noticeable side by side; the twins the art once had
// (tin and silver ingots, coal and rubber, a block and its slab, the two plutonium cells) measure
// below 2, and the icon noise between two loads of one block below 1, while kinds a player tells
// apart at a glance measure 5 and more.
constexpr float distinctKinds = 4.0f;

// Every pair of images whose distance is below distinctKinds, as "a ~ b (distance)".
// No pair is meant to look alike: every kind, port and state in the game has art of its own.
std::vector<std::string> lookalikes(const std::map<std::string, Bitmap>& images)
{
    std::vector<std::string> found;
    for (auto first = images.begin(); first != images.end(); ++first) {
        for (auto second = std::next(first); second != images.end(); ++second) {
            const float distance = artlooks::distance(first->second, second->second);
            if (distance < distinctKinds)
                found.push_back(first->first + " ~ " + second->first + " (" + std::to_string(distance) + ")");
        }
    }
    return found;
}

// An 8 x 8 shape ('#' drawn, '.' empty) in one colour, each pixel's value moved by up to
// `noise` at random, as the engine shades block icons.
Bitmap shape(const std::array<const char*, 8>& rows, uint32_t rgb, int noise = 0, unsigned seed = 1)
{
    Bitmap image(glm::uvec2(8, 8), nullptr);
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            if (rows[y][x] != '#')
                continue;
            seed = seed * 1103515245u + 12345u;
            const int shift = noise == 0 ? 0 : static_cast<int>(seed >> 16) % (2 * noise + 1) - noise;
            const auto channel = [shift](uint32_t value) {
                return static_cast<uint8_t>(std::clamp(static_cast<int>(value) + shift, 0, 255));
            };
            image.setColor({ x, y }, { channel(rgb >> 16 & 255), channel(rgb >> 8 & 255), channel(rgb & 255), 255 });
        }
    }
    return image;
}

TEST(ArtDistance, CallsTwinsAlikeAndDifferentKindsApart)
{
    const std::array<const char*, 8> ingot { "........", "........", "..####..", ".######.", "########", "########",
        ".######.", "........" };
    const std::array<const char*, 8> block { "########", "########", "########", "########", "########", "########",
        "########", "########" };
    const std::array<const char*, 8> slab { "........", "........", "........", "........", "########", "########",
        "########", "########" };
    struct Case {
        const char* what;
        Bitmap a;
        Bitmap b;
        bool alike;
    };
    const std::vector<Case> cases {
        // The colours of twins the art once had.
        { "tin and silver ingots", shape(ingot, 0xdfe6ea), shape(ingot, 0xe8eef4), true },
        { "coal and rubber", shape(ingot, 0x282828), shape(ingot, 0x303030), true },
        { "plutonium capture and fission cells", shape(ingot, 0xe040a0), shape(ingot, 0xe040a0), true },
        { "one block in two runs of the icon noise", shape(block, 0x808080, 12, 1), shape(block, 0x808080, 12, 2),
            true },
        // Kinds a player tells apart.
        { "iron and gold ingots", shape(ingot, 0xc8c8c8), shape(ingot, 0xf2c530), false },
        { "a block and its slab", shape(block, 0x808080), shape(slab, 0x808080), false },
        { "a dark block and its slab", shape(block, 0x202020), shape(slab, 0x202020), false },
        { "red and dark red clay", shape(block, 0xbe1e1e, 8), shape(block, 0x6e0f14, 8), false },
    };
    for (const Case& check : cases) {
        const float distance = artlooks::distance(check.a, check.b);
        EXPECT_EQ(distance < distinctKinds, check.alike) << check.what << ": " << distance;
    }
}

// An item painter that keeps the first material an item draws at its own size: its icon.
class IconPicker : public IItemPainter {
public:
    void setColor(glm::vec4) override { }
    void drawMaterial(Material& material, int, int) override
    {
        if (!icon && material.name)
            icon = material.name;
    }
    void drawMaterial(Material&, int, int, int, int, int, int, int, int) override { }
    void drawRect(int, int, int, int) override { }
    int measureText(const std::string& text) override { return 6 * static_cast<int>(text.size()); }
    void drawText(const std::string&, int, int) override { }
    void drawMeshedIcon(Material&, glm::vec3) override { }
    void drawMeshedIconFlat(Material&, const glm::mat4&) override { }
    void drawBlockModel(Block&, const glm::mat4&) override { }
    uint32_t getMilliseconds() override { return 0; }

    const char* icon = nullptr;
};

TEST_F(GeneratedArt, ItemIconsOfDifferentKindsLookDifferent)
{
    ItemRegistry items;
    items.registerAllItems();
    std::vector<ItemStack> stacks;
    items.getAllStacks(stacks);
    std::map<std::string, Bitmap> icons;
    for (ItemStack& stack : stacks) {
        IconPicker picker;
        stack.item->draw(picker, 0, 0, stack);
        if (picker.icon)
            icons.emplace(
                stack.item->getId() + " (" + picker.icon + ")", art("images/" + std::string(picker.icon) + ".png"));
    }
    EXPECT_GT(icons.size(), 100u);
    const std::vector<std::string> found = lookalikes(icons);
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

TEST_F(GeneratedArt, BlockIconsOfDifferentKindsLookDifferent)
{
    kindsOnce::registerFluidsOnce();
    const std::string savedAssetsDir = envVars.assetsDir;
    envVars.assetsDir = root().string();
    BlockRegistry blocks;
    blocks.registerAllBlocks();
    BlockAtlas atlas;
    std::map<std::string, Bitmap> icons;
    // The icons' random shading moves the distance between two kinds by up to about 1 from one
    // run to the next; with it fixed, the verdict is the same on every run.
    Bitmap::seedNoise(1);
    {
        CaptureStdout quiet;
        blocks.forEachBlock([&](Block& block) {
            Bitmap icon(glm::uvec2(8, 8), nullptr);
            VoxelSprite itemSprite(glm::ivec3(8));
            block.loadBlockSprites(atlas, icon, itemSprite);
            icons.emplace(block.getId(), std::move(icon));
        });
        quiet.finish();
    }
    envVars.assetsDir = savedAssetsDir;
    // Air and the fluid blocks are never held: their icons are empty, and they are left out.
    std::set<std::string> empty;
    for (auto icon = icons.begin(); icon != icons.end();) {
        if (patch(icon->second, 0, 0, 8, 8).opaque != 0) {
            ++icon;
            continue;
        }
        empty.insert(icon->first);
        icon = icons.erase(icon);
    }
    EXPECT_EQ(empty, (std::set<std::string> { "main:air", "main:oilBlock", "main:waterBlock" }));
    EXPECT_GT(icons.size(), 100u);
    const std::vector<std::string> found = lookalikes(icons);
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);

    // The random shading of an icon never turns bark into black specks: every pixel of a log's
    // icon keeps a good part of its face texture's luminance (the shading may take at most 5/8 of
    // a pixel's value and move its saturation a little; a black speck keeps nothing).
    for (const char* wood : { "oak", "birch", "rubber", "pine", "maple" }) {
        const Bitmap& icon = icons.at(std::string("main:") + wood + "Log");
        const Bitmap texture = art(std::string("blocktex/") + wood + "LogSide.png");
        for (unsigned y = 0; y < 8; ++y) {
            for (unsigned x = 0; x < 8; ++x)
                EXPECT_GE(luminance(icon.getColor({ x, y })), luminance(texture.getColor({ x, y })) / 8.0f)
                    << wood << " at " << x << ", " << y;
        }
    }
    // A dyed clay's icon, and so its map colour, is the dye's.
    const glm::vec3 blue = patch(icons.at("main:blueClay"), 0, 0, 8, 8).mean;
    EXPECT_GT(blue.b, blue.r + 60.0f);
    const glm::vec3 red = patch(icons.at("main:redClay"), 0, 0, 8, 8).mean;
    EXPECT_GT(red.r, red.b + 60.0f);
}

TEST_F(GeneratedArt, MachineFacesShowTheirKindPortAndState)
{
    // Each face's first frame: a lit firebox flickers in frames stacked downwards.
    const auto faces = [](const std::vector<std::string>& names) {
        std::map<std::string, Bitmap> images;
        for (const std::string& name : names) {
            const Bitmap face = art("blocktex/" + name + ".png");
            Bitmap first(glm::uvec2(8, 8), nullptr);
            for (unsigned y = 0; y < 8; ++y) {
                for (unsigned x = 0; x < 8; ++x)
                    first.setColor({ x, y }, face.getColor({ x, y }));
            }
            images.emplace(name, std::move(first));
        }
        return images;
    };
    std::vector<std::string> lights;
    for (int state = 0; state < 16; ++state)
        lights.push_back("indicatorLights/state" + std::to_string(state));
    EXPECT_TRUE(lookalikes(faces(lights)).empty()) << testing::PrintToString(lookalikes(faces(lights)));
    // Channel n lights the lamp of quadrant n in its channel colour: state 9 is channels 0 and 3.
    const Bitmap nine = art("blocktex/indicatorLights/state9.png");
    const Bitmap none = art("blocktex/indicatorLights/state0.png");
    for (int channel = 0; channel < 4; ++channel) {
        const int left = (channel % 2) * 4 + 1;
        const int top = (channel / 2) * 4 + 1;
        const float lit = luminance(nine.getColor(glm::uvec2(left + 1, top + 1)));
        const float dark = luminance(none.getColor(glm::uvec2(left + 1, top + 1)));
        EXPECT_EQ(lit > dark * 3.0f, channel == 0 || channel == 3) << channel;
    }

    // Every port kind its own symbol, on every tier; the tiers in their own metals.
    std::vector<std::string> blanks;
    for (const char* tier : { "tin", "steel", "lead" }) {
        std::vector<std::string> ports;
        for (const char* kind : { "blank", "electricInput", "electricOutput", "data", "fluidInput", "fluidOutput" })
            ports.push_back(std::string("casing/") + tier + "/" + kind);
        EXPECT_TRUE(lookalikes(faces(ports)).empty()) << tier << testing::PrintToString(lookalikes(faces(ports)));
        blanks.push_back(std::string("casing/") + tier + "/blank");
    }
    EXPECT_TRUE(lookalikes(faces(blanks)).empty()) << testing::PrintToString(lookalikes(faces(blanks)));

    // The faces that show what a machine is, and each of its states.
    const std::vector<std::string> fronts { "accumulatorOutput", "centrifugeIcon", "chemicalReactor/cold",
        "chemicalReactor/hot", "electricFurnace/off", "electricFurnace/on", "engineeringTable/side",
        "itemExtractor/side", "logicBox/side", "macerator/off", "macerator/on", "miningRig/default",
        "nuclearReactor/dormant", "nuclearReactor/reacting", "oilRefinery/side", "pump/side", "quartzClock/side",
        "substation/lvl0", "substation/lvl1", "substation/lvl2", "substation/lvl3", "uraniumRefinery/off",
        "uraniumRefinery/on", "casing/tin/blank", "casing/steel/blank", "casing/lead/blank",
        "combustionGenerator/front", "combustionGenerator/frontOn", "steamGenerator/front", "steamGenerator/frontOn" };
    EXPECT_TRUE(lookalikes(faces(fronts)).empty()) << testing::PrintToString(lookalikes(faces(fronts)));
}

TEST(MachineFaces, OnlyKnownMachinesAndFacesHaveADrawing)
{
    // A name without a drawing stops the generator rather than shipping a blank panel.
    const std::vector<std::pair<std::string, bool>> cases {
        { "casing/lead/fluidOutput", true },
        { "casing/tin/electricOutput", true },
        { "substation/lvl3", true },
        { "indicatorLights/state9", true },
        { "beltJunction/top/2", true },
        { "casing/tin/warpInput", false },
        { "casing/tin", false },
        { "pump/sideways", false },
        { "teleporter/side", false },
        { "indicatorLights/state16", false },
        { "indicatorLights/state", false },
    };
    for (const auto& [name, drawn] : cases)
        EXPECT_EQ(blockfaces::machineFace(name).has_value(), drawn) << name;
}

} // namespace
} // namespace quarrytide
