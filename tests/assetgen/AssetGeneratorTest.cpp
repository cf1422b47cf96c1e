#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "audio/SoundPlayback.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {
namespace {

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every regular file under root, by relative path, with its bytes.
std::map<std::string, std::vector<uint8_t>> readTree(const std::filesystem::path& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = readBytes(entry.path());
    }
    return files;
}

// One generated tree shared by the tests that only read it.
class GeneratedTree : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = new TempDir();
        error = new std::string(generateAssets(directory->path() / "assets"));
    }
    static void TearDownTestSuite()
    {
        delete error;
        delete directory;
    }
    static std::filesystem::path root() { return directory->path() / "assets"; }

    static void expectImage(const std::string& relativePath, int width, int height)
    {
        SCOPED_TRACE(relativePath);
        const std::optional<Bitmap> image = Bitmap::fromFile((root() / relativePath).string());
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->getSize(), glm::uvec2(width, height));
    }

    static std::optional<Bitmap> image(const std::string& relativePath)
    {
        return Bitmap::fromFile((root() / relativePath).string());
    }

    static TempDir* directory;
    static std::string* error;
};

TempDir* GeneratedTree::directory = nullptr;
std::string* GeneratedTree::error = nullptr;

TEST_F(GeneratedTree, RunSucceeds) { EXPECT_EQ(*error, ""); }

TEST_F(GeneratedTree, EverySoundLoadsAsMono16BitPcmWithOnlyFormatAndData)
{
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
        ASSERT_TRUE(loadWavHeader(file, channels, rate, bits, dataSize));
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        EXPECT_GT(rate, 0);
        EXPECT_GT(dataSize, 0);
        // "fmt " and "data" only: the samples end the file.
        EXPECT_EQ(std::filesystem::file_size(path), 44u + static_cast<uint64_t>(dataSize));
    }
}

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
        ASSERT_TRUE(picture.has_value()) << name;
        EXPECT_EQ(picture->getSize().x, picture->getSize().y) << name;
    }
    expectImage(std::string(assetnames::windowIcon), assetnames::windowIconSize, assetnames::windowIconSize);
}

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
                transparent += alpha == 0;
                opaque += alpha == 255;
            }
        }
        EXPECT_GT(transparent, 0);
        EXPECT_GT(opaque, 8);
        EXPECT_EQ(transparent + opaque, 64);
    }
    // Materials differ by colour: the same template recoloured.
    EXPECT_NE(image("images/ironIngot.png")->getColor({ 3, 4 }), image("images/goldIngot.png")->getColor({ 3, 4 }));
}

TEST(AssetGenerator, TwoRunsOfTheProgramGiveByteIdenticalTrees)
{
    TempDir directory;
    for (const char* folder : { "first", "second" }) {
        const ProgramResult result = runProgram(QUARRYTIDE_ASSETGEN_PATH, { folder }, directory.path());
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    const auto first = readTree(directory / "first");
    const auto second = readTree(directory / "second");
    EXPECT_GT(first.size(), 250u);
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        const auto other = second.find(name);
        ASSERT_NE(other, second.end()) << name;
        EXPECT_TRUE(bytes == other->second) << name;
    }
}

}  // namespace
}  // namespace quarrytide
