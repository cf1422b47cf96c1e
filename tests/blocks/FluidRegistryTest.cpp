/*
 * Checks a registry of fluids from two sides. Plain tests register fluids and then read, replace
 * or look up the entries directly, while the fixture's tests point envVars.assetsDir to a
 * temporary directory, write PNG files there and run the loading tasks on them. The tasks run on
 * the test's own thread and stage the pixels in the fluids' materials; the upload is only queued,
 * so the staged bytes and the captured log are what gets compared. The assets path is shared by
 * the whole program and is put back after each fixture test.
 */
#include "blocks/FluidRegistry.h"

#include <stb/stb_image_write.h>

#include <set>

#include <gtest/gtest.h>

#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/GraphicsContext.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
using LoadingTasks = std::vector<std::function<void(std::atomic<uint32_t>&)>>;

// The sounds are pointers because the test compares addresses: a fluid must refer to the very
// Sound object listed here, not to an equal one.
struct ExpectedFluid {
    const char* id;
    const char* displayName;
    const char* texture;
    float friction;
    BarrelTier barrelTier;
    CapsuleTier capsuleTier;
    Sound* enterSound;
    Sound* leaveSound;
    glm::vec4 mapColor;
};

const ExpectedFluid expectedFluids[] = {
    { "main:water", "Water", "fluid/water", 0.012f, BarrelTier::Wooden, CapsuleTier::Tin, &Sound::waterIn,
        &Sound::waterOut, { 0.0f, 0.5f, 1.0f, 1.0f } },
    { "main:oil", "Crude Oil", "fluid/oil", 0.02f, BarrelTier::Steel, CapsuleTier::Tin, &Sound::oilIn, &Sound::oilOut,
        { 0.1f, 0.1f, 0.1f, 1.0f } },
    { "main:petrol", "Petrol", "fluid/petrol", 0.0f, BarrelTier::Steel, CapsuleTier::Tin, &Sound::NONE, &Sound::NONE,
        { 1.0f, 0.0f, 1.0f, 1.0f } },
    { "main:refu", "Refined Uranium", "fluid/refu", 0.0f, BarrelTier::Lead, CapsuleTier::Lead, &Sound::NONE,
        &Sound::NONE, { 1.0f, 0.0f, 1.0f, 1.0f } },
    { "main:plutonium", "Plutonium", "fluid/plutonium", 0.0f, BarrelTier::Lead, CapsuleTier::Lead, &Sound::NONE,
        &Sound::NONE, { 1.0f, 0.0f, 1.0f, 1.0f } },
};

// The default bitmap's 8 x 8 pixels, row by row.
std::vector<uint8_t> placeholderPixels()
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // White when both coordinates lie in the same half, so the top left and bottom right 4
            // x 4 quarters are white and the other two magenta: (1, 1) gives true == true, (5, 1)
            // gives false == true.
            const bool white = (x < 4) == (y < 4);
            pixels.insert(pixels.end(), { 255, static_cast<uint8_t>(white ? 255 : 0), 255, 255 });
        }
    }
    return pixels;
}

std::vector<uint8_t> gradientPixels(int width, int height)
{
    std::vector<uint8_t> pixels;
    // Pixel i is (i, 2i, 7, 200), with both running values cut to a byte. In an 8 x 8 image i ends
    // at 63, giving (63, 126, 7, 200), so no two pixels are alike and a flipped or shifted row
    // shows up. In 16 x 16 the green wraps from i = 128 on.
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), { static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), 7, 200 });
    return pixels;
}

// The only texture component of a loaded fluid.
std::vector<uint8_t> uploadedPixels(const Fluid& fluid)
{
    const auto& components = fluid.material.getComponents();
    // An empty list matches no expected image, so a fluid without exactly one component fails the
    // comparison, and front() is not called on an empty container.
    if (components.size() != 1)
        return {};
    return components.front().staging;
}

// The registry of one test, with the fluids' textures in an assets directory of its own.
class FluidTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAssetsDir = envVars.assetsDir;
        envVars.assetsDir = assets.path().string();
        // stbi_write_png creates no directories, so the folder has to be there before writeTexture
        // is used.
        std::filesystem::create_directories(assets / "blocktex" / "fluid");
        registry.registerAllFluids();
    }
    void TearDown() override { envVars.assetsDir = savedAssetsDir; }

    std::string texturePath(const std::string& name) const
    {
        return (assets / "blocktex" / "fluid" / (name + ".png")).string();
    }
    void writeTexture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba)
    {
        ASSERT_NE(stbi_write_png(texturePath(name).c_str(), width, height, 4, rgba.data(), width * 4), 0);
    }
    // Runs every loading task; returns what they logged.
    std::string runLoadingTasks()
    {
        LoadingTasks tasks;
        registry.addLoadingTasks(tasks, loader);
        CaptureStdout capture;
        for (const auto& task : tasks)
            task(progress);
        return maskLogTimes(capture.finish());
    }

    TempDir assets;
    std::string savedAssetsDir;
    FluidRegistry registry;
    ArtLoader loader;
    // The posted closures hold it; it outlives them whether or not they run.
    static inline std::atomic<uint32_t> progress { 0 };
};
} // namespace

TEST(FluidRegistry, HoldsTheFiveFluidsOfTheGame)
{
    FluidRegistry registry;
    registry.registerAllFluids();
    EXPECT_EQ(registry.getTotalFluids(), 5);

    // A multiset, unlike a set, keeps duplicates, so a fluid visited twice would break the
    // comparison.
    std::multiset<std::string> visited;
    registry.forEachFluid([&](Fluid* fluid) { visited.insert(fluid->name); });
    EXPECT_EQ(visited,
        (std::multiset<std::string> { "main:water", "main:oil", "main:petrol", "main:refu", "main:plutonium" }));

    for (const ExpectedFluid& expected : expectedFluids) {
        SCOPED_TRACE(expected.id);
        const Fluid* const fluid = registry.getFluidByName(expected.id);
        ASSERT_NE(fluid, nullptr);
        EXPECT_EQ(fluid->name, expected.id);
        EXPECT_EQ(fluid->displayName, expected.displayName);
        EXPECT_EQ(fluid->texture, expected.texture);
        EXPECT_EQ(fluid->friction, expected.friction);
        EXPECT_EQ(fluid->barrelTier, expected.barrelTier);
        EXPECT_EQ(fluid->capsuleTier, expected.capsuleTier);
        EXPECT_EQ(&fluid->enterSound, expected.enterSound);
        EXPECT_EQ(&fluid->leaveSound, expected.leaveSound);
        EXPECT_EQ(fluid->mapColor, expected.mapColor);
        // Registering loads no texture; the component appears once the fluid's loading task has
        // run.
        EXPECT_TRUE(fluid->material.getComponents().empty());
    }
}

TEST(FluidRegistry, BarrelsAndCapsulesHoldFluidsUpToTheirTier)
{
    FluidRegistry registry;
    registry.registerAllFluids();
    // A container holds a fluid whose tier is not above its own, so the rule rests on the order of
    // the enum values. Petrol needs Steel and fits a steel barrel by equality; refu needs Lead,
    // which ranks higher.
    const auto steelBarrelHolds
        = [&](const char* id) { return BarrelTier::Steel >= registry.getFluidByName(id)->barrelTier; };
    const auto tinCapsuleHolds
        = [&](const char* id) { return CapsuleTier::Tin >= registry.getFluidByName(id)->capsuleTier; };
    EXPECT_TRUE(steelBarrelHolds("main:oil"));
    EXPECT_TRUE(steelBarrelHolds("main:petrol"));
    EXPECT_FALSE(steelBarrelHolds("main:refu"));
    EXPECT_TRUE(tinCapsuleHolds("main:water"));
    EXPECT_TRUE(tinCapsuleHolds("main:oil"));
    EXPECT_TRUE(tinCapsuleHolds("main:petrol"));
    EXPECT_FALSE(tinCapsuleHolds("main:plutonium"));
}

TEST(FluidRegistry, UnknownIdsFindNothingAndChangeNothing)
{
    FluidRegistry registry;
    EXPECT_EQ(registry.getFluidByName("main:water"), nullptr);
    registry.registerAllFluids();
    for (const char* id : { "main:lava", "", "water", "main:Water", "main:water " })
        EXPECT_EQ(registry.getFluidByName(id), nullptr) << '"' << id << '"';
    // A lookup that inserted an entry for a missed id, as operator[] of a map does, would raise
    // this count.
    EXPECT_EQ(registry.getTotalFluids(), 5);
}

TEST(FluidRegistry, ALaterRegistrationReplacesTheEntry)
{
    FluidRegistry registry;
    registry.registerAllFluids();
    Fluid& replacement = registry
                             .registerFluid<Fluid>(
                                 "main:water", "Fresh Water", "fluid/fresh", 0.5f, BarrelTier::Lead, CapsuleTier::Lead)
                             .withMapColor(glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(registry.getTotalFluids(), 5);
    // Both calls in the chain return the stored object itself, so changes made after registration
    // reach the registry.
    EXPECT_EQ(registry.getFluidByName("main:water"), &replacement);
    EXPECT_EQ(replacement.displayName, "Fresh Water");
    EXPECT_EQ(replacement.mapColor, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_TRUE(replacement.enterSound.isNone());
}

TEST(FluidRegistry, RegistersKindsDerivedFromFluid)
{
    struct Counted : Fluid {
        // The count comes by reference and has to pass through registerFluid as one; a copy made
        // on the way would leave the test's own count at 0.
        Counted(const std::string& id, int& alive)
            : Fluid(id, "Counted", "fluid/counted", 0.0f, BarrelTier::Wooden, CapsuleTier::Tin)
            , alive(alive)
        {
            ++alive;
        }
        ~Counted() override { --alive; }
        int& alive;
    };
    int alive = 0;
    {
        FluidRegistry registry;
        Counted& counted = registry.registerFluid<Counted>("main:counted", alive);
        EXPECT_EQ(registry.getFluidByName("main:counted"), &counted);
        EXPECT_EQ(alive, 1);
        // The count rises for the new object and falls for the old. The reference counted dangles
        // from here on and must not be used.
        registry.registerFluid<Counted>("main:counted", alive);
        EXPECT_EQ(alive, 1) << "the replaced kind is deleted";
    }
    EXPECT_EQ(alive, 0) << "the registry deletes its kinds through the virtual destructor";
}

TEST_F(FluidTextures, OneLoadingTaskPerFluidIsAppended)
{
    // Three empty functions stand for tasks already in the list; they may be counted but not
    // called, since an empty std::function throws. With five fluids the size becomes 8.
    LoadingTasks tasks(3);
    registry.addLoadingTasks(tasks, loader);
    EXPECT_EQ(tasks.size(), 3u + registry.getTotalFluids());
}

TEST_F(FluidTextures, TasksLoadTheTexturesAndHandTheUploadToTheMainThread)
{
    // Drops the six characters of "fluid/", since texturePath adds that folder itself:
    // "fluid/water" becomes "water".
    for (const ExpectedFluid& expected : expectedFluids)
        writeTexture(std::string(expected.texture).substr(6), 8, 8, gradientPixels(8, 8));
    // Both counters outlive a single test, so only their change since this point means anything.
    const uint32_t progressBefore = progress.load();
    const int32_t pendingBefore = GraphicsContext::getPendingSubmissions();

    EXPECT_EQ(runLoadingTasks(), "");

    registry.forEachFluid([&](Fluid* fluid) {
        SCOPED_TRACE(fluid->name);
        EXPECT_EQ(fluid->material.width(), 8);
        EXPECT_EQ(fluid->material.height(), 8);
        EXPECT_EQ(uploadedPixels(*fluid), gradientPixels(8, 8));
    });
    // Nothing counts before the main thread has run the uploads.
    EXPECT_EQ(progress.load(), progressBefore);
    EXPECT_EQ(GraphicsContext::getPendingSubmissions(), pendingBefore + 5);
}

TEST_F(FluidTextures, MissingTexturesGetThePlaceholderWithAWarning)
{
    writeTexture("oil", 8, 8, gradientPixels(8, 8));
    // A directory takes the place of one texture, and the next line writes a file that starts like
    // a PNG and then turns into text. water and plutonium have no file at all.
    std::filesystem::create_directory(texturePath("petrol"));
    writeWholeFile(texturePath("refu"), "\x89PNG\r\n\x1a\n damaged");

    const std::string log = runLoadingTasks();

    for (const char* name : { "water", "petrol", "refu", "plutonium" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(log.find("[WARN] Bitmap::fromFileOrDefault: Failed to load '" + texturePath(name)
                      + "' - the default bitmap will be used.\n"),
            std::string::npos)
            << log;
        EXPECT_EQ(uploadedPixels(*registry.getFluidByName(std::string("main:") + name)), placeholderPixels());
    }
    EXPECT_EQ(log.find(texturePath("oil")), std::string::npos) << log;
    EXPECT_EQ(uploadedPixels(*registry.getFluidByName("main:oil")), gradientPixels(8, 8));
}

TEST_F(FluidTextures, TexturesOfAnotherSizeGetThePlaceholderWithAWarning)
{
    // These files decode without error and fail on size alone. 8 x 7 is wrong in one dimension
    // only, and 64 x 1 has the same 64 pixels as 8 x 8, so comparing pixel counts would not tell
    // it apart.
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = { { "water", 16, 16 }, { "oil", 4, 4 }, { "petrol", 1, 1 }, { "refu", 8, 7 }, { "plutonium", 64, 1 } };
    for (const auto& texture : cases)
        writeTexture(texture.name, texture.width, texture.height, gradientPixels(texture.width, texture.height));

    const std::string log = runLoadingTasks();

    for (const auto& texture : cases) {
        SCOPED_TRACE(texture.name);
        EXPECT_NE(
            log.find("[WARN] Fluid texture '" + texturePath(texture.name) + "' is " + std::to_string(texture.width)
                + " x " + std::to_string(texture.height) + " pixels, not 8 x 8 - the default bitmap will be used.\n"),
            std::string::npos)
            << log;
        const Fluid& fluid = *registry.getFluidByName(std::string("main:") + texture.name);
        EXPECT_EQ(fluid.material.width(), 8);
        EXPECT_EQ(fluid.material.height(), 8);
        EXPECT_EQ(uploadedPixels(fluid), placeholderPixels());
    }
}

} // namespace quarrytide
