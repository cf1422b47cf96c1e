/*
 * Checks what the asset generator writes, by reading the results back with the engine's own
 * loaders. Tests on the GeneratedTree fixture open finished files below root() and compare them
 * with the lists in assetnames, so a name in a list without a matching file fails. The
 * BlockFaceLooks tests need no tree and ask faceLook() directly, and the AssetGenerator tests
 * start the real program in a temporary directory and judge its exit codes and files. The last
 * test loads the whole block registry over the tree and reads the captured log, for which it
 * redirects the global envVars.assetsDir and puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "GeneratedTree.h"
#include "audio/SoundPlayback.h"
#include "blocks/BlockRegistry.h"
#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "blocks/SpriteBlock.h"
#include "blocks/kinds/Casing.h"
#include "blocks/kinds/Centrifuge.h"
#include "blocks/kinds/MachineBlocks.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"

namespace quarrytide {
namespace {

// A file that can't be opened gives an empty vector, not an error, so callers notice it only
// through a later size or decode check.
std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends in text mode.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every regular file under root, by relative path, with its bytes.
std::map<std::string, std::vector<uint8_t>> readTree(const std::filesystem::path& root)
{
    // Keys are relative to root, so trees generated in two different folders can be compared name
    // by name.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = readBytes(entry.path());
    }
    return files;
}

TEST_F(GeneratedTree, RunSucceeds) { EXPECT_EQ(*error, ""); }

TEST_F(GeneratedTree, EverySoundLoadsAsMono16BitPcmWithOnlyFormatAndData)
{
    // Pins the length of the list: adding or dropping a sound means changing this number too.
    ASSERT_EQ(assetnames::sounds().size(), 60u);
    for (const std::string& name : assetnames::sounds()) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = root() / "sounds" / (name + ".wav");
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file.is_open());
        uint16_t channels = 0;
        uint16_t bits = 0;
        int32_t rate = 0;
        int32_t dataSize = 0;
        // The header fields come back through the reference arguments, with the rate passed before
        // the bits although it is declared after them.
        ASSERT_TRUE(loadWavHeader(file, channels, rate, bits, dataSize));
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        EXPECT_GT(rate, 0);
        // The 44 added below is the plain WAV header: 12 bytes of RIFF and WAVE tags, 24 for the
        // format chunk and 8 for the head of the data chunk. With 1000 bytes of samples the file
        // must be 1044 bytes long, and one extra chunk would make it longer.
        EXPECT_GT(dataSize, 0);
        // "fmt " and "data" only: the samples end the file.
        EXPECT_EQ(std::filesystem::file_size(path), 44u + static_cast<uint64_t>(dataSize));
    }
}

// Judges the seam of each loop against the loop itself: the jump from the last sample back to the
// first may be no larger than the largest step between two neighbours inside. Loud and quiet loops
// therefore need no fixed threshold.
TEST_F(GeneratedTree, MachineLoopsEndWhereTheyBegin)
{
    // A loop played over and over clicks where its last sample jumps to its first.
    for (const char* name : { "fire", "macerator", "combustion", "motor", "nuclearReactor", "meltdown" }) {
        SCOPED_TRACE(name);
        std::ifstream file(root() / "sounds" / (std::string(name) + ".wav"), std::ios::binary);
        uint16_t channels = 0;
        uint16_t bits = 0;
        int32_t rate = 0;
        int32_t dataSize = 0;
        ASSERT_TRUE(loadWavHeader(file, channels, rate, bits, dataSize));
        // Two bytes make one 16-bit sample, so a dataSize of 3000 gives 1500 samples.
        std::vector<int16_t> samples(static_cast<size_t>(dataSize) / 2);
        // Reads on from where loadWavHeader left the stream, straight into int16_t. WAV samples
        // are little-endian, so this counts on a little-endian host.
        file.read(reinterpret_cast<char*>(samples.data()), dataSize);
        // Stops the test before front() and back() could be called on an empty vector.
        ASSERT_GT(samples.size(), 1000u);
        int largestStep = 0;
        // Starts at 1 because each sample is compared with the one before it. The subtraction is
        // done in int, so even -32768 against 32767 doesn't overflow.
        for (size_t index = 1; index < samples.size(); ++index)
            largestStep = std::max(largestStep, std::abs(samples[index] - samples[index - 1]));
        // If the steepest inner step is 900, a seam from 400 to -300 passes with 700, while one
        // from 800 to -300 fails with 1100.
        EXPECT_LE(std::abs(samples.front() - samples.back()), largestStep);
    }
}

// Names listed in uiSheetSizes must have exactly the size given there, and for the remaining
// materials it is enough that the picture is square.
TEST_F(GeneratedTree, EveryMaterialLoadsAtItsSize)
{
    std::map<std::string_view, std::pair<int, int>> sheets;
    for (const assetnames::SheetSize& sheet : assetnames::uiSheetSizes)
        sheets[sheet.name] = { sheet.width, sheet.height };
    for (std::string_view name : assetnames::materials) {
        const auto sheet = sheets.find(name);
        if (sheet != sheets.end()) {
            expectImage("images/" + std::string(name) + ".png", sheet->second.first, sheet->second.second);
            continue;
        }
        // Avatars and the other pictures may be larger than an icon; every one is square.
        const std::optional<Bitmap> picture = image("images/" + std::string(name) + ".png");
        // The size is read through the optional on the next line, so a missing picture has to end
        // the test here.
        ASSERT_TRUE(picture.has_value()) << name;
        EXPECT_EQ(picture->getSize().x, picture->getSize().y) << name;
    }
    // The constant is already a full path within the tree, so no folder or extension is added as
    // for the materials.
    expectImage(std::string(assetnames::windowIcon), assetnames::windowIconSize, assetnames::windowIconSize);
}

// The world list shows each world's avatar picture: every avatar has one of the same size, the
// gem's too, whose item picture is smaller.
TEST_F(GeneratedTree, EveryWorldAvatarHasAPictureOfOneSize)
{
    for (const WorldAvatar avatar : worldAvatarList) {
        const Material& picture = getWorldAvatarMaterial(avatar);
        // Building a std::string from a null pointer is undefined, so the name is checked before
        // the path is put together.
        ASSERT_NE(picture.name, nullptr);
        expectImage("images/" + std::string(picture.name) + ".png", 16, 16);
    }
}

// Sorts the 64 pixels of an icon by alpha into fully clear and fully opaque ones. Both groups must
// be present.
TEST_F(GeneratedTree, ItemIconsAreTransparentOutsideTheirShapeAndVisibleInside)
{
    for (std::string_view name : { "ironIngot", "copperDust", "blueDye", "bronzePickaxe", "capsuleSmallTin" }) {
        SCOPED_TRACE(name);
        const std::optional<Bitmap> icon = image("images/" + std::string(name) + ".png");
        ASSERT_TRUE(icon.has_value());
        ASSERT_EQ(icon->getSize(), glm::uvec2(8, 8));
        int transparent = 0;
        int opaque = 0;
        for (unsigned y = 0; y < 8; ++y) {
            for (unsigned x = 0; x < 8; ++x) {
                const uint8_t alpha = icon->getColor({ x, y }).a;
                // The comparison adds 0 or 1. A pixel with an alpha between the two extremes is
                // counted in neither sum.
                transparent += alpha == 0;
                opaque += alpha == 255;
            }
        }
        EXPECT_GT(transparent, 0);
        EXPECT_GT(opaque, 8);
        // Rules out half-transparent pixels: 40 clear and 23 opaque ones make 63, which shows that
        // one pixel has an alpha in between.
        EXPECT_EQ(transparent + opaque, 64);
    }
    // Materials differ by colour: the same template recoloured.
    EXPECT_NE(image("images/ironIngot.png")->getColor({ 3, 4 }), image("images/goldIngot.png")->getColor({ 3, 4 }));
}

TEST_F(GeneratedTree, CubeMapFacesShareOneSizeAndTheSunSitsAtTheTopCentre)
{
    // The entries in cubeFaces carry their own file extension, so nothing is added to the path
    // here.
    for (std::string_view cubemap : assetnames::cubemaps) {
        for (std::string_view face : assetnames::cubeFaces)
            expectImage("cubemaps/" + std::string(cubemap) + "/" + std::string(face), 128, 128);
    }
    const std::optional<Bitmap> top = image("cubemaps/sunmap/top.jpg");
    ASSERT_TRUE(top.has_value());
    // Pixel (64, 64) is the middle of a 128 x 128 face and (2, 2) lies near a corner. Bounds are
    // used instead of exact colours because JPEG compression shifts values slightly.
    EXPECT_GT(top->getColor({ 64, 64 }).r, 200);
    EXPECT_LT(top->getColor({ 2, 2 }).r, 40);
    // The sky map is added to the sky colour, so it stays dark everywhere.
    for (std::string_view face : assetnames::cubeFaces) {
        const std::optional<Bitmap> sky = image("cubemaps/sky/" + std::string(face));
        // A step of 7 visits 0, 7 and so on up to 126, which is 19 positions a side and 361 of the
        // 16384 pixels of a face.
        for (unsigned y = 0; y < 128; y += 7) {
            for (unsigned x = 0; x < 128; x += 7)
                ASSERT_LT(sky->getColor({ x, y }).b, 110) << face;
        }
    }
}

TEST_F(GeneratedTree, AnimationsHaveNumberedFramesOfOneSize)
{
    for (std::string_view name : assetnames::animations) {
        SCOPED_TRACE(name);
        const std::string folder = "animations/" + std::string(name) + "/";
        const std::optional<Bitmap> first = image(folder + "1.png");
        ASSERT_TRUE(first.has_value());
        // Frame 1 was loaded above, so counting starts with it.
        int frames = 1;
        // The search ends at the first missing number. With frames 1, 2, 3 and 5 it stops at 3,
        // and the check for at least four frames then fails, but a gap after the fourth frame goes
        // unnoticed.
        while (std::filesystem::exists(root() / (folder + std::to_string(frames + 1) + ".png"))) {
            ++frames;
            expectImage(folder + std::to_string(frames) + ".png", static_cast<int>(first->getSize().x),
                static_cast<int>(first->getSize().y));
        }
        EXPECT_GE(frames, 4);
        // Numbering starts at 1, so a frame 0 would be a picture that the count above never
        // reaches.
        EXPECT_FALSE(std::filesystem::exists(root() / (folder + "0.png")));
    }
}

// Reads the definition with its own small parser, then checks two things: that the rectangle of
// each range fits into the sheet, and that the characters needed are covered by some range.
TEST_F(GeneratedTree, FontDefinitionParsesAndEveryGlyphLiesInTheSheet)
{
    const std::optional<Bitmap> sheet = image("fonts/generic.png");
    ASSERT_TRUE(sheet.has_value());
    std::ifstream definition(root() / "fonts/generic.def");
    ASSERT_TRUE(definition.is_open());
    const std::regex heightPattern("glyphHeight (\\d+)");
    // Code points are hexadecimal, positions and width decimal. The line "range 20..7e at 0,0
    // width=5" becomes { 32, 126, 0, 0, 5 }.
    const std::regex rangePattern("range ([0-9a-fA-F]+)\\.\\.([0-9a-fA-F]+) at (\\d+),(\\d+) width=(\\d+)");
    int glyphHeight = 0;
    std::set<uint64_t> codePoints;
    std::vector<std::array<uint64_t, 5>> ranges;
    std::string line;
    while (std::getline(definition, line)) {
        // Blank lines and lines starting with # are skipped. Whatever else matches neither pattern
        // fails the test, so a new kind of line in the definition needs a pattern here.
        if (line.empty() || line[0] == '#')
            continue;
        std::smatch match;
        if (std::regex_search(line, match, heightPattern)) {
            glyphHeight = std::stoi(match[1]);
            continue;
        }
        ASSERT_TRUE(std::regex_search(line, match, rangePattern)) << line;
        ranges.push_back({ std::stoull(match[1], nullptr, 16), std::stoull(match[2], nullptr, 16),
            std::stoull(match[3]), std::stoull(match[4]), std::stoull(match[5]) });
    }
    // Stays 0 when no glyphHeight line was found, and the height check below would then mean
    // nothing.
    ASSERT_GT(glyphHeight, 0);
    for (const auto& [first, last, x, y, width] : ranges) {
        // Both ends of a range are included. Overlapping ranges do no harm, since the set keeps
        // each code point once.
        for (uint64_t code = first; code <= last; ++code)
            codePoints.insert(code);
        // The glyphs of a range stand side by side in one row. The range 20..7e has 95 glyphs, so
        // at x = 0 and width 5 the sheet must be at least 475 pixels wide.
        EXPECT_LE(x + (last - first + 1) * width, sheet->getSize().x);
        EXPECT_LE(y + static_cast<uint64_t>(glyphHeight), sheet->getSize().y);
    }
    // These are the printable ASCII characters, from the space to the tilde.
    for (uint64_t code = 0x20; code <= 0x7e; ++code)
        EXPECT_TRUE(codePoints.contains(code)) << code;
    // Beyond ASCII the font needs the degree sign, the black circle and Unicode's replacement
    // character.
    for (uint64_t code : { 0xb0u, 0x25cfu, 0xfffdu })
        EXPECT_TRUE(codePoints.contains(code)) << code;
}

TEST_F(GeneratedTree, EveryBuiltInSpriteDecodes)
{
    for (std::string_view name : assetnames::sprites) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = readBytes(root() / "sprites" / (std::string(name) + ".vsp"));
        VoxelSprite sprite;
        // The decoder's result must equal the file size, so bytes left over after the sprite fail
        // as well.
        ASSERT_EQ(SerialCodec<VoxelSprite>::decode(bytes.data(), bytes.size(), sprite), bytes.size());
        // The player is the one sprite taller than a cell: 20 voxels along z instead of 8.
        const glm::ivec3 expected = name == "player" ? glm::ivec3(8, 8, 20) : glm::ivec3(8, 8, 8);
        EXPECT_EQ(sprite.getSize(), expected);
        std::vector<BoundingBox<double>> boxes;
        sprite.computeBoundingBoxes(boxes);
        EXPECT_FALSE(boxes.empty());
    }
}

TEST_F(GeneratedTree, EveryBlockAndFluidTextureLoadsInWholeCells)
{
    for (const std::string& name : assetnames::blockTextures()) {
        SCOPED_TRACE(name);
        const std::optional<Bitmap> texture = image("blocktex/" + name + ".png");
        ASSERT_TRUE(texture.has_value());
        EXPECT_EQ(texture->getSize().x, 8u);
        // A texture may stack several 8-pixel cells, so heights of 8, 16 or 24 pass and 12 fails.
        // Zero would also pass this line, which is why the next one asks for more than zero.
        EXPECT_EQ(texture->getSize().y % 8, 0u);
        EXPECT_GT(texture->getSize().y, 0u);
    }
    // Whatever kinds the engine registers, their faces and icons are there.
    const std::vector<std::string> registered = assetnames::registeredTextures();
    // Shows that the list really reaches into the fluids, since the loop below says nothing about
    // names that were left out of it.
    EXPECT_TRUE(std::find(registered.begin(), registered.end(), "fluid/water") != registered.end());
    for (const std::string& name : registered)
        EXPECT_TRUE(std::filesystem::exists(root() / "blocktex" / (name + ".png"))) << name;
    // The engine's fluid loader takes exactly 8 x 8.
    for (std::string_view fluid : assetnames::fluidTextures)
        expectImage("blocktex/" + std::string(fluid) + ".png", 8, 8);
}

TEST_F(GeneratedTree, OptionalMapsMatchTheirColourImageAndRefractionIsNeverZero)
{
    for (std::string_view folder : { "blocklm", "blockspecular", "blockrefract", "blockbias" }) {
        // Iterating over a folder that doesn't exist would throw. The checks after the loop name
        // files that must exist, so for light and refraction maps the loop can't pass merely by
        // finding nothing.
        if (!std::filesystem::exists(root() / folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root() / folder)) {
            if (!entry.is_regular_file())
                continue;
            // The relative name keeps subfolders and extension, such as "fluid/water.png", and so
            // leads to the colour image of the same name under blocktex.
            const std::string name = std::filesystem::relative(entry.path(), root() / folder).string();
            SCOPED_TRACE(std::string(folder) + "/" + name);
            const std::optional<Bitmap> map = Bitmap::fromFile(entry.path().string());
            const std::optional<Bitmap> colour = image("blocktex/" + name);
            ASSERT_TRUE(map.has_value());
            ASSERT_TRUE(colour.has_value());
            EXPECT_EQ(map->getSize(), colour->getSize());
            // The remaining check applies to refraction maps alone, whose red channel must not be
            // zero in any pixel.
            if (folder != std::string_view("blockrefract"))
                continue;
            for (unsigned y = 0; y < map->getSize().y; ++y) {
                for (unsigned x = 0; x < map->getSize().x; ++x)
                    ASSERT_NE(map->getColor({ x, y }).r, 0);
            }
        }
    }
    EXPECT_TRUE(std::filesystem::exists(root() / "blockrefract/glass.png"));
    EXPECT_TRUE(std::filesystem::exists(root() / "blockrefract/fluid/water.png"));
    EXPECT_TRUE(std::filesystem::exists(root() / "blocklm/electricLamp/on/white.png"));
}

TEST(BlockFaceLooks, OnlyMachineKindsWearTheMachinePanel)
{
    // Crates, pots, barrels and the grinding bowl run a machine inside, but a player sees wood,
    // stone and iron: they get looks of their own like every kind that is no machine. Casings are
    // the walls of machines and the centrifuge a machine that only stands there: to a player both
    // are machines.
    BlockRegistry blocks;
    // The registry has to be filled first, or forEachBlock would have nothing to visit and the
    // test would pass without checking a block.
    blocks.registerAllBlocks();
    std::vector<std::string> panelled;
    // Runs once for each block, so a return inside the lambda only moves on to the next one.
    // Offenders are collected, and the final check prints them all together.
    blocks.forEachBlock([&panelled](Block& block) {
        const auto* sprite = dynamic_cast<const SpriteBlock*>(&block);
        if (!sprite)
            return;
        const bool container = dynamic_cast<const Crate*>(&block) || dynamic_cast<const Pot*>(&block)
            || dynamic_cast<const Barrel*>(&block) || dynamic_cast<const GrindingBowl*>(&block);
        const bool machine = dynamic_cast<const IMachineBlock*>(&block) || dynamic_cast<const MultiBlock*>(&block)
            || dynamic_cast<const Casing*>(&block) || dynamic_cast<const Centrifuge*>(&block);
        // The container test wins over the machine test: a crate counts as both and is still
        // examined, while a casing is only a machine and is left out.
        if (machine && !container)
            return;
        // A set, because states often share textures and each name should be reported once per
        // block.
        std::set<std::string> textures { sprite->getIconTexture() };
        for (const SpriteBlock::Sprite& state : sprite->getSprites()) {
            textures.insert(state.textures.begin(), state.textures.end());
            for (const auto& [box, boxTextures] : state.boxTextures)
                textures.insert(boxTextures.begin(), boxTextures.end());
        }
        for (const std::string& texture : textures) {
            // An empty name or the invalid marker stands for no texture, so neither is passed to
            // faceLook().
            if (!texture.empty() && texture != SpriteBlock::invalidIconTexture
                && faceLook(texture) == FaceLook::MachinePanel)
                panelled.push_back(block.getId() + ": " + texture);
        }
    });
    EXPECT_TRUE(panelled.empty()) << testing::PrintToString(panelled);
}

// Works on names alone, without a tree or a registry. Several entries fit more than one look, so
// they pin down which rule wins.
TEST(BlockFaceLooks, NamesPickTheirLook)
{
    const std::vector<std::pair<std::string, FaceLook>> cases {
        { "farmland/xorient/water2/fertility1", FaceLook::Farmland },
        { "farmland/yorient/wetSide/fertility3", FaceLook::Farmland },
        { "torchSide", FaceLook::Torch },
        { "torchIcon", FaceLook::Torch },
        { "mushrooms/agaric/top", FaceLook::Mushroom },
        { "pot/iron/side6", FaceLook::Pot },
        { "pot/stone/top", FaceLook::Pot },
        { "door", FaceLook::Door },
        { "crateTopBottom", FaceLook::Crate },
        { "barrel/wooden/side", FaceLook::Barrel },
        { "pebble", FaceLook::Pebble },
        { "chain", FaceLook::Chain },
        { "dataCable/West/tip", FaceLook::DataCable },
        // Names that end like a stone or a wood stay with their folder's look.
        { "chemicalReactor/burnt", FaceLook::Stone },
        { "pot/stone/side0", FaceLook::Pot },
        { "oakLogSide", FaceLook::LogSide },
        { "limeBricks", FaceLook::Bricks },
        { "pump/electricInput", FaceLook::MachinePanel },
        { "casing/tin/data", FaceLook::MachinePanel },
    };
    for (const auto& [name, look] : cases)
        EXPECT_EQ(faceLook(name), look) << name;
}

TEST_F(GeneratedTree, FarmlandFurrowsFillWithWaterAndRicherSoilIsDarker)
{
    // Adds up value(pixel) over an 8 x 8 face. The two helpers below differ only in the function
    // they hand in.
    const auto sumOver = [](const Bitmap& face, auto&& value) {
        int sum = 0;
        for (unsigned y = 0; y < 8; ++y) {
            for (unsigned x = 0; x < 8; ++x)
                sum += value(face.getColor({ x, y }));
        }
        return sum;
    };
    // A pixel counts as wet when its blue is stronger than its red, so the result lies between 0
    // and 64.
    const auto wetPixels = [&sumOver](const Bitmap& face) {
        return sumOver(face, [](RGBABytes pixel) { return pixel.b > pixel.r ? 1 : 0; });
    };
    // The channels are added as int, so a pixel gives up to 765 and a whole face up to 48960.
    const auto brightness = [&sumOver](const Bitmap& face) {
        return sumOver(face, [](RGBABytes pixel) { return pixel.r + pixel.g + pixel.b; });
    };
    for (const char* orientation : { "xorient", "yorient" }) {
        SCOPED_TRACE(orientation);
        const std::string base = std::string("blocktex/farmland/") + orientation + "/";
        // Starting at -1 lets the driest face pass with 0 wet pixels. From then on each water
        // level must show more wet pixels than the one before, and an equal number fails.
        int previous = -1;
        for (int water = 0; water <= 3; ++water) {
            const std::optional<Bitmap> top = image(base + "water" + std::to_string(water) + "/fertility1.png");
            ASSERT_TRUE(top.has_value());
            EXPECT_GT(wetPixels(*top), previous) << water;
            previous = wetPixels(*top);
        }
        // The loop above only demands growth. This fixes its starting point: without water there
        // is not a single wet pixel.
        EXPECT_EQ(wetPixels(*image(base + "water0/fertility1.png")), 0);
        EXPECT_LT(
            brightness(*image(base + "water0/fertility3.png")), brightness(*image(base + "water0/fertility0.png")));
        // Both faces have the same fertility, so the difference in brightness comes from the
        // water.
        EXPECT_LT(
            brightness(*image(base + "wetSide/fertility2.png")), brightness(*image(base + "water0/fertility2.png")));
    }
}

TEST_F(GeneratedTree, FlamesAndGlowingCreaturesHaveLightMaps)
{
    // The flag says whether a light map must exist. The false entries matter as much as the true
    // ones, because a generator that gave every texture a map would fail on them.
    const std::vector<std::pair<std::string, bool>> cases {
        { "torchSide", true },
        { "torchTop", true },
        { "pot/stone/side5", true },
        { "pot/iron/side7", true },
        { "pot/iron/side2", false },
        { "blob", true },
        { "zype", false },
        { "crateSide", false },
    };
    for (const auto& [name, glows] : cases)
        EXPECT_EQ(std::filesystem::exists(root() / "blocklm" / (name + ".png")), glows) << name;
}

TEST_F(GeneratedTree, HandDrawnIconsAreDistinctPictures)
{
    // Every material has a drawing of its own (a name without one fails the run); these are the
    // pictures drawn by hand, which a copied row table would make into twins.
    const std::vector<std::string_view> drawn { "brick", "chisel", "screwdriver", "wheat", "coil", "electricDrill",
        "rake", "compass", "paperMap", "carvedMap", "jetpack", "runningShoes", "turbine", "alternator", "fan1",
        "heatSink", "steelClaws", "quartzFork", "laser", "settings", "exitIcon", "trash", "edit", "reset",
        "chemicalReactorChamberIcon", "nuclearReactorChamberIcon", "engineeringTableIcon", "distiller", "dataInputs",
        "dataOutputs", "wireActivated", "wireDeactivated", "outputBeltDefault", "outputBeltNeg", "outputBeltPos",
        "worldBasics", "worldAdvanced", "cheatCoolant", "cheatFertilizer", "textCursor", "cursor" };
    // Keyed by the raw pixels, so two icons collide only if all their bytes are equal.
    std::map<std::vector<uint8_t>, std::string_view> seen;
    for (std::string_view name : drawn) {
        SCOPED_TRACE(name);
        // A name that has left the material list would otherwise go on being tested here for a
        // picture the list no longer asks for.
        ASSERT_NE(
            std::find(assetnames::materials.begin(), assetnames::materials.end(), name), assetnames::materials.end());
        const std::optional<Bitmap> icon = image("images/" + std::string(name) + ".png");
        ASSERT_TRUE(icon.has_value());
        ASSERT_EQ(icon->getSize(), glm::uvec2(8, 8));
        // Four bytes a pixel make 256 bytes. The size check above guarantees that so many may be
        // read.
        const std::vector<uint8_t> pixels(icon->data(), icon->data() + 8 * 8 * 4);
        // When the pixels are already known, emplace inserts nothing and returns the earlier
        // entry, whose name goes into the message.
        const auto [other, fresh] = seen.emplace(pixels, name);
        EXPECT_TRUE(fresh) << "same picture as " << other->second;
    }
}

TEST_F(GeneratedTree, TextCursorIsAnIBeamAroundItsHotPoint)
{
    // Text fields put the text cursor's hot point at (2, 4): the beam's stem runs through it, with
    // serifs at both ends.
    const std::optional<Bitmap> cursor = image("images/textCursor.png");
    ASSERT_TRUE(cursor.has_value());
    // Rows 1 to 6 are the stem in column 2, and rows 0 and 7 are left to the serif check.
    for (unsigned y = 1; y < 7; ++y)
        EXPECT_EQ(cursor->getColor({ 2, y }).a, 255) << y;
    for (unsigned y : { 0u, 7u }) {
        EXPECT_EQ(cursor->getColor({ 0, y }).a, 255) << y;
        EXPECT_EQ(cursor->getColor({ 4, y }).a, 255) << y;
    }
    // A point to the right of the beam must be clear, or a fully filled picture would pass as
    // well.
    EXPECT_EQ(cursor->getColor({ 6, 4 }).a, 0);
}

TEST_F(GeneratedTree, FontGlyphsAreDistinctAndCapitalsStandSixPixelsTall)
{
    const std::optional<Bitmap> sheet = image("fonts/generic.png");
    ASSERT_TRUE(sheet.has_value());
    // The printable range is the first row of the sheet, five pixels a glyph, from U+0020.
    const auto glyph = [&sheet](char character) {
        std::string pixels;
        const unsigned left = static_cast<unsigned>(character - 0x20) * 5;
        for (unsigned y = 0; y < 9; ++y) {
            for (unsigned x = 0; x < 5; ++x)
                pixels += sheet->getColor({ left + x, y }).a != 0 ? '#' : '.';
        }
        return pixels;
    };
    std::map<std::string, char> seen;
    // Begins after the space, which has no ink and would fail the next check.
    for (char character = 0x21; character <= 0x7e; ++character) {
        const std::string pixels = glyph(character);
        EXPECT_NE(pixels.find('#'), std::string::npos) << character;
        const auto [other, fresh] = seen.emplace(pixels, character);
        EXPECT_TRUE(fresh) << character << " looks like " << other->second;
    }
    // Each string holds the first and last character of a range, so capitals and digits go through
    // the same checks.
    for (const char* range : { "AZ", "09" }) {
        for (char character = range[0]; character <= range[1]; ++character) {
            // Dividing a position in the string by the glyph width of 5 gives its row: first ink
            // at 12 lies in row 2, last ink at 38 in row 7.
            const std::string pixels = glyph(character);
            // Sheet rows 2 to 7 hold the capitals: ink on both, none above or below.
            EXPECT_EQ(pixels.find('#') / 5, 2u) << character;
            EXPECT_EQ(pixels.rfind('#') / 5, 7u) << character;
        }
    }
}

// The steps build on each other in one directory: the sheet written first later serves as the
// foreign file that makes the program refuse the folder.
TEST(AssetGenerator, ContactSheetAndBadArguments)
{
    TempDir directory;
    // Relative arguments resolve against the directory passed last, which is why the sheet is
    // looked for there afterwards.
    const ProgramResult sheet = runProgram(QUARRYTIDE_ASSETGEN_PATH, { "--sheet", "sheet.png" }, directory.path());
    ASSERT_EQ(sheet.exitCode, 0) << sheet.output;
    const std::optional<Bitmap> page = Bitmap::fromFile((directory / "sheet.png").string());
    ASSERT_TRUE(page.has_value());
    EXPECT_GT(page->getSize().x, 256u);
    // Only the sheet is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1);

    // Exit code 2 marks a wrong command line, here one without arguments and below one with an
    // unknown option.
    EXPECT_EQ(runProgram(QUARRYTIDE_ASSETGEN_PATH, {}, directory.path()).exitCode, 2);
    // A folder of other files is left alone; a generated tree is replaced.
    const ProgramResult refused = runProgram(QUARRYTIDE_ASSETGEN_PATH, { "." }, directory.path());
    // A refusal has its own code, 1, so it can't be mistaken for a wrong command line.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(std::filesystem::exists(directory / "sheet.png"));
    // The same command runs twice on purpose: the first run creates the folder and the second
    // finds a generated tree in its place.
    ASSERT_EQ(runProgram(QUARRYTIDE_ASSETGEN_PATH, { "tree" }, directory.path()).exitCode, 0);
    ASSERT_EQ(runProgram(QUARRYTIDE_ASSETGEN_PATH, { "tree" }, directory.path()).exitCode, 0);
    EXPECT_EQ(runProgram(QUARRYTIDE_ASSETGEN_PATH, { "--bogus" }, directory.path()).exitCode, 2);
}

TEST(AssetGenerator, TwoRunsOfTheProgramGiveByteIdenticalTrees)
{
    TempDir directory;
    for (const char* folder : { "first", "second" }) {
        // Each tree comes from a process of its own, so differences that arise only between
        // program starts can show up too.
        const ProgramResult result = runProgram(QUARRYTIDE_ASSETGEN_PATH, { folder }, directory.path());
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    const auto first = readTree(directory / "first");
    const auto second = readTree(directory / "second");
    // Two empty trees would also be identical, so a minimum number of files is required first.
    EXPECT_GT(first.size(), 400u);
    // With equal counts, finding each name of the first tree in the second proves that the second
    // has no extra files.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        const auto other = second.find(name);
        ASSERT_NE(other, second.end()) << name;
        // Comparing inside EXPECT_TRUE keeps a failure to the file name instead of printing the
        // bytes of both files.
        EXPECT_TRUE(bytes == other->second) << name;
    }
}

} // namespace
} // namespace quarrytide

namespace quarrytide {
namespace {
// The kinds whose states a design script alone draws: without scripts they get the dummy.
bool isDrawnOnlyByAScript(const std::string& pureName)
{
    static const std::set<std::string> kinds { "conveyorBelt", "beltMotor", "blockBreaker", "itemDeployer",
        "fluidDispenser", "solarPanel", "tallGrass", "tulip", "wheatSeeds" };
    // The endings cover whole families, so "stoneStairs" matches without being listed.
    return kinds.contains(pureName) || pureName.ends_with("Stairs") || pureName.ends_with("Sapling");
}

} // namespace

TEST_F(GeneratedTree, ServerLoadingOverTheTreeWarnsOnlyOfStatesThatOnlyAScriptDraws)
{
    kindsOnce::registerFluidsOnce();
    // envVars is global and other tests read it too, so the old folder is kept and put back once
    // loading is done.
    const std::string savedAssetsDir = envVars.assetsDir;
    envVars.assetsDir = root().string();
    BlockRegistry registry;
    registry.registerAllBlocks();
    // Capturing starts just before loading, so the output of the registration above stays out of
    // the log.
    CaptureStdout capture;
    registry.loadBoxesOnServer();
    const std::string log = capture.finish();
    envVars.assetsDir = savedAssetsDir;

    const std::string dummy = "No design or blocksprite is defined for state '";
    // The dyed planks name no texture ("<invalid>") and the centrifuge's states have no names:
    // the next kind of art, design scripts, draws both.
    const std::set<std::string> scriptTextures { "Bitmap::fromFileOrDefault: Failed to load '" + root().string()
            + "/blocktex/<invalid>.png' - the default bitmap will be used.",
        "Bitmap::fromFileOrDefault: Failed to load '" + root().string()
            + "/blocktex/.png' - the default bitmap will be used." };
    std::istringstream lines(log);
    std::string line;
    size_t dummies = 0;
    while (std::getline(lines, line)) {
        const size_t warn = line.find("[WARN] ");
        if (warn == std::string::npos)
            continue;
        // Skips the 7 characters of "[WARN] ", so the text can be compared without whatever the
        // logger puts before it.
        const std::string message = line.substr(warn + 7);
        if (message.starts_with(dummy)) {
            const size_t of = message.find("' of '");
            ASSERT_NE(of, std::string::npos) << message;
            // The block's name lies between the 6 characters of "' of '" and the next quote. From
            // "state 'a' of 'oakStairs'" this cuts out oakStairs.
            const std::string pureName = message.substr(of + 6, message.find('\'', of + 6) - of - 6);
            EXPECT_TRUE(isDrawnOnlyByAScript(pureName)) << message;
            ++dummies;
            continue;
        }
        // The texts are compared whole, so a warning about any other texture, or with other
        // wording, fails.
        EXPECT_TRUE(scriptTextures.contains(message)) << message;
    }
    // The game's design scripts now draw every one of those states.
    EXPECT_EQ(dummies, 0u);

    // Opaque faces hide their neighbours' faces; leaves have holes.
    EXPECT_TRUE(registry.getBlockByName("main:stone")->isFullyOpaque());
    EXPECT_FALSE(registry.getBlockByName("main:leaves")->isFullyOpaque());

    // Each state of a slab lies in the half of the cell on its side.
    auto& slab = dynamic_cast<SpriteBlock&>(*registry.getBlockByName("main:stoneSlab"));
    const auto& states = slab.getStateCollisionBoxes();
    // The loop below picks six of these by the value of a side, so the count has to be right
    // before indexing.
    ASSERT_EQ(states.size(), 7u);
    for (const Side side : Side::all) {
        SCOPED_TRACE(side.value);
        double volume = 0.0;
        for (const BoundingBox<double>& box : states[size_t(side.value)]) {
            const int axis = side.axis();
            // For a positive side each box must start at 0.5 or beyond, for a negative one it must
            // end at 0.5 or before.
            EXPECT_TRUE(side.isPositive() ? box.min[axis] >= 0.5 : box.max[axis] <= 0.5);
            const glm::dvec3 size = box.max - box.min;
            volume += size.x * size.y * size.z;
        }
        // Lying in the right half isn't enough, the boxes must also fill it. A single box of 1 x 1
        // x 0.5 does, and overlapping boxes would count twice.
        EXPECT_DOUBLE_EQ(volume, 0.5);
    }
}

} // namespace quarrytide
