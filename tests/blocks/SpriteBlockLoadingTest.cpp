/*
 * Loads blocks against a private assets directory and checks the sprites, collision boxes, icons,
 * item sprites, log text and dumps that come out. A test writes textures and state directories
 * through the fixture, builds a block, and calls load(), which hands the block a recording atlas
 * and returns the log with the icon and item sprite it filled. The assets path, the designer
 * factory and the designer's event list are shared by the whole process, so files and factory must
 * be in place before load(), and the fixture puts path and factory back afterwards.
 */
#include "blocks/SpriteBlock.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/BasicBlock.h"
#include "blocks/BlockTestShapes.h"
#include "blocks/FluidBlock.h"
#include "blocks/IBlockAtlas.h"
#include "blocks/IBlockSpriteDesigner.h"
#include "blocks/ScriptEngine.h"
#include "blocks/kinds/BeltBlocks.h"
#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
using Boxes = std::vector<BoundingBox<double>>;

// Keeps a copy of every sprite added and numbers them from 100 up.
class RecordingAtlas : public IBlockAtlas {
public:
    // Subtracting 100 from an id gives its index in sprites, since the size is read after the
    // push: the first sprite gets 100, the third 102. Any number of frames is accepted here, so
    // the crash over frame counts in the last test has to arise before this call.
    uint32_t addSprite(const BlockSprite& sprite) override
    {
        sprites.push_back(sprite);
        return 100 + static_cast<uint32_t>(sprites.size() - 1);
    }

    // Grows over every load of one test and is not cleared between them, so a second load
    // continues the numbering. Tests that index it from 0 rely on their block being the first one
    // loaded.
    std::vector<BlockSprite> sprites;
};

// What the test designer does, in order, and the sprite it exports as "designed".
std::vector<std::string> designerEvents;
// Outlives the test that sets it. It has no effect on other tests because the fixture's destructor
// removes the factory, and without that no ExportingDesigner is made to hand it out.
std::shared_ptr<BlockSprite> designedSprite;

class ExportingDesigner : public IBlockSpriteDesigner {
public:
    explicit ExportingDesigner(const std::string& pureName) { designerEvents.push_back("made " + pureName); }
    void useFallbackScript(const std::string& name) override { designerEvents.push_back("fallback " + name); }
    int addSprite(std::shared_ptr<VoxelSprite>) override { return 0; }
    IScriptEngine& getScriptEngine() override { return engine; }
    void execute() override { designerEvents.push_back("execute"); }
    // Null means that the designer has no sprite for the state. The loader then turns to the
    // state's directory and after that to its textures, which the order test relies on for two of
    // its three states.
    std::shared_ptr<BlockSprite> tryGetSprite(const std::string& stateName) override
    {
        return stateName == "designed" ? designedSprite : nullptr;
    }

private:
    ScriptEngine engine;
};

std::unique_ptr<IBlockSpriteDesigner> makeExportingDesigner(const std::string& pureName)
{
    return std::make_unique<ExportingDesigner>(pureName);
}

std::array<std::string, 6> allFaces(const std::string& name) { return { name, name, name, name, name, name }; }

// The box runs from 0 to 8 with the upper corner exclusive, so it fills the whole 8 x 8 x 8
// sprite. No box gets textures of its own; all six faces use the one given.
SpriteBlock::Sprite cubeState(const std::string& name, const std::string& texture)
{
    return { allFaces(texture), { { glm::ivec3(0), glm::ivec3(8) } }, name, {} };
}

// Red goes in the top byte and alpha in the lowest, so opaque red becomes 0xFF0000FF. The casts
// come before the shifts because a byte would be promoted to a signed int, where 255 << 24 does
// not fit.
uint32_t rgba(RGBABytes color)
{
    return uint32_t(color.r) << 24 | uint32_t(color.g) << 16 | uint32_t(color.b) << 8 | color.a;
}

void writeStateFile(const std::filesystem::path& path, const VoxelSprite& sprite)
{
    std::filesystem::create_directories(path.parent_path());
    sprite.writeToVSP(path.string());
}

VoxelSprite filledSprite(glm::ivec3 size, RGBABytes color)
{
    VoxelSprite sprite(size);
    sprite.fill(color);
    return sprite;
}

// Colours may be off by one per channel, which absorbs rounding in the sRGB round trip, while
// alpha must match exactly. 128 against 127 is near, 128 against 126 is not.
bool isNear(RGBABytes a, RGBABytes b)
{
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == b.a;
}

// An assets directory of the test's own, and loading the way a server does.
class SpriteLoading : public testing::Test {
protected:
    // The old path is copied in the initializer list, before the body overwrites it; the
    // destructor needs that copy.
    SpriteLoading()
        : savedAssetsDir(envVars.assetsDir)
    {
        envVars.assetsDir = assets.path().string();
    }
    // The body runs before the members are destroyed, so the global path no longer points at the
    // temporary directory when that goes away. Clearing the factory keeps a designer installed by
    // one test from taking part in the next.
    ~SpriteLoading() override
    {
        envVars.assetsDir = savedAssetsDir;
        setBlockSpriteDesignerFactory(nullptr);
    }

    void texture(const std::string& folder, const std::string& name, RGBABytes color, glm::uvec2 size = glm::uvec2(8))
    {
        writeSolidImage(assets / folder / (name + ".png"), size, rgba(color));
    }
    std::filesystem::path stateDir(const std::string& pureName, const std::string& state) const
    {
        return assets / "blocksprites" / pureName / state;
    }
    // Writes a one-frame state directory of that colour map.
    void stateSprite(const std::string& pureName, const std::string& state, const VoxelSprite& colormap)
    {
        // Only the colour map is written. A test that needs a bias map or a collision mask adds
        // that file beside it with writeStateFile().
        writeStateFile(stateDir(pureName, state) / "frame0" / "0-colormap.vsp", colormap);
    }

    struct Loaded {
        std::string log;
        Bitmap icon { glm::uvec2(8), nullptr };
        VoxelSprite itemSprite { glm::ivec3(8) };
    };
    // The item sprite starts with an odd colour, so a loader that left it untouched would show up
    // in a comparison. Capturing begins right before the load, which keeps construction messages
    // out of the log, and masked times let a test compare the log as a whole string.
    Loaded load(Block& block)
    {
        Loaded loaded;
        loaded.itemSprite.fill({ 1, 2, 3, 4 });
        CaptureStdout capture;
        block.loadBlockSprites(atlas, loaded.icon, loaded.itemSprite);
        loaded.log = maskLogTimes(capture.finish());
        return loaded;
    }

    TempDir assets;
    RecordingAtlas atlas;

private:
    std::string savedAssetsDir;
};

constexpr RGBABytes red { 255, 0, 0, 255 };
constexpr RGBABytes green { 0, 255, 0, 255 };
constexpr RGBABytes blue { 0, 0, 255, 255 };
constexpr RGBABytes magenta { 255, 0, 255, 255 };
} // namespace

TEST_F(SpriteLoading, TheDesignBeatsTheDirectoryWhichBeatsTheFaceTextures)
{
    designedSprite = std::make_shared<BlockSprite>();
    designedSprite->addFrame()->fill(blue);
    designerEvents.clear();
    setBlockSpriteDesignerFactory(&makeExportingDesigner);
    texture("blocktex", "plain", red);
    // This state has all three sources, each in its own colour: a blue design, a green directory
    // and red textures. Blue in the result therefore proves the precedence; "fromDir" lacks the
    // design and "textured" has only the textures.
    stateSprite("testOrder", "designed", filledSprite(glm::ivec3(8), green));
    stateSprite("testOrder", "fromDir", filledSprite(glm::ivec3(8), green));
    BasicBlock block("main:testOrder", "Order", 1.0f, "plain");
    SpriteBlock ordered("main:testOrder", "Order", 1.0f, "plain",
        { cubeState("designed", "plain"), cubeState("fromDir", "plain"), cubeState("textured", "plain") });
    block.withFallbackScript("fallback.lua");

    const Loaded loaded = load(ordered);
    EXPECT_EQ(loaded.log, "");
    ASSERT_EQ(atlas.sprites.size(), 3u);
    EXPECT_EQ(atlas.sprites[0].frames[0].colormap.at(3, 3, 3), blue);
    EXPECT_EQ(atlas.sprites[1].frames[0].colormap.at(3, 3, 3), green);
    EXPECT_EQ(atlas.sprites[2].frames[0].colormap.at(3, 3, 3), red);
    EXPECT_EQ(ordered.getSpriteIds(), (std::vector<uint32_t> { 100, 101, 102 }));
    EXPECT_TRUE(ordered.isFullyOpaque());

    // The first load has already added events, so the list is emptied to leave only those of the
    // block with the fallback script. The script has to be handed over before execute, which is
    // why the order is compared too.
    designerEvents.clear();
    load(block);
    EXPECT_EQ(designerEvents, (std::vector<std::string> { "made testOrder", "fallback fallback.lua", "execute" }));
}

TEST_F(SpriteLoading, MasksComeFromFrameZeroUnlessTheDirectoryBringsOne)
{
    VoxelSprite lowerHalf(glm::ivec3(8));
    // The upper corner is exclusive, so layers z = 0 to 3 are filled. The derived mask is white at
    // z = 3 and empty at z = 4, and the collision box ends at 4 / 8 = 0.5 of a block.
    lowerHalf.fillBox({ glm::ivec3(0), glm::ivec3(8, 8, 4) }, red);
    stateSprite("testMasks", "low", lowerHalf);
    stateSprite("testMasks", "masked", filledSprite(glm::ivec3(8), red));
    VoxelSprite mask(glm::ivec3(8));
    // One voxel gives a box one eighth wide: (1, 2, 3) / 8 is its lower corner and (2, 3, 4) / 8
    // its upper one. The green must survive as well, since a mask from the directory is kept as
    // written and not whitened.
    mask.at(1, 2, 3) = { 0, 200, 0, 255 };
    writeStateFile(stateDir("testMasks", "masked") / "collisionMask.vsp", mask);
    SpriteBlock block("main:testMasks", "Masks", 1.0f, std::vector<std::string> { "low", "masked" });

    EXPECT_EQ(load(block).log, "");
    const BlockSprite& low = *block.getBlockSprites()[0];
    EXPECT_EQ(low.collisionMask.at(5, 5, 3), (RGBABytes { 255, 255, 255, 255 }));
    EXPECT_EQ(low.collisionMask.at(5, 5, 4), RGBABytes {});
    EXPECT_EQ(block.getStateCollisionBoxes()[0], (Boxes { box({ 0, 0, 0 }, { 1, 1, 0.5 }) }));
    EXPECT_EQ(block.getBlockSprites()[1]->collisionMask, mask);
    EXPECT_EQ(block.getStateCollisionBoxes()[1], (Boxes { box({ 0.125, 0.25, 0.375 }, { 0.25, 0.375, 0.5 }) }));
    EXPECT_FALSE(block.isFullyOpaque());
}

TEST_F(SpriteLoading, AnEmptyStateIsABlankAndANamedStateWithoutSourceTheDummy)
{
    SpriteBlock block("main:testBare", "Bare", 1.0f, std::vector<std::string> { "", "idle" });
    EXPECT_EQ(load(block).log,
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'idle' of 'testBare', and it does "
        "not define rules for generating from textures. Using a dummy sprite.\n");
    // The unnamed state still takes a place in the atlas, so sprite ids stay in step with state
    // indices. It is drawn in magenta but has no mask and hence no collision boxes, whereas the
    // dummy for "idle" collides as a full cube.
    ASSERT_EQ(atlas.sprites.size(), 2u);
    for (const RGBABytes& voxel : atlas.sprites[0].frames[0].colormap.getVoxels())
        ASSERT_EQ(voxel, magenta);
    EXPECT_EQ(atlas.sprites[0].collisionMask.getVolume(), 0);
    EXPECT_TRUE(block.getStateCollisionBoxes()[0].empty());
    EXPECT_EQ(atlas.sprites[1].frames[0].colormap.at(4, 0, 0), (RGBABytes { 255, 255, 255, 255 }));
    EXPECT_EQ(block.getStateCollisionBoxes()[1], (Boxes { box({ 0, 0, 0 }, { 1, 1, 1 }) }));
}

TEST_F(SpriteLoading, TexturesLoadOncePerKindAndStatesOfBoxTexturesMix)
{
    texture("blocktex", "plain", red);
    texture("blocktex", "lid", green);
    SpriteBlock::Sprite state = cubeState("mixed", "plain");
    // Two boxes meet at z = 4. The key in boxTextures is the index of the box, so the upper one
    // takes "lid" and the lower one, having no entry, falls back to the state's own faces.
    state.boxes = { { glm::ivec3(0), glm::ivec3(8, 8, 4) }, { glm::ivec3(0, 0, 4), glm::ivec3(8, 8, 8) } };
    state.boxTextures[1] = allFaces("lid");
    SpriteBlock block("main:testMixed", "Mixed", 1.0f, "plain", { state, cubeState("missing", "absent") });
    const Loaded loaded = load(block);
    // The six faces of the missing texture warn once.
    EXPECT_EQ(countOccurrences(loaded.log, "absent.png"), 1u) << loaded.log;
    EXPECT_EQ(atlas.sprites[0].frames[0].colormap.at(3, 3, 2), red);
    EXPECT_EQ(atlas.sprites[0].frames[0].colormap.at(3, 3, 5), green);
    EXPECT_EQ(atlas.sprites[1].frames[0].colormap.at(0, 0, 0).a, 255);
}

TEST_F(SpriteLoading, TheIconIsReadyMadeOrANoisedTextureOrProfile)
{
    struct Case {
        const char* label;
        // A width of zero means that no ready-made icon is written. Each possible source has its
        // own colour, red for the ready-made icon, green for the texture and blue for the side
        // profile, so the expected colour tells which one was used.
        glm::uvec2 readyMade;
        bool iconTexture;
        RGBABytes expected;
        const char* warning;
    };
    const Case cases[] = {
        { "ready-made", glm::uvec2(8), true, red, nullptr },
        { "larger ready-made", glm::uvec2(16, 12), true, red, nullptr },
        { "small ready-made", glm::uvec2(4), true, green, "testIcon/testIconIcon.png" },
        { "icon texture", glm::uvec2(0), true, green, nullptr },
        { "side profile", glm::uvec2(0), false, blue, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case wrote; a leftover ready-made icon would otherwise win in
        // the later cases. The directory itself goes too, and stateSprite() creates it again along
        // with its parents.
        std::filesystem::remove_all(assets.path());
        stateSprite("testIcon", "only", filledSprite(glm::ivec3(8), blue));
        if (c.readyMade.x != 0)
            texture("blocksprites/testIcon", "testIconIcon", red, c.readyMade);
        if (c.iconTexture)
            texture("blocktex", "iconTex", green, { 8, 16 });
        // A bias of zero leaves the colours as they are, apart from the sRGB round trip.
        texture("blockbias", "iconTex", { 0, 0, 0, 255 });
        // The state has neither faces nor boxes, so its sprite can only come from the directory.
        // "iconTex" then matters for the icon alone, and its absence in the side profile case must
        // not be logged.
        SpriteBlock block("main:testIcon", "Icon", 1.0f, "iconTex", { { {}, {}, "only", {} } });
        const Loaded loaded = load(block);
        EXPECT_EQ(loaded.icon.getSize(), glm::uvec2(8));
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_TRUE(isNear(loaded.icon.getColor({ x, y }), c.expected)) << x << "," << y;
        }
        // A case without a warning demands an empty log, so any unexpected message fails it as
        // well.
        if (c.warning) {
            EXPECT_EQ(countOccurrences(loaded.log, "[WARN] Ignoring icon image '"), 1u);
            EXPECT_EQ(countOccurrences(loaded.log, std::string(c.warning) + "': it is smaller than 8 x 8 pixels."), 1u)
                << loaded.log;
        } else {
            EXPECT_EQ(loaded.log, "");
        }
    }
}

TEST_F(SpriteLoading, AReadyMadeIconIsNotNoisedButATextureIs)
{
    stateSprite("testNoise", "only", filledSprite(glm::ivec3(8), blue));
    texture("blocktex", "noisy", { 128, 128, 128, 255 });
    texture("blockbias", "noisy", { 255, 255, 255, 255 });
    SpriteBlock block("main:testNoise", "Noise", 1.0f, "noisy", { { {}, {}, "only", {} } });
    const Loaded noised = load(block);
    // Noise may leave some pixels within the tolerance of isNear(), so the test asks for at least
    // one changed pixel and not for all of them.
    int changed = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            changed += isNear(noised.icon.getColor({ x, y }), { 128, 128, 128, 255 }) ? 0 : 1;
    }
    EXPECT_GT(changed, 0);

    // The full bias map is still in place, so only the ready-made icon can explain the unchanged
    // grey. The comparison below is exact, which also rules out a rounding sRGB round trip.
    texture("blocksprites/testNoise", "testNoiseIcon", { 128, 128, 128, 255 });
    SpriteBlock readyMade("main:testNoise", "Noise", 1.0f, "noisy", { { {}, {}, "only", {} } });
    const Loaded plain = load(readyMade);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(plain.icon.getColor({ x, y }), (RGBABytes { 128, 128, 128, 255 }));
    }
}

TEST_F(SpriteLoading, TheItemSpriteKeepsStateZerosAlphaAndAZeroBiasKeepsItsColours)
{
    // Each channel follows one axis, so swapped axes would be noticed, and alpha cycles through 0,
    // 100 and 200: voxel (1, 1, 2) gets 4 % 3 * 100 = 100. The plain red second state would show
    // if the wrong state were used.
    VoxelSprite colormap(glm::ivec3(8));
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                colormap.at(x, y, z)
                    = { uint8_t(x * 30), uint8_t(y * 30 + 5), uint8_t(z * 20 + 3), uint8_t((x + y + z) % 3 * 100) };
        }
    }
    stateSprite("testItem", "first", colormap);
    stateSprite("testItem", "second", filledSprite(glm::ivec3(8), red));
    SpriteBlock block("main:testItem", "Item", 1.0f, std::vector<std::string> { "first", "second" });
    const Loaded loaded = load(block);
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                ASSERT_TRUE(isNear(loaded.itemSprite.at(x, y, z), colormap.at(x, y, z))) << x << y << z;
        }
    }

    // Noise moves the colours, never the alpha.
    VoxelSprite bias(glm::ivec3(8));
    // The first load had no bias map and kept its colours; this one has full bias everywhere.
    // Alpha is compared exactly below, even for fully transparent voxels, while a colour counts as
    // changed only when it leaves the tolerance.
    bias.fill({ 255, 255, 255, 255 });
    writeStateFile(stateDir("testItem", "first") / "frame0" / "0-biasmap.vsp", bias);
    SpriteBlock noisy("main:testItem", "Item", 1.0f, std::vector<std::string> { "first" });
    const Loaded noised = load(noisy);
    int changed = 0;
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(noised.itemSprite.at(x, y, z).a, colormap.at(x, y, z).a);
                changed += isNear(noised.itemSprite.at(x, y, z), colormap.at(x, y, z)) ? 0 : 1;
            }
        }
    }
    EXPECT_GT(changed, 0);
}

TEST_F(SpriteLoading, DumpsEachNamedStateOnceAndTheIconOnlyWhenAsked)
{
    TempDir work;
    // Dumps go to a path relative to the working directory. Being declared after the temporary
    // directory, this object is destroyed first, so the process has left that directory before it
    // is cleaned up.
    ScopedWorkingDirectory inWork(work.path());
    stateSprite("testDump", "a", filledSprite(glm::ivec3(8), red));
    // The repeated "a" must produce a single directory and the unnamed state none, as the listing
    // below shows.
    SpriteBlock block("main:testDump", "Dump", 1.0f, std::vector<std::string> { "a", "", "a" });
    // Removes a value inherited from the shell that runs the tests, which would make the check for
    // no dumps fail.
    unsetenv("QUARRYTIDE_DUMP_SPRITES");
    load(block);
    EXPECT_FALSE(std::filesystem::exists(work / "dumps"));

    setenv("QUARRYTIDE_DUMP_SPRITES", "", 1);
    SpriteBlock dumped("main:testDump", "Dump", 1.0f, std::vector<std::string> { "a", "", "a" });
    const Loaded loaded = load(dumped);
    // The environment belongs to the whole process, so leaving the variable set would make later
    // tests write dumps too.
    unsetenv("QUARRYTIDE_DUMP_SPRITES");
    const std::filesystem::path root = work / "dumps" / "sprites" / "testDump";
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        written.push_back(std::filesystem::relative(entry.path(), root).string());
    // The order of directory iteration is unspecified. Directories are entries as well, which is
    // why "a" and "a/frame0" appear in the list.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
        (std::vector<std::string> { "a", "a/collisionMask.vsp", "a/frame0", "a/frame0/0-biasmap.vsp",
            "a/frame0/0-colormap.vsp", "a/frame0/0-lightmap.vsp", "a/frame0/0-refractmap.vsp",
            "a/frame0/0-specularmap.vsp", "testDumpIcon.png" }));
    BlockSprite back;
    back.readFromDir((root / "a").string());
    EXPECT_EQ(back.frames[0].colormap, dumped.getBlockSprites()[0]->frames[0].colormap);
    // The mask the loader made is part of the dump.
    EXPECT_EQ(back.collisionMask.getSize(), glm::ivec3(8));
    const std::optional<Bitmap> icon = Bitmap::fromFile((root / "testDumpIcon.png").string());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->getColor({ 3, 3 }), loaded.icon.getColor({ 3, 3 }));
}

TEST_F(SpriteLoading, FluidLevelsAreSlabsOfTheFluidsTextureOneEighthApart)
{
    kindsOnce::registerFluidsOnce();
    // Twice as tall as wide, so it holds two 8 x 8 cells, which become the two frames expected of
    // each level.
    texture("blocktex", "fluid/water", blue, { 8, 16 });
    FluidBlock water("main:testWater", "main:water");
    EXPECT_EQ(load(water).log, "");
    ASSERT_EQ(atlas.sprites.size(), 8u);
    for (int level = 0; level < 8; ++level) {
        SCOPED_TRACE(level);
        const BlockSprite& sprite = atlas.sprites[size_t(level)];
        EXPECT_EQ(sprite.frames.size(), 2u);
        // Level n fills layers 0 to n, a height of (n + 1) / 8: level 3 is blue at z = 3 and empty
        // at z = 4. Level 7 fills the sprite, so there is no layer above it to look at.
        EXPECT_EQ(sprite.frames[1].colormap.at(4, 4, level), blue);
        if (level < 7) {
            EXPECT_EQ(sprite.frames[1].colormap.at(4, 4, level + 1), RGBABytes {});
        }
    }
    TestWorld world;
    // The 256 meta values are split evenly over 8 levels, 32 to each. The list takes both sides of
    // one boundary and both ends: 31 gives id 100, 32 gives 101, 100 gives 103 and 255 gives 107.
    for (const int meta : { 0, 31, 32, 100, 255 })
        EXPECT_EQ(water.getBlockSprite({ 0, 0, 0 }, uint8_t(meta), world), 100u + uint32_t(meta / 32)) << meta;
}

TEST_F(SpriteLoading, BeltSpritesFollowTheStateModuloThirtyTwo)
{
    ConveyorBelt belt("main:testConveyor");
    load(belt);
    ASSERT_EQ(belt.getSpriteIds().size(), 32u);
    // States beyond the 32 sprites wrap around: 37 gives 37 % 32 = 5 and so id 105. The last value
    // exceeds a signed int and is a multiple of 32, so it gives 100.
    for (const uint32_t state : { 0u, 5u, 31u, 32u, 37u, 255u, 4000000000u })
        EXPECT_EQ(belt.getBeltSpriteForMeta(state), 100u + state % 32) << state;
}

TEST_F(SpriteLoading, ASpriteWithFramesTheAtlasRefusesStopsNamingBlockAndState)
{
    // In this style the child process runs the test again from its start up to the death
    // statement, so the files prepared below are set up in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* label;
        const char* pureName;
        int frames;
    };
    std::filesystem::create_directories(stateDir("testEmptyDir", "idle"));
    // The empty state name adds no further level, so this makes just the block's own directory,
    // leaving "idle" free to be written as a plain file.
    std::filesystem::create_directories(stateDir("testFileDir", ""));
    writeWholeFile(stateDir("testFileDir", "idle"), "not a directory");
    texture("blocktex", "threeCells", red, { 8, 24 });
    // Both broken state paths must report 0 frames although the state also has textures with 3
    // cells. A path that exists but yields no frames is thus not passed over in favour of the
    // textures.
    for (const Case& c : { Case { "directory without frame0", "testEmptyDir", 0 },
             Case { "file in place of the directory", "testFileDir", 0 }, Case { "three cells", "testThree", 3 } }) {
        SCOPED_TRACE(c.label);
        // Death tests match only what the child writes to stderr, so the statement first redirects
        // stdout there to make the crash message visible. The expected text is a regular
        // expression, hence the escaped brackets, parentheses and full stop.
        EXPECT_DEATH(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                SpriteBlock block(std::string("main:") + c.pureName, "Frames", 1.0f, "threeCells",
                    { cubeState("idle", "threeCells") });
                Bitmap icon(glm::uvec2(8), nullptr);
                VoxelSprite itemSprite(glm::ivec3(8));
                block.loadBlockSprites(atlas, icon, itemSprite);
            },
            "\\[CRASH\\] BlockAtlas::addSprite\\(\\) received a sprite with " + std::to_string(c.frames)
                + " frames; only 1, 2, 4, 8 or 16 frames are allowed. \\(state 'idle' of '" + c.pureName + "'\\)");
    }
}

} // namespace quarrytide
