/*
 * Pins how world types are registered, how survival and flat settings turn into bytes and back,
 * how a typed seed is read, and which blocks the flat generator puts at each height. Settings are
 * written out through blobOf and compared with bytes spelled out by hand, then decoded again
 * whole, cut short or damaged. The plain tests need no world; the generator tests run on the
 * fixture's world, because expected blocks are looked up there by name. Log output is compared as
 * exact text, which works because the helper masks the times.
 */
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldType.h"

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/LogLines.h"
#include "worldgen/FlatWorldGenerator.h"
#include "worldgen/WorldTypeRegistry.h"
#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

namespace {
// Takes the base class, so survival and flat settings both go through their own serialize.
std::vector<uint8_t> blobOf(const WorldTypeSettings& settings)
{
    std::vector<uint8_t> blob;
    settings.serialize(blob);
    return blob;
}

// Copies by the string's length and not up to a NUL, so a text built with an explicit length keeps
// its terminator among the bytes.
std::vector<uint8_t> bytesOf(const std::string& text) { return { text.begin(), text.end() }; }

// The capture starts before body runs, so the result holds just what body printed, with each log
// time replaced by [TIME].
std::string logged(const std::function<void()>& body)
{
    CaptureStdout capture;
    body();
    return maskLogTimes(capture.finish());
}
} // namespace

TEST(WorldTypeRegistryTest, HoldsSurvivalAndFlatAndReplacesAReregisteredId)
{
    WorldTypeRegistry registry;
    registry.registerAllWorldTypes();
    EXPECT_EQ(registry.getTotalWorldTypes(), 2u);
    ASSERT_NE(registry.getByID("main:survival"), nullptr);
    ASSERT_NE(registry.getByID("main:flat"), nullptr);
    EXPECT_EQ(registry.getByID("main:survival")->getName(), "Survival");
    EXPECT_EQ(registry.getByID("main:flat")->getName(), "Flat");
    EXPECT_EQ(registry.getByID("main:nothing"), nullptr);
    // Asking for an unknown id must not leave an entry behind, so the count is taken again after
    // the failed lookup.
    EXPECT_EQ(registry.getTotalWorldTypes(), 2u);

    // A survival type under the flat id makes the replacement visible: the count stays at 2 while
    // the name changes from "Flat" to "Survival".
    registry.registerWorldType("main:flat", std::make_unique<SurvivalWorldType>());
    EXPECT_EQ(registry.getTotalWorldTypes(), 2u);
    EXPECT_EQ(registry.getByID("main:flat")->getName(), "Survival");
}

TEST(SurvivalWorldTypeTest, SettingsBlobIsTheSeedLittleEndian)
{
    const SurvivalWorldType type;
    EXPECT_EQ(
        blobOf(SurvivalWorldType::Settings(0x0102030405060708ull)), (std::vector<uint8_t> { 8, 7, 6, 5, 4, 3, 2, 1 }));
    // The ninth byte is surplus: a blob longer than a seed is accepted and only its first eight
    // bytes count.
    const std::vector<uint8_t> nine = { 8, 7, 6, 5, 4, 3, 2, 1, 0xFF };
    // deserializeSettings returns the base type; the cast gives null for settings of another kind,
    // so the assertion below checks the kind as well as the presence.
    const auto fromNine
        = std::dynamic_pointer_cast<SurvivalWorldType::Settings>(type.deserializeSettings(nine.data(), 9));
    ASSERT_TRUE(fromNine);
    EXPECT_EQ(fromNine->seed, 0x0102030405060708ull);
    // Seven bytes cannot hold a seed. The result is still a settings object, with seed 0, and not
    // null.
    const auto fromSeven
        = std::dynamic_pointer_cast<SurvivalWorldType::Settings>(type.deserializeSettings(nine.data(), 7));
    ASSERT_TRUE(fromSeven);
    EXPECT_EQ(fromSeven->seed, 0u);
    EXPECT_EQ(SurvivalWorldType::Settings::deserialize(nullptr, 0)->seed, 0u);
    EXPECT_EQ(SurvivalWorldType::createServerWorldSettings(42)->seed, 42u);
    // Without a given seed there is no value to compare, so only the presence of settings is
    // checked.
    EXPECT_TRUE(SurvivalWorldType::createServerWorldSettings(std::nullopt));
}

TEST(SurvivalWorldTypeTest, SeedTextIsReadAsAnUnsignedDecimalNumber)
{
    // A text read as no seed says why: no number, or one larger than a seed holds. A seed read
    // from a text with more than white space after its number is told as the number taken.
    const std::string notANumber = "The seed must be a number.";
    const std::string tooLarge = "The seed may be at most 18446744073709551615.";
    // A minus sign negates modulo 2^64, so "-1" is the largest seed and "-0" is 0. One step above
    // the largest seed is too large, and size is judged before sign or trailing text: "
    // -99999999999999999999x" gets the size error and no note.
    const struct {
        std::string text;
        // Empty when the text gives no seed; a seed of 0 is a real seed, as "-0" shows.
        std::optional<uint64_t> seed;
        std::string error;
        // Filled only beside a seed: "7 8" has a note, while "42 \t" has none because just white
        // space follows the number.
        std::string note;
    } cases[] = {
        { "42", 42, "", "" },
        { "  42abc", 42, "", "The seed is 42; the rest is not used." },
        { "12abc", 12, "", "The seed is 12; the rest is not used." },
        { "7 8", 7, "", "The seed is 7; the rest is not used." },
        { "42 \t", 42, "", "" },
        { "\t\n\v\f\r+7", 7, "", "" },
        { "-1", UINT64_MAX, "", "" },
        { "-0", 0, "", "" },
        { "18446744073709551615", UINT64_MAX, "", "" },
        { "18446744073709551616", std::nullopt, tooLarge, "" },
        { " -99999999999999999999x", std::nullopt, tooLarge, "" },
        { "", std::nullopt, notANumber, "" },
        { "abc", std::nullopt, notANumber, "" },
        { "-", std::nullopt, notANumber, "" },
        { "+-1", std::nullopt, notANumber, "" },
        { " x42", std::nullopt, notANumber, "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readSeedText(c.text), c.seed) << '"' << c.text << '"';
        EXPECT_EQ(getSeedTextError(c.text), c.error) << '"' << c.text << '"';
        EXPECT_EQ(getSeedTextNote(c.text), c.note) << '"' << c.text << '"';
    }
}

TEST(FlatWorldTypeTest, ThemesMakeTheirBlobs)
{
    // The layout is a four-byte little-endian layer count, then for each layer its NUL-ended name
    // and four-byte depth, and last the NUL-ended name of the rest.
    const std::vector<uint8_t> grasslands = blobOf(*FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    std::vector<uint8_t> expected = { 2, 0, 0, 0 };
    for (const std::vector<uint8_t>& part : { bytesOf(std::string("main:grass\0", 11)),
             std::vector<uint8_t> { 1, 0, 0, 0 }, bytesOf(std::string("main:dirt\0", 10)),
             std::vector<uint8_t> { 15, 0, 0, 0 }, bytesOf(std::string("main:stone\0", 11)) })
        expected.insert(expected.end(), part.begin(), part.end());
    // 4 for the count, 11 + 4 for grass, 10 + 4 for dirt and 11 for stone make 44.
    EXPECT_EQ(grasslands.size(), 44u);
    EXPECT_EQ(grasslands, expected);

    // Desert has no layers, so its blob is a zero count followed directly by the rest.
    std::vector<uint8_t> desert = { 0, 0, 0, 0 };
    const std::vector<uint8_t> sand = bytesOf(std::string("main:sand\0", 10));
    desert.insert(desert.end(), sand.begin(), sand.end());
    EXPECT_EQ(blobOf(*FlatWorldType::settingsForTheme(FlatWorldType::Theme::Desert)), desert);
    EXPECT_EQ(FlatWorldType::settingsForTheme(FlatWorldType::Theme::RockSolid)->rest, "main:stone");
    EXPECT_STREQ(FlatWorldType::themeLabel(FlatWorldType::Theme::RockSolid), "Rock solid");

    // A value that is no theme ends the process, so the call runs in a child and the test reads
    // the child's log.
    const ChildCrash crash = runInChildExpectingCrash([] { FlatWorldType::settingsForTheme(FlatWorldType::Theme(3)); });
    EXPECT_TRUE(crash.aborted);
    EXPECT_NE(
        crash.log.find("Invalid selectedTheme value in FlatWorldType::CreationForm::makeSettings()"), std::string::npos)
        << crash.log;
}

TEST(FlatWorldTypeTest, DamagedBlobsDecodeToFewerLayers)
{
    const std::vector<uint8_t> whole = blobOf(*FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    // The length is passed apart from the blob, so a cut-off file can be imitated without copying
    // it.
    const auto decode = [](const std::vector<uint8_t>& blob, size_t length) {
        return FlatWorldType::Settings::deserialize(blob.data(), length);
    };
    const auto roundTrip = decode(whole, whole.size());
    EXPECT_EQ(
        roundTrip->layers, (std::vector<FlatWorldGenerator::LayerSpec> { { "main:grass", 1 }, { "main:dirt", 15 } }));
    EXPECT_EQ(roundTrip->rest, "main:stone");

    // Three bytes are fewer than the layer count alone takes.
    const auto three = decode(whole, 3);
    EXPECT_TRUE(three->layers.empty());
    EXPECT_EQ(three->rest, "");
    // The layer list complete, nothing after it: the layers stay, the rest is empty.
    const auto noRest = decode(whole, 33);
    // The list ends at byte 33: 4 for the count, 15 for grass with its depth and 14 for dirt with
    // its depth.
    EXPECT_EQ(noRest->layers.size(), 2u);
    EXPECT_EQ(noRest->rest, "");
    // A rest without its NUL is no rest.
    EXPECT_EQ(decode(whole, 43)->rest, "");

    // Counts of 2^31 and more fail; a huge count below that fails on the missing bytes without
    // reserving memory for it.
    for (const uint32_t count : { 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu }) {
        std::vector<uint8_t> blob = whole;
        // Overwrites the count in little-endian order: 0x7FFFFFFF becomes FF FF FF 7F.
        blob[0] = uint8_t(count);
        blob[1] = uint8_t(count >> 8);
        blob[2] = uint8_t(count >> 16);
        blob[3] = uint8_t(count >> 24);
        const auto damaged = decode(blob, blob.size());
        // Grass and dirt could still be read from the blob, but a list that cannot be completed
        // yields no layers at all.
        EXPECT_TRUE(damaged->layers.empty()) << count;
        EXPECT_EQ(damaged->rest, "") << count;
    }
}

using FlatGeneratorTest = WorldgenFixture;

TEST_F(FlatGeneratorTest, StacksLayersFromMinusOneDown)
{
    // The clay run of depth 0 takes no space: grass is at -1 and dirt follows directly from -2 to
    // -16.
    const FlatWorldGenerator generator(
        *world, { { "main:grass", 1 }, { "main:clay", 0 }, { "main:dirt", 15 } }, "main:stone");
    EXPECT_EQ(generator.getBlockIdAt(-1), id("main:grass"));
    for (int z = -16; z <= -2; ++z)
        EXPECT_EQ(generator.getBlockIdAt(z), id("main:dirt")) << z;
    EXPECT_EQ(generator.getBlockIdAt(-17), id("main:stone"));
    // The lowest height there is; negating it would overflow an int.
    EXPECT_EQ(generator.getBlockIdAt(INT32_MIN), id("main:stone"));
    EXPECT_EQ(generator.getBlockIdAt(0), 0);

    FlatWorldGenerator chunkGenerator(*world, { { "main:grass", 1 }, { "main:dirt", 15 } }, "main:stone");
    // The layers fill exactly the chunk at -16; the chunks at 16 and 0 lie above them and the one
    // at -32 wholly in the rest.
    for (const int originZ : { 16, 0, -16, -32 }) {
        std::shared_ptr<Chunk> chunk = makeChunk({ 32, -48, originZ });
        chunkGenerator.generateChunk(*chunk);
        for (int index = 0; index < Chunk::numBlocks; ++index) {
            // The low four bits are x, the next four y and the remainder z: index 0x123 is x 3, y
            // 2, z 1.
            const glm::ivec3 local(index & 15, (index >> 4) & 15, index >> 8);
            ASSERT_EQ(chunk->getBlockId(local), chunkGenerator.getBlockIdAt(originZ + local.z)) << originZ;
        }
    }
}

// Counts from a world file are not trusted: layers are never expanded one entry per layer.
TEST_F(FlatGeneratorTest, HugeCountsNeedNoMemoryAndNoSpecsLeaveOnlyTheRest)
{
    // The two depths add up to more than 32 bits hold, yet the sand alone reaches below the lowest
    // int height.
    const FlatWorldGenerator huge(*world, { { "main:sand", 0xFFFFFFFFu }, { "main:clay", 0xFFFFFFFFu } }, "main:stone");
    EXPECT_EQ(huge.getBlockIdAt(-1), id("main:sand"));
    EXPECT_EQ(huge.getBlockIdAt(INT32_MIN), id("main:sand"));
    const FlatWorldGenerator none(*world, {}, "main:sand");
    EXPECT_EQ(none.getBlockIdAt(-1), id("main:sand"));
    EXPECT_EQ(none.getBlockIdAt(-1000), id("main:sand"));
    EXPECT_EQ(none.getBlockIdAt(5), 0);
}

// Many runs of uneven depth, empty ones among them: every depth from the top to below the last
// run finds the block the expanded list holds there, at each run's first and last layer too.
TEST_F(FlatGeneratorTest, ManyLayersAreFoundAtEveryDepth)
{
    const std::array<std::string, 3> names = { "main:grass", "main:dirt", "main:clay" };
    std::vector<FlatWorldGenerator::LayerSpec> specs;
    std::vector<int> expanded;
    for (uint32_t index = 0; index < 600; ++index) {
        const std::string& name = names[index % names.size()];
        // The depths repeat as 0, 2, 4, 1, 3, so every fifth run is empty and the 600 runs hold
        // 1200 layers. Neighbouring runs that are not empty always differ in name, so a boundary
        // off by one shows up.
        const uint32_t count = index * 7 % 5;
        specs.push_back({ name, count });
        expanded.insert(expanded.end(), count, id(name));
    }
    const FlatWorldGenerator generator(*world, specs, "main:stone");
    // Goes three depths past the last run, into the rest.
    for (size_t depth = 0; depth < expanded.size() + 3; ++depth) {
        const int expected = depth < expanded.size() ? expanded[depth] : id("main:stone");
        // Depth 0 is height -1, so depth 5 is height -6.
        ASSERT_EQ(generator.getBlockIdAt(-static_cast<int>(depth) - 1), expected) << depth;
    }
}

TEST_F(FlatGeneratorTest, GeneratorsLogTheirSettings)
{
    const auto flat = FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands);
    std::unique_ptr<WorldGenerator> flatGenerator;
    EXPECT_EQ(logged([&] { flatGenerator = flat->makeWorldGenerator(*world); }),
        "[Quarrytide] [TIME] [INFO] Initializing flat world generator with the following layers:\n"
        "  1x main:grass\n  15x main:dirt\n  Rest: main:stone\n");
    EXPECT_TRUE(dynamic_cast<FlatWorldGenerator*>(flatGenerator.get()));

    std::unique_ptr<WorldGenerator> survivalGenerator;
    // The largest seed shows that it is logged as an unsigned number.
    EXPECT_EQ(logged([&] { survivalGenerator = SurvivalWorldType::Settings(UINT64_MAX).makeWorldGenerator(*world); }),
        "[Quarrytide] [TIME] [INFO] Initializing survival world generator with seed: 18446744073709551615\n");
    EXPECT_TRUE(dynamic_cast<SurvivalWorldGenerator*>(survivalGenerator.get()));
}

} // namespace worldgenTest

} // namespace quarrytide
