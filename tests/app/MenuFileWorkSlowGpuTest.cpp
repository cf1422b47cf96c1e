// The client's program from its start to its end, over the generated assets with the validation
// layer on, doing file work from its menus while the work is held: a slider dragged over many
// values and a world being cloned keep frames coming on the window, the drag's values reach the
// settings file in one write at the program's end, and a quit while the copy runs ends the
// program with exit code 0 and leaves no half copy behind.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/InProcessClient.h"
#include "app/MainMenuDisplay.h"
#include "app/Settings.h"
#include "app/SettingsDisplay.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/PresentThread.h"
#include "screens/LocalWorlds.h"
#include "screens/WorldCloning.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/FileReplacements.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

namespace {
constexpr std::chrono::minutes menuWorkStartLimit { 10 };

// A flat world whose file is a few steps of a copy long: its extra inner file does not compress.
void writeLargeFlatWorld(const std::string& path)
{
    ASSERT_TRUE(AtomicDataStore::create(path));
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    std::vector<uint8_t>& noise = files["noise.dat"];
    noise.resize(3 * worldCopyStepBytes);
    uint32_t state = 77;
    for (uint8_t& byte : noise)
        byte = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    ASSERT_EQ(errorText(store.update(files, 1)), "");
}

// Passes until at least `count` more frames have been presented.
void expectFramesPresentedMeanwhile(ScreenUser& user, uint64_t count, const char* while_)
{
    const uint64_t before = PresentThread::getPresentedCount();
    EXPECT_TRUE(user.passUntil([&] { return PresentThread::getPresentedCount() >= before + count; }, hangGuard))
        << "frames kept coming " << while_;
}

std::vector<std::string> worldFolderFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}
} // namespace

TEST(MenuFileWork, ADraggedSliderAndACopiedWorldKeepFramesComingAndAQuitMidCopyKeepsTheSettingsAndNoHalfWorld)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    const std::filesystem::path settingsFile = work / "quarrytide-client.conf";
    writeWholeFile(settingsFile, "validationLayers=on\nfov=70\n");
    std::filesystem::create_directories(work / "worlds");
    FileReplacements settingsWrites(settingsFile);

    const int code = runDrivenClient(
        { "quarrytide" },
        [](ClientMainLoop& loop, ScreenUser& user) {
            ASSERT_NO_FATAL_FAILURE(writeLargeFlatWorld(getLocalWorldPath("demo")));
            ASSERT_TRUE(user.runUntil<MainMenuDisplay>(menuWorkStartLimit)) << "loading ends on the main menu";
            user.passes(2);

            // The settings writer is held for the rest of the program: the window's thread hands
            // it the file and goes on drawing.
            Settings::holdSaves([] { return true; });
            FileReplacements writesWhileHeld("quarrytide-client.conf");
            ASSERT_NO_FATAL_FAILURE(user.click("Settings"));
            ASSERT_TRUE(user.top<SettingsDisplay>());
            const std::optional<glm::ivec2> slider = user.whereText("70");
            ASSERT_TRUE(slider) << "the field of view's slider shows its value";
            user.moveTo(*slider);
            user.button(SDL_MOUSEBUTTONDOWN, *slider);
            user.passes(1);
            const uint64_t presentedBefore = PresentThread::getPresentedCount();
            // One pixel a frame to the right, then past the end.
            for (int step = 1; step <= 40; ++step) {
                user.moveTo(*slider + glm::ivec2(step, 0));
                user.passes(1);
            }
            user.moveTo(*slider + glm::ivec2(80, 0));
            user.passes(1);
            user.button(SDL_MOUSEBUTTONUP, *slider + glm::ivec2(80, 0));
            user.passes(2);
            EXPECT_EQ(settings.fov, 120);
            EXPECT_GE(PresentThread::getPresentedCount(), presentedBefore + 30) << "the drag's frames were presented";
            EXPECT_TRUE(user.whereText("120")) << "the slider shows its new value";
            EXPECT_EQ(writesWhileHeld.count(), 0u) << "the drag wrote nothing on the window's thread";
            EXPECT_NE(readWholeFile("quarrytide-client.conf").find("\nfov=70\n"), std::string::npos);

            ASSERT_NO_FATAL_FAILURE(user.click("Back"));
            ASSERT_TRUE(user.top<MainMenuDisplay>());
            ASSERT_NO_FATAL_FAILURE(user.click("Single-player"));
            ASSERT_TRUE(user.top<WorldSelection>());
            // The copy is held before its first step for the rest of the program.
            WorldCloning::copyHold = [] { return true; };
            ASSERT_NO_FATAL_FAILURE(user.click("demo"));
            ASSERT_NO_FATAL_FAILURE(user.clickIcon(Material::clone));
            ASSERT_TRUE(user.top<WorldCloning>());
            user.type("copy");
            ASSERT_NO_FATAL_FAILURE(user.click("Clone"));
            EXPECT_TRUE(user.passUntil([&] { return user.whereText("Copying world... 0%").has_value(); }, hangGuard))
                << "the screen says the world is being copied";
            ASSERT_NO_FATAL_FAILURE(expectFramesPresentedMeanwhile(user, 10, "while the copy runs"));
            EXPECT_TRUE(user.whereText("Copying world... 0%"));
            EXPECT_FALSE(std::filesystem::exists(getLocalWorldPath("copy")));

            // The window's close: the program ends with the copy still held.
            std::ofstream(quittingMarker) << "now\n";
            SDL_Event close {};
            close.type = SDL_QUIT;
            user.push(close);
            loop.run();
        },
        0, menuWorkStartLimit);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(worldFolderFiles(work / "worlds"), std::vector<std::string> { "demo.quarrytide" })
        << "no copy and no temporary file is left";
    const std::string saved = readWholeFile(settingsFile);
    EXPECT_NE(saved.find("\nfov=120\n"), std::string::npos) << saved;
    EXPECT_EQ(settingsWrites.count(), 2u) << "one write at the start, one for the whole drag at the end";
    const std::string log = readWholeFile(work / "quarrytide-client.log");
    EXPECT_EQ(log.find("[Vulkan] [Validation]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[CRASH]"), std::string::npos) << log;
}

} // namespace quarrytide
