/*
 * Runs small Lua design scripts through the block sprite designer and checks the sprites, states,
 * dump files and log lines they leave. The fixture writes each script into a temporary assets
 * tree, makes a new designer, lets the test prepare it, executes it and keeps both the masked log
 * and the integers the script reported. Mistakes that a script survives are read from that log.
 * Scripts that must stop the start run in a child process, since executing them aborts, while the
 * memory tests call the engine directly so that they can measure their own process.
 */
#include "blocks/BlockSpriteDesigner.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"
#include "support/ResidentMemory.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Scripts see a colour as one signed 32-bit integer with alpha in the top byte. Opaque white is
// then -1, opaque black -16777216, and this red 0xFF0000FF.
constexpr RGBABytes red { 255, 0, 0, 255 };
constexpr RGBABytes white { 255, 255, 255, 255 };

// An assets tree in a working directory of its own (also for the dumps) per test; the kind is
// "test", so its own script is <assets>/blocksprites/test/testDesign.lua.
class Designing : public ::testing::Test {
protected:
    // The working directory has already moved into the temporary one when the body runs, so the
    // relative "assets" leads to the tree created here.
    Designing()
        : savedAssets(envVars.assetsDir)
        , workingDirectory(dir.path())
    {
        // Relative, as a session's default is, so Lua's messages name scripts in full.
        envVars.assetsDir = "assets";
        std::filesystem::create_directories(dir / "assets");
    }
    // The assets directory is a process-wide setting, so it is put back for the tests that follow.
    ~Designing() override { envVars.assetsDir = savedAssets; }

    std::filesystem::path assets() const { return dir / "assets"; }
    std::string ownScript() const { return "assets/blocksprites/test/testDesign.lua"; }

    // Makes missing parent directories first, so a test can name a nested path without preparing
    // it. An existing file gets the new text, which lets one test run several scripts in turn.
    void writeAsset(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories((assets() / path).parent_path());
        writeWholeFile(assets() / path, text);
    }

    // Makes the designer, lets hook prepare it, runs the script and keeps the log. The script
    // may report integers with note(name, value).
    std::string design(
        const std::string& script, const std::function<void(BlockSpriteDesigner&)>& hook = [](BlockSpriteDesigner&) {})
    {
        writeAsset("blocksprites/test/testDesign.lua", script);
        return runDesigner(hook);
    }

    // Runs whatever script is on disk, which lets a test run the fallback, or no script at all.
    // The designer stays in the fixture afterwards, so its states can still be read after the run.
    std::string runDesigner(const std::function<void(BlockSpriteDesigner&)>& hook)
    {
        // Cleared before each run, so a value found later was reported by the latest script and an
        // empty map means that none ran.
        notes.clear();
        // A new designer starts with no sprites and no states, and its ids begin at 1 again.
        designer = std::make_unique<BlockSpriteDesigner>("test");
        designer->getEngine().addFunc<void, std::string, int>(
            "note", [this](const std::string& name, int value) { notes[name] = value; });
        // Called before the capture starts, so whatever the hook logs is not in the returned text.
        hook(*designer);
        CaptureStdout capture;
        designer->execute();
        return maskLogTimes(capture.finish());
    }

    // Declaration order matters: the directory must exist before the working directory moves into
    // it, and destruction in reverse order leaves it before it is removed.
    TempDir dir;
    std::string savedAssets;
    ScopedWorkingDirectory workingDirectory;
    std::unique_ptr<BlockSpriteDesigner> designer;
    std::map<std::string, int> notes;
};
} // namespace

TEST_F(Designing, SpriteIdsComeFromOneCounterThatFailuresDoNotUse)
{
    const ScopedDebugLines debugLines;
    // Deleting sprite 1 twice logs nothing, but filling it afterwards is an error, and the next
    // sprite gets 3, not the freed 1. The size limit applies to the product of the sides: 4096 *
    // 4096 * 2 is 33,554,432 voxels, twice the 16,777,216 allowed.
    EXPECT_EQ(design("note('a', vsp_new(8, 8, 8)) note('b', vsp_new(8, 8, 8)) vsp_delete(1) vsp_delete(1)\n"
                     "note('c', vsp_new(8, 8, 8)) vsp_fill(1, WHITE)\n"
                     "note('clone', vsp_clone(99)) note('assets', vsp_from_assets('missing.vsp'))\n"
                     "note('negative', vsp_new(-1, 8, 8)) note('huge', vsp_new(4096, 4096, 2))\n"
                     "note('crop', vsp_from_cropped(42, 0, 0, 0, 1, 1, 1)) note('d', vsp_new(1, 1, 1))"),
        "[Quarrytide] [TIME] [DEBUG] Executing block sprite design script '" + ownScript() + "'...\n"
            + errorLine("vsp_fill() called with an invalid sprite ID.")
            + errorLine("vsp_clone() called with an invalid sprite ID.")
            + errorLine("Failed to load VSP file requested by script: 'assets/missing.vsp'.")
            + errorLine("vsp_new() called with an invalid size (-1, 8, 8) (at most 16777216 voxels).")
            + errorLine("vsp_new() called with an invalid size (4096, 4096, 2) (at most 16777216 voxels).")
            + errorLine("vsp_from_cropped() called with an invalid sprite ID."));
    // A failed call returns 0, which is no sprite's id, and uses up no number. The last sprite
    // therefore gets 4 although five attempts failed since the third.
    EXPECT_EQ(notes,
        (std::map<std::string, int> { { "a", 1 }, { "b", 2 }, { "c", 3 }, { "clone", 0 }, { "assets", 0 },
            { "negative", 0 }, { "huge", 0 }, { "crop", 0 }, { "d", 4 } }));

    // Sprites added from C++ before the run draw on the same counter: these two take 1 and 2, so
    // the script's first gets 3.
    design("note('first', vsp_new(8, 8, 8))", [](BlockSpriteDesigner& designer) {
        designer.addSprite(std::make_shared<VoxelSprite>(glm::ivec3(8)));
        designer.addSprite(std::make_shared<VoxelSprite>(glm::ivec3(8)));
    });
    EXPECT_EQ(notes.at("first"), 3);
}

TEST_F(Designing, VoxelsSizesCopiesAndLoadedSprites)
{
    // Three different sides, with the mark in the last voxel, so swapped axes would show in the
    // size or in the voxel read back.
    VoxelSprite onDisk(glm::ivec3(2, 3, 4));
    onDisk.at(1, 2, 3) = red;
    std::filesystem::create_directories(assets() / "parts");
    onDisk.writeToVSP((assets() / "parts/piece.vsp").string());

    // The clone is taken before the original is filled white, so a red voxel in it proves that the
    // voxels were copied. The box from (1, 2, 3) fits with size 1 but not with size 2 along x,
    // where it would end at 3 in a sprite 2 wide.
    const std::string log
        = design("local s = vsp_new(8, 8, 8)\n"
                 "vsp_set_voxel(s, 1, 2, 3, color_from_rgba(255, 0, 0, 255))\n"
                 "note('red', vsp_get_voxel(s, 1, 2, 3)) note('invalid', vsp_get_voxel(9, 0, 0, 0))\n"
                 "vsp_set_voxel(s, 8, 0, 0, WHITE) note('outside', vsp_get_voxel(s, 0, -1, 0))\n"
                 "local c = vsp_clone(s) vsp_fill(s, WHITE) note('copy', vsp_get_voxel(c, 1, 2, 3))\n"
                 "local p = vsp_from_assets('parts/piece.vsp') local x, y, z = vsp_get_size(p)\n"
                 "note('size', x * 100 + y * 10 + z) note('loaded', vsp_get_voxel(p, 1, 2, 3))\n"
                 "local a, b, d = vsp_get_size(77) note('none', a + b + d)\n"
                 "note('refused', vsp_from_assets('../assets/parts/piece.vsp'))\n"
                 "note('absolute', vsp_from_assets('/etc/hostname'))\n"
                 "local k = vsp_from_cropped(p, 1, 2, 3, 1, 1, 1) note('cropped', vsp_get_voxel(k, 0, 0, 0))\n"
                 "note('beyond', vsp_from_cropped(p, 1, 2, 3, 2, 1, 1))");
    EXPECT_EQ(notes.at("red"), static_cast<int>(0xFF0000FFu));
    // A read with a bad id or position gives 0, the same as an empty voxel, so the logged error is
    // what tells them apart.
    EXPECT_EQ(notes.at("invalid"), 0);
    EXPECT_EQ(notes.at("outside"), 0);
    EXPECT_EQ(notes.at("copy"), static_cast<int>(0xFF0000FFu));
    // Three sizes packed into one number: 2 * 100 + 3 * 10 + 4.
    EXPECT_EQ(notes.at("size"), 234);
    EXPECT_EQ(notes.at("loaded"), static_cast<int>(0xFF0000FFu));
    EXPECT_EQ(notes.at("none"), 0);
    // This path leads back to the piece that loaded a moment ago, so it is the ".." that is
    // refused, not a missing file.
    EXPECT_EQ(notes.at("refused"), 0);
    EXPECT_EQ(notes.at("absolute"), 0);
    EXPECT_EQ(notes.at("cropped"), static_cast<int>(0xFF0000FFu));
    EXPECT_EQ(notes.at("beyond"), 0);
    // Each line is looked for anywhere in the log, so neither their order nor further lines matter
    // here.
    for (const std::string& expected :
        {
            errorLine("vsp_get_voxel() called with an invalid sprite ID."),
            errorLine("vsp_set_voxel() called with an out-of-range position."),
            errorLine("vsp_get_voxel() called with an out-of-range position."),
            errorLine("vsp_get_size() called with an invalid sprite ID."),
            errorLine("vsp_from_cropped() called with a box at (1, 2, 3) of size (2, 1, 1) outside the sprite's (2, 3, "
                      "4)."),
            errorLine(
                "Failed to load VSP file requested by script: '" + envVars.assetsDir + "/../assets/parts/piece.vsp'."),
            errorLine("Failed to load VSP file requested by script: '" + envVars.assetsDir + "//etc/hostname'."),
        })
        EXPECT_NE(log.find(expected), std::string::npos) << expected << log;
}

TEST_F(Designing, ExportedFramesMasksAndDurationsAreCopies)
{
    // The script changes each sprite after handing it over. If export_frame or set_collision_mask
    // kept a link to the sprite, the first frame would turn white and the mask black.
    const std::string log = design("local s = vsp_new(8, 8, 8) vsp_fill(s, color_from_rgb(255, 0, 0))\n"
                                   "local m = vsp_new(8, 8, 8) vsp_fill(m, WHITE)\n"
                                   "export_frame('on', { colormap = s, biasmap = m })\n"
                                   "vsp_fill(s, WHITE) export_frame('on', { colormap = s, refractmap = 99 })\n"
                                   "set_collision_mask('on', m) vsp_fill(m, BLACK)\n"
                                   "export_frame('light', { lightspecmap = m })\n"
                                   "export_frame('typo', { colourmap = s })\n"
                                   "set_frame_duration('slow', 250) set_collision_mask('masked', 99)\n"
                                   "export_frame('none', 5)");
    const std::shared_ptr<BlockSprite> on = designer->tryGetSprite("on");
    ASSERT_TRUE(on);
    ASSERT_EQ(on->frames.size(), 2u);
    EXPECT_EQ(on->frames[0].colormap.at(0, 0, 0), red);
    EXPECT_EQ(on->frames[0].biasmap.at(7, 7, 7), white);
    EXPECT_EQ(on->frames[1].colormap.at(0, 0, 0), white);
    // An invalid id for one map does not drop the frame: the error is logged and that map keeps
    // its default.
    EXPECT_EQ(on->frames[1].refractmap, BlockSprite::Frame().refractmap);
    EXPECT_EQ(on->collisionMask.at(3, 3, 3), white);
    // The duration of a state whose script never set one.
    EXPECT_EQ(on->frameDuration, 125);

    ASSERT_TRUE(designer->tryGetSprite("light"));
    EXPECT_EQ(designer->tryGetSprite("light")->frames.size(), 1u);
    ASSERT_TRUE(designer->tryGetSprite("typo"));
    EXPECT_EQ(designer->tryGetSprite("typo")->frames.at(0).colormap, BlockSprite::Frame().colormap);
    const std::shared_ptr<BlockSprite> slow = designer->tryGetSprite("slow");
    ASSERT_TRUE(slow);
    // Setting a duration is enough to create a state, so a caller can meet one without frames.
    EXPECT_TRUE(slow->frames.empty());
    EXPECT_EQ(slow->frameDuration, 250);
    ASSERT_TRUE(designer->tryGetSprite("masked"));
    // The invalid mask is not stored, but the state exists all the same, with a mask of no voxels.
    EXPECT_EQ(designer->tryGetSprite("masked")->collisionMask.getVolume(), 0);
    EXPECT_FALSE(designer->tryGetSprite("never"));
    // The wrong argument type is caught before the function does its work, so unlike the cases
    // above no state is made.
    EXPECT_FALSE(designer->tryGetSprite("none"));

    for (const std::string& expected : {
             // For the misspelt map the two lines must follow each other directly: the missing
             // colormap is warned of first, then the unknown name.
             errorLine("export_frame(): received map 'refractmap' with invalid sprite ID."),
             warnLine("export_frame(): frame added to state 'light' of 'test' without a colormap."),
             warnLine("export_frame(): frame added to state 'typo' of 'test' without a colormap.")
                 + errorLine("export_frame(): received unknown map name 'colourmap'."),
             errorLine("set_collision_mask() called with an invalid sprite ID."),
             errorLine("ScriptEngine: Invalid argument types passed to 'export_frame'."),
         })
        EXPECT_NE(log.find(expected), std::string::npos) << expected << log;
}

TEST_F(Designing, DumpsGoUnderTheKindsDumpDirectoryByCheckedNames)
{
    // The bad names climb out of the directory, start with a dot, name a subdirectory or are
    // empty. The dump of sprite 99 has a good name but no sprite, so it writes nothing either.
    const std::string log = design("local s = vsp_new(2, 2, 2) vsp_fill(s, WHITE)\n"
                                   "vsp_dump(s, '../x') vsp_dump(s, '.hidden') vsp_dump(s, 'a/b') vsp_dump(s, '')\n"
                                   "vsp_dump(99, 'stage-1.vsp') vsp_dump(s, 'stage-1.vsp')");
    EXPECT_EQ(designer->getDumpDir(), "dumps/from-design/test");
    VoxelSprite written;
    ASSERT_TRUE(written.loadFromVSP((dir / "dumps/from-design/test/stage-1.vsp").string()));
    EXPECT_EQ(written.getSize(), glm::ivec3(2));
    EXPECT_EQ(written.at(1, 1, 1), white);
    size_t files = 0;
    // Counts directories as well as files from the top of the dump tree, so anything a refused
    // name had written inside that tree would raise the number.
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(dir / "dumps"))
        ++files;
    EXPECT_EQ(files, 3u); // from-design, test, stage-1.vsp
    for (const std::string name : { "../x", ".hidden", "a/b", "" })
        EXPECT_NE(log.find(errorLine("Invalid name passed to vsp_dump(): '" + name + "'.")), std::string::npos) << name;
    EXPECT_NE(log.find(errorLine("vsp_dump() called with an invalid sprite ID.")), std::string::npos);
}

// A loop of dumps writes a few dozen files, then one line counts the rest; each byte written is a
// step of the run's budget, so a large sprite is written once and a second dump ends the run.
TEST_F(Designing, DumpsAreCappedPerRunAndChargedByTheByte)
{
    // An absolute path, built from the temporary directory, to the place where the designer writes
    // by its relative one.
    const std::filesystem::path dumps = dir / "dumps/from-design/test";
    const auto dumpFiles = [&] {
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dumps))
            ++files;
        return files;
    };
    // The script asks for 50 dumps: 32 are written and the other 18 become a count in one warning.
    // Reaching the last note shows that going over the cap does not end the script.
    const std::string log
        = design("local s = vsp_new(2, 2, 2) for i = 1, 50 do vsp_dump(s, 'd' .. i .. '.vsp') end note('done', 1)");
    EXPECT_EQ(notes.at("done"), 1);
    EXPECT_EQ(dumpFiles(), size_t(BlockSpriteDesigner::maxDumpsPerRun));
    // The files kept are the first ones asked for, so the highest number on disk is the cap
    // itself.
    EXPECT_TRUE(std::filesystem::exists(dumps / "d32.vsp"));
    EXPECT_NE(log.find(warnLine(
                  "Left out 18 more sprite dumps of the script '" + ownScript() + "'; a run writes at most 32.")),
        std::string::npos)
        << log;

    std::filesystem::remove_all(dir / "dumps");
    // Two million steps are enough for one of the large dumps below but not for two. The hook
    // applies this before the script starts.
    const auto smallBudget = [](BlockSpriteDesigner& designer) {
        designer.getEngine().setBudget({ 2'000'000, size_t(128) << 20, 20'000 });
    };
    writeAsset("blocksprites/test/testDesign.lua",
        "local i = 0 local s = vsp_new(2, 2, 2)\n"
        "while true do i = i + 1 vsp_dump(s, 'loop' .. i) end");
    // The child shares the directory tree, so the files it wrote before aborting can be counted
    // from here.
    ChildCrash crashed = runInChildExpectingCrash([&] { runDesigner(smallBudget); });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(crashed.log.find("Failed to execute design script: " + ownScript()
                  + ": the script ran past its budget of 2000000 steps"),
        std::string::npos)
        << crashed.log;
    // The line counting what was left out appears even when the run ends in failure.
    EXPECT_NE(crashed.log.find("more sprite dumps of the script '" + ownScript() + "'"), std::string::npos)
        << crashed.log;
    EXPECT_EQ(dumpFiles(), size_t(BlockSpriteDesigner::maxDumpsPerRun));

    // 64 x 64 x 64 voxels: 262,144 steps to make, 1,048,592 bytes to write.
    std::filesystem::remove_all(dir / "dumps");
    // Making the sprite and writing the first file takes 262,144 + 1,048,592 = 1,310,736 steps. A
    // second file would bring that to 2,359,328, past the two million.
    writeAsset("blocksprites/test/testDesign.lua",
        "local s = vsp_new(64, 64, 64) vsp_dump(s, 'first.vsp') vsp_dump(s, 'second.vsp')");
    crashed = runInChildExpectingCrash([&] { runDesigner(smallBudget); });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(crashed.log.find("the script ran past its budget of 2000000 steps"), std::string::npos) << crashed.log;
    EXPECT_TRUE(std::filesystem::exists(dumps / "first.vsp"));
    // The cost of the second dump is charged before its file is created, so not even an empty file
    // is left behind.
    EXPECT_EQ(dumpFiles(), 1u);
}

// A start logs one line for its design scripts, naming those whose runs logged a problem; each
// run's own line is a debug line.
TEST_F(Designing, TheRunsAreCountedInOneLine)
{
    const ScopedDebugLines debugLines;
    // The tally is shared by the whole process, so the runs of earlier tests are discarded before
    // counting starts.
    BlockSpriteDesigner::takeRunTally();
    EXPECT_EQ(design("vsp_new(1, 1, 1)"),
        "[Quarrytide] [TIME] [DEBUG] Executing block sprite design script '" + ownScript() + "'...\n");
    design("vsp_fill(99, WHITE)");
    // One dump over the cap of 32. Its warning is enough to list this run among those with
    // problems.
    design("local s = vsp_new(1, 1, 1) for i = 1, 33 do vsp_dump(s, 'd' .. i) end");
    // Without a script file the next run executes nothing, so it must not be counted: the total
    // stays at three.
    std::filesystem::remove_all(assets());
    runDesigner([](BlockSpriteDesigner&) {});
    CaptureStdout capture;
    BlockSpriteDesigner::logRunTally();
    // A path is listed once per run that logged a problem, hence the same name twice here.
    EXPECT_EQ(maskLogTimes(capture.finish()),
        "[Quarrytide] [TIME] [INFO] Ran 3 block sprite design scripts; 2 of them logged warnings or errors: '"
            + ownScript() + "', '" + ownScript() + "'.\n");

    // Logging the tally also empties it, and an empty tally writes no line at all.
    CaptureStdout nothing;
    BlockSpriteDesigner::logRunTally();
    EXPECT_EQ(nothing.finish(), "") << "no script ran since";
}

TEST_F(Designing, FillBoxRemapPluckAndMerge)
{
    // Sides 0 to 5 are the low and high bounds of x, y and z in turn, with the high one excluded:
    // side 5 at 4 fills up to z = 3. In the 4-voxel sprite, -5 and 100 are cut to its edges, and
    // the sides left out do not keep (3, 3, 1) from being filled.
    const std::string log
        = design("local s = vsp_new(8, 8, 8)\n"
                 "vsp_fill_box(s, { [0] = 0, [1] = 8, [2] = 0, [3] = 8, [4] = 0, [5] = 4 }, WHITE)\n"
                 "note('low', vsp_get_voxel(s, 7, 7, 3)) note('high', vsp_get_voxel(s, 0, 0, 4))\n"
                 "local t = vsp_new(4, 4, 4) vsp_fill_box(t, { [1] = 100, [5] = 2, [0] = -5 }, WHITE)\n"
                 "note('clipped', vsp_get_voxel(t, 3, 3, 1) + vsp_get_voxel(t, 3, 3, 2))\n"
                 "vsp_fill_box(77, { [0] = 1 }, WHITE)\n"
                 "vsp_color_remap(s, { [WHITE] = BLACK }) note('remapped', vsp_get_voxel(s, 0, 0, 0))\n"
                 "vsp_color_remap_with_default(s, { [BLACK] = WHITE }, 5) note('default', vsp_get_voxel(s, 0, 0, 7))\n"
                 "local u = vsp_new(3, 3, 3) vsp_pluck_sides(u, 1, WHITE)\n"
                 "note('inner', vsp_get_voxel(u, 1, 1, 1)) note('west', vsp_get_voxel(u, 0, 1, 1))\n"
                 "note('east', vsp_get_voxel(u, 2, 1, 1))\n"
                 "local v = vsp_new(3, 3, 3) vsp_set_voxel(v, 2, 1, 1, BLACK) vsp_merge(u, v)\n"
                 "note('merged', vsp_get_voxel(u, 2, 1, 1)) vsp_merge(u, 99) vsp_merge(98, 99)");
    EXPECT_EQ(notes.at("low"), -1);
    EXPECT_EQ(notes.at("high"), 0);
    // The sum of a filled voxel at z = 1, which is -1, and an empty one at z = 2, which is 0.
    EXPECT_EQ(notes.at("clipped"), -1);
    EXPECT_EQ(notes.at("remapped"), -16777216);
    // This voxel was outside the filled box and so still 0, a colour the table does not list; it
    // takes the default.
    EXPECT_EQ(notes.at("default"), 5);
    EXPECT_EQ(notes.at("inner"), -1);
    EXPECT_EQ(notes.at("west"), -1);
    EXPECT_EQ(notes.at("east"), 0);
    // The east voxel was empty before the merge and takes the black one from the other sprite.
    EXPECT_EQ(notes.at("merged"), -16777216);
    EXPECT_NE(log.find(errorLine("vsp_fill_box() called with an invalid sprite ID.")), std::string::npos) << log;
    // Two calls give two errors: the second call has two bad ids but reports once.
    EXPECT_EQ(countOccurrences(log, "vsp_merge() called with an invalid sprite ID."), 2u) << log;
}

TEST_F(Designing, FatalScripts)
{
    writeAsset("blocksprites/test/testDesign.lua", "local s = vsp_new(8, 8, 8)\nlocal = 3\n");
    ChildCrash crashed = runInChildExpectingCrash([this] { runDesigner([](BlockSpriteDesigner&) {}); });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(crashed.log.find("Failed to execute design script: " + ownScript() + ":2:"), std::string::npos)
        << crashed.log;

    writeAsset("blocksprites/test/testDesign.lua", "vsp_new(8, 8, 8)\nerror('designed to fail')\n");
    crashed = runInChildExpectingCrash([this] { runDesigner([](BlockSpriteDesigner&) {}); });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(
        crashed.log.find("Failed to execute design script: " + ownScript() + ":2: designed to fail"), std::string::npos)
        << crashed.log;
}

// A design script that would run for ever, take the memory, raise a value that is no message or
// give a script function what it cannot take stops the start like any failing script, naming
// itself, the function and the reason, under the budget the game runs its scripts with.
TEST_F(Designing, FailingScriptsNameThemselvesTheFunctionAndTheReason)
{
    // The reasons that name the step budget stop before its figure, so they hold whatever number
    // is set. Several scripts fail on a size check, where the message must give the offending size
    // as well as the required one. The script with pcall would run to its end if Lua code could
    // catch such a failure, so it shows that the run stops regardless.
    const struct {
        const char* script;
        std::string reason;
    } cases[] = {
        { "while true do end", "the script ran past its budget of" },
        { "local s = string.rep('x', 1 << 30)", "the script needed more than its budget of 128 MiB of memory" },
        { "local s = vsp_new(256, 256, 256) for i = 1, 1000 do vsp_fill(s, WHITE) end",
            "the script ran past its budget of" },
        { "export_frame('on', { colormap = vsp_new(8, 8, 8), biasmap = vsp_new(4, 8, 8) })",
            "export_frame(): the biasmap of state 'on' of 'test' is (4, 8, 8) voxels; a block's maps are (8, 8, 8)." },
        // A mask of isolated voxels makes one collision box per voxel, built after the script.
        { "local m = vsp_new(64, 64, 64) for z = 0, 63, 2 do for y = 0, 63, 2 do for x = 0, 63, 2 do "
          "vsp_set_voxel(m, x, y, z, WHITE) end end end set_collision_mask('on', m)",
            "set_collision_mask(): the mask of state 'on' of 'test' is (64, 64, 64) voxels; a block's mask is (8, 8, "
            "8)." },
        { "set_collision_mask('on', vsp_new(8, 8, 7))",
            "set_collision_mask(): the mask of state 'on' of 'test' is (8, 8, 7) voxels; a block's mask is (8, 8, "
            "8)." },
        { "local s = vsp_new(8, 8, 8) vsp_fill_box(s, { [6] = 1 }, WHITE)", "vsp_fill_box(): side 6 is not 0 to 5" },
        { "local s = vsp_new(8, 8, 8) pcall(vsp_fill_box, s, { [-1] = 1 }, WHITE)",
            "vsp_fill_box(): side -1 is not 0 to 5" },
        { "vsp_merge(vsp_new(8, 8, 8), vsp_new(4, 4, 4))",
            "vsp_merge(): the sprites are (8, 8, 8) and (4, 4, 4) voxels; they must be of one size" },
        { "local s = vsp_new(8, 8, 8) for i = 1, 17 do export_frame('on', { colormap = s }) end",
            "export_frame(): state 'on' of 'test' has 16 frames already, the most a block has" },
        { "error({})", "the script raised a table value as its error, not a message" },
        { "error()", "the script raised a nil value as its error, not a message" },
    };
    // One child per script, because each one aborts the process it runs in.
    for (const auto& [script, reason] : cases) {
        writeAsset("blocksprites/test/testDesign.lua", script);
        const ChildCrash crashed = runInChildExpectingCrash([this] { runDesigner([](BlockSpriteDesigner&) {}); });
        EXPECT_TRUE(crashed.aborted) << script;
        // The reason must come straight after the script's path, so extra text between them fails
        // the test too.
        EXPECT_NE(
            crashed.log.find("Failed to execute design script: " + ownScript() + ": " + reason), std::string::npos)
            << script << "\n"
            << crashed.log;
    }
}

// Everything a script's calls make counts against the run's memory budget, and a design makes a
// bounded number of states: each function that makes something, called in a loop, ends the script
// with its own name before the process has grown past the budget and a margin.
TEST_F(Designing, EachFunctionThatAllocatesEndsTheScriptAtTheBudgetNamingItself)
{
    // 64 * 64 * 64 voxels of four bytes are 1 MiB, so about 128 such loads fill the budget.
    VoxelSprite onDisk(glm::ivec3(64));
    std::filesystem::create_directories(assets() / "sprites");
    onDisk.writeToVSP((assets() / "sprites/big.vsp").string());
    // 2.1 million entries: the table fits the budget, a copy of it beside it does not.
    const std::string bigTable = "local t = {} for i = 1, 2100000 do t[i] = i end local s = vsp_new(8, 8, 8)\n";
    // A text of 32 MiB as an argument, beside sprites that take more and more of the room.
    const std::string textBeside = "local t = string.rep('x', 32 << 20) while true do ";
    const std::string memory = "(): the script needed more than its budget of 128 MiB of memory";
    // The loops that reach this limit use a new name on each pass, because reusing a state's name
    // would not add one.
    const std::string states = "(): the design has made 256 states already, the most one design may make";
    const struct {
        const char* function;
        std::string script;
        // A reference to one of the two texts above, which live as long as the table does.
        const std::string& reason;
    } cases[] = {
        { "vsp_new", "while true do vsp_new(0, 0, 0) end", memory },
        { "vsp_new", "while true do vsp_new(64, 64, 64) end", memory },
        { "vsp_clone", "local s = vsp_new(64, 64, 64) while true do vsp_clone(s) end", memory },
        { "vsp_from_cropped",
            "local s = vsp_new(64, 64, 64) while true do vsp_from_cropped(s, 0, 0, 0, 64, 64, 64) end", memory },
        { "vsp_from_assets", "while true do vsp_from_assets('sprites/big.vsp') end", memory },
        { "set_collision_mask",
            "local s, i = vsp_new(8, 8, 8), 0 while true do i = i + 1 set_collision_mask('m' .. i, s) end", states },
        { "set_frame_duration", "local i = 0 while true do i = i + 1 set_frame_duration('s' .. i, 250) end", states },
        { "export_frame",
            "local s, i = vsp_new(8, 8, 8), 0 while true do i = i + 1 export_frame('s' .. i, { colormap = s }) end",
            states },
        { "vsp_color_remap", bigTable + "while true do vsp_color_remap(s, t) end", memory },
        { "vsp_color_remap_with_default", bigTable + "while true do vsp_color_remap_with_default(s, t, 0) end",
            memory },
        { "vsp_fill_box", bigTable + "while true do vsp_fill_box(s, t, WHITE) end", memory },
        { "vsp_dump", "local s = vsp_new(256, 256, 256) while true do vsp_dump(s, 'big.vsp') end", memory },
        { "debug", textBeside + "debug(t) vsp_new(64, 64, 64) end", memory },
        { "use_script", textBeside + "use_script(t) vsp_new(64, 64, 64) end", memory },
    };
    // The 128 MiB of the budget and a margin of 64 MiB for the process's other use, which makes
    // 192 MiB.
    const size_t allowed = ScriptEngine::defaultBudget.bytes + (size_t(64) << 20);
    for (const auto& [function, script, reason] : cases) {
        SCOPED_TRACE(script);
        writeAsset("blocksprites/test/testDesign.lua", script);
        // Made outside the fixture's runner, which would abort on failure. Running the engine
        // directly returns false and leaves the message to be popped, and the growth measured is
        // that of this process.
        designer = std::make_unique<BlockSpriteDesigner>("test");
        // The peak is restarted once the designer exists, so its own set-up is not counted as the
        // script's growth.
        const size_t before = startResidentPeak();
        const bool ran = designer->getEngine().execFromFile(ownScript());
        const size_t grown = residentPeak() - before;
        EXPECT_FALSE(ran);
        // The full text is compared, so the function named must be the one whose call met the
        // limit and not another one in the loop.
        EXPECT_EQ(designer->getEngine().pop<std::string>(), formatString("$+: $+$+", ownScript(), function, reason));
        EXPECT_LE(grown, allowed) << "the process grew by " << (grown >> 20) << " MiB";
        // Releases the sprites before the next case takes its starting size; otherwise memory held
        // from this one would blur the measurement.
        designer.reset();
    }
    // The sprite itself takes 64 MiB of the 128, and the dump needs the same again and a little
    // more. It is refused before a file appears.
    EXPECT_FALSE(std::filesystem::exists(dir / "dumps/from-design/test/big.vsp"));
}

TEST_F(Designing, OwnScriptBeatsTheFallbackAndMissingScriptsDoNothing)
{
    const ScopedDebugLines debugLines;
    const auto fallback = [](BlockSpriteDesigner& designer) { designer.useFallbackScript("shared.lua"); };
    // The fallback lives in another directory and serves any kind that names it, so it learns
    // which kind it is designing from BLOCK_PURE_NAME. The comparison is turned into 1 or 0
    // because notes hold integers.
    writeAsset("spritegen/shared.lua", "note('by', 2) note('pure', BLOCK_PURE_NAME == 'test' and 1 or 0)");
    EXPECT_EQ(runDesigner(fallback),
        "[Quarrytide] [TIME] [DEBUG] Executing block sprite design script '" + envVars.assetsDir
            + "/spritegen/shared.lua'...\n");
    EXPECT_EQ(notes, (std::map<std::string, int> { { "by", 2 }, { "pure", 1 } }));

    design("note('by', 1)", fallback);
    // The fallback is still on disk and still set. A missing "pure" note shows that it did not run
    // as well.
    EXPECT_EQ(notes, (std::map<std::string, int> { { "by", 1 } }));

    std::filesystem::remove_all(assets());
    // With neither script present the run logs nothing, not even the debug line, and leaves no
    // state behind.
    EXPECT_EQ(runDesigner(fallback), "");
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(designer->tryGetSprite("default"));
}

} // namespace quarrytide
