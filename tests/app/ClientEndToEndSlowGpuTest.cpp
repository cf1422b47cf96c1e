// The shipped client as a user starts it: under the test's X server, over the generated assets,
// with the validation layer on. Each case loads every asset, block art included, so each takes
// most of a minute on a busy machine with the software Vulkan driver.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientRunChecks.h"
#include "app/LaunchedProgram.h"
#include "app/TerrainDumpWorlds.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldGenerator.h"
#include "worldgen/SurvivalWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
constexpr std::chrono::seconds startTimeout { 240 };
constexpr std::chrono::seconds exitTimeout { hangGuard };

const LaunchedProgram::Environment clientEnvironment {
    { "QUARRYTIDE_ASSETS_DIR", generatedAssetsDir() },
    { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt },
    { "ALSOFT_DRIVERS", "null" },
};

// The validation layer reports through the log, so a silent layer leaves no warning there.
void writeClientSettings(const std::filesystem::path& dir, const std::string& extra = "")
{
    writeWholeFile(dir / "quarrytide-client.conf", "validationLayers=on\n" + extra);
}

bool isSky(glm::vec3 colour) { return colour.b > colour.r && colour.b > 100.0f; }

// Presses F10 through `press` and waits for the client to log the screenshot it has written since
// the press; a press the window did not take, or a picture slower than `again`, is pressed again
// after `again`, all within the hang guard. Returns the file the line names, in the client's
// working directory `dir` (whole once logged), or none.
std::optional<std::filesystem::path> pressForScreenshot(LaunchedProgram& client, const std::filesystem::path& dir,
    const std::function<void()>& press, std::chrono::milliseconds again)
{
    const std::string saved = "Screenshot saved to '";
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        const size_t from = client.getOutput().size();
        press();
        if (!client.waitForOutput(saved, again, from))
            continue;
        const size_t name = client.getOutput().find(saved, from) + saved.size();
        if (!client.waitForOutput("'", hangGuard, name))
            return std::nullopt;
        const std::string& output = client.getOutput();
        return dir / output.substr(name, output.find('\'', name) - name);
    }
    return std::nullopt;
}

// The main menu's rows in a screenshot of a 4-pixel GUI: the button faces (the action green, and
// the back colour of "Quit") as bands of rows, top to bottom, and how many rows above the first band
// hold the logo at the centre column.
struct MenuPicture {
    std::vector<std::string> bands;
    int logoRows = 0;
};

MenuPicture readMenuPicture(const Bitmap& shot)
{
    MenuPicture picture;
    const glm::uvec2 size = shot.getSize();
    std::string current;
    int firstBandRow = -1;
    for (uint32_t y = 0; y < size.y; ++y) {
        int action = 0;
        int back = 0;
        for (uint32_t x = 0; x < size.x; ++x) {
            const RGBABytes pixel = shot.getColor({ x, y });
            action += pixel.g > 150 && pixel.r < 60 && pixel.b < 60 ? 1 : 0;
            back += pixel.r > 190 && pixel.g > 130 && pixel.g < 190 && pixel.b < 40 ? 1 : 0;
        }
        const std::string kind = action >= 100 ? "button" : back >= 100 ? "quit" : "";
        if (!kind.empty() && kind != current) {
            picture.bands.push_back(kind);
            if (firstBandRow < 0)
                firstBandRow = static_cast<int>(y);
        }
        current = kind;
    }
    for (int y = 0; y < firstBandRow; ++y) {
        const RGBABytes pixel = shot.getColor({ size.x / 2, static_cast<uint32_t>(y) });
        picture.logoRows += std::max({ pixel.r, pixel.g, pixel.b }) > 60 ? 1 : 0;
    }
    return picture;
}
} // namespace

// The user's road from start to the main menu and out: the preloader loads every asset with the
// validation layer silent and logs its report, the menu takes its place (the command line's missing
// world is reported over it), F10 shows the logo over four buttons, and closing the window there
// logs the choice and ends the program with 0.
TEST(ClientEndToEnd, LoadsTheGeneratedAssetsToTheMainMenuWithTheValidationLayerSilentAndQuitsFromIt)
{
    TempDir dir;
    writeClientSettings(dir.path());
    LaunchedProgram client(
        QUARRYTIDE_CLIENT_PATH, { "--singleplayer", "missing.quarrytide" }, dir.path(), clientEnvironment);
    const std::string errorLine = "[ERROR] Error loading 'missing.quarrytide': Failed to open the world file.\n";
    ASSERT_TRUE(client.waitForOutput(errorLine, startTimeout)) << client.getOutput();

    const auto pressF10 = [&] {
        const ProgramResult pressed = runProgram("/usr/bin/env", { "xdotool", "key", "F10" }, dir.path());
        EXPECT_EQ(pressed.exitCode, 0) << pressed.output;
    };
    std::optional<Bitmap> shot;
    if (const std::optional<std::filesystem::path> file
        = pressForScreenshot(client, dir.path(), pressF10, std::chrono::seconds(1)))
        shot = Bitmap::fromFile(file->string());

    // SDL turns the interrupt into the same quit event as the window's close button.
    client.sendSignal(SIGINT);
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = readWholeFile(dir / "quarrytide-client.log");
    EXPECT_NE(log.find("Enabling Vulkan validation layers."), std::string::npos) << log;
    EXPECT_EQ(warningsAndErrors(log, errorLine), "") << log;
    const size_t report = log.find("[INFO] Preloading complete.\n  VRAM usage:            ");
    EXPECT_LT(report, log.find(errorLine)) << log;
    EXPECT_NE(log.find("\n  World types:           2\n", report), std::string::npos) << log;
    EXPECT_TRUE(holdsLineWithNoErrorAfter(log, errorLine));
    EXPECT_NE(log.find("[INFO] Selected 'quit' from main menu!\n", log.find(errorLine)), std::string::npos) << log;

    ASSERT_TRUE(shot) << "F10 wrote no screenshot";
    const MenuPicture picture = readMenuPicture(*shot);
    EXPECT_EQ(picture.bands, (std::vector<std::string> { "button", "button", "button", "quit" }));
    // The logo is 64 GUI pixels high, 4 window pixels each; its ring crosses the centre column.
    EXPECT_GT(picture.logoRows, 100);
    if (::testing::Test::HasFailure())
        shot->writeToPNG((std::filesystem::temp_directory_path() / "main-menu-failed.png").string());
}

// A survival world with the player's record 20 blocks above the ground at (0, 0): F10 is pressed
// through the X test extension until a screenshot shows the terrain below the horizon and the
// sky above it, and the client logs when the chunks around the player were drawn.
TEST(ClientEndToEnd, ASurvivalWorldIsDrawnWithTerrainBelowAndSkyAbove)
{
    TempDir dir;
    // A small view, a coarse picture and a combine pass without FXAA and god rays (it runs at the
    // window's size) keep each frame short on the software driver.
    writeClientSettings(dir.path(),
        "horizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\nfxaa=off\ngodRaySamples=0\n");
    const std::string worldPath
        = makeTypedWorld(dir / "survival.quarrytide", "main:survival", SurvivalWorldType::Settings(42));
    // The world is opened here once, to put the player's record above the generator's ground; its
    // closing commit runs on the worker pool.
    startTestPool();
    kindsOnce::registerFluidsOnce();
    kindsOnce::registerWorldComponentsOnce();
    blockRegistry.registerAllBlocks();
    worldTypeRegistry.registerAllWorldTypes();
    {
        SinglePlayerWorld world(worldPath);
        ASSERT_EQ(world.getFatalError(), "");
        auto* generator = dynamic_cast<SurvivalWorldGenerator*>(world.getGenerator());
        ASSERT_NE(generator, nullptr);
        // Below sea level the surface is the water's, which fills every column up to z = -1.
        const TerrainGenerator::Cell column = generator->terrainGenerator.getCell(0, 0);
        const int surface = column.fluid != 0 ? std::max(column.height, -1) : column.height;
        std::cout << "Ground at (0, 0): z = " << column.height << ", surface z = " << surface << "\n";
        Player& player = *world.getThePlayer();
        player.position = { 0.5, 0.5, surface + 1.0 + 20.0 };
        player.pitch = 0.0f;
        world.onPlayerUpdateOver(player);
        // Closing is what commits the plan, as a session does when it quits.
        world.setClosing();
        world.close();
        ASSERT_TRUE(waitForTestPool());
    }
    ASSERT_TRUE(waitForTestPool());

    LaunchedProgram client(
        QUARRYTIDE_CLIENT_PATH, { "--singleplayer", "survival.quarrytide" }, dir.path(), clientEnvironment);
    ASSERT_TRUE(client.waitForOutput("View distance: ", startTimeout)) << client.getOutput();
    // Every screenshot is kept in the test's own directory (another run of the test may be
    // keeping its own meanwhile), and copied to the temporary directory's folder on a failure.
    const std::filesystem::path kept = dir / "taken";
    std::filesystem::create_directories(kept);
    const auto pressF10 = [&] {
        const ProgramResult pressed = runProgram("/usr/bin/env", { "xdotool", "key", "F10" }, dir.path());
        EXPECT_EQ(pressed.exitCode, 0) << pressed.output;
    };
    // The client logs when the chunks around the player are first drawn: the time is printed as a
    // figure to read, never held against the host's speed.
    const std::string nearby = "The chunks around the player are shown after ";
    EXPECT_TRUE(client.waitForOutput(nearby, startTimeout)) << client.getOutput();
    std::optional<Bitmap> shot;
    bool seen = false;
    // From then on screenshots one after the other, each once the one before is written, until
    // one shows the terrain below the sky.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::filesystem::path> file
            = pressForScreenshot(client, dir.path(), pressF10, std::chrono::seconds(2));
        if (!file)
            break;
        shot = Bitmap::fromFile(file->string());
        std::filesystem::rename(*file, kept / file->filename());
        if (!shot)
            continue;
        const auto [top, bottom] = topAndBottom(*shot);
        seen = isSky(top) && !isSky(bottom) && countMagenta(*shot) == 0;
    }
    const std::string output = client.getOutput();
    if (const size_t line = output.find(nearby); line != std::string::npos)
        std::cout << output.substr(line, output.find('\n', line) - line) << "\n";

    // One SIGTERM in a world saves and closes it, then ends the program once the world is gone.
    client.sendSignal(SIGTERM);
    EXPECT_TRUE(client.waitForOutput("Closing world...", exitTimeout)) << client.getOutput();
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(shot) << "no screenshot was written\n" << result.output;
    const std::filesystem::path failed = std::filesystem::temp_directory_path() / "survival-on-screen-failed";
    if (!seen) {
        shot->writeToPNG((kept / "screenshot.png").string());
        std::filesystem::copy_file(dir / "quarrytide-client.log", kept / "quarrytide-client.log",
            std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove_all(failed);
        std::filesystem::copy(kept, failed, std::filesystem::copy_options::recursive);
    }
    EXPECT_TRUE(seen) << "the last screenshot and the log are kept in " << failed;
    EXPECT_EQ(countMagenta(*shot), 0);
    const std::string log = readWholeFile(dir / "quarrytide-client.log");
    EXPECT_EQ(log.find("[CRASH]"), std::string::npos) << log;
    // Where the client left the player, for a picture that shows something else.
    SinglePlayerWorld reopened(worldPath);
    const glm::dvec3 end = reopened.getThePlayer()->position;
    std::cout << "The player ended at (" << end.x << ", " << end.y << ", " << end.z << ")\n";
}

namespace {
// An X server of its own for the client, on a screen of 1920 x 1080 (the test's own is smaller),
// which the xdotool commands below drive.
class OwnXServer {
public:
    explicit OwnXServer(const std::filesystem::path& dir)
        : server("/usr/bin/Xvfb", { "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp" }, dir)
    {
        // The display's number is the first line that holds only digits.
        for (size_t from = 0; display.empty() && server.waitForOutput("\n", hangGuard, from);) {
            const std::string& output = server.getOutput();
            const size_t end = output.find('\n', from);
            const std::string line = output.substr(from, end - from);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                display = ":" + line;
            from = end + 1;
        }
    }

    // Runs xdotool on this display.
    ProgramResult xdotool(const std::vector<std::string>& arguments, const std::filesystem::path& dir) const
    {
        std::vector<std::string> command { "DISPLAY=" + display, "xdotool" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram("/usr/bin/env", command, dir);
    }

    LaunchedProgram server;
    std::string display;
};

// A rectangle in window pixels.
struct PictureBox {
    glm::ivec2 pos { 0 };
    glm::ivec2 size { 0 };
};

bool isWhite(const Bitmap& shot, int x, int y)
{
    const RGBABytes pixel = shot.getColor({ static_cast<uint32_t>(x), static_cast<uint32_t>(y) });
    return pixel.r > 240 && pixel.g > 240 && pixel.b > 240;
}

// The box of an open popup as the picture shows it: a rectangle whose white border runs whole
// round it, at least 40 pixels across and 20 down (longer than any stroke of a letter). A popup
// cut by the window's edge shows no such box.
std::optional<PictureBox> popupBoxIn(const Bitmap& shot)
{
    const int width = static_cast<int>(shot.getSize().x);
    const int height = static_cast<int>(shot.getSize().y);
    for (int y = 0; y + 20 < height; ++y) {
        for (int x = 0; x < width;) {
            if (!isWhite(shot, x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && isWhite(shot, end, y))
                ++end;
            const int right = end - 1;
            if (end - x >= 40 && isWhite(shot, x, y + 1) && isWhite(shot, right, y + 1)) {
                // Down both sides to a bottom run between them.
                for (int bottom = y + 20; bottom < height && isWhite(shot, x, bottom) && isWhite(shot, right, bottom);
                     ++bottom) {
                    int run = x;
                    while (run <= right && isWhite(shot, run, bottom))
                        ++run;
                    const bool last = bottom + 1 == height || !isWhite(shot, x, bottom + 1);
                    if (run > right && last)
                        return PictureBox { { x, y }, { end - x, bottom - y + 1 } };
                }
            }
            x = end;
        }
    }
    return std::nullopt;
}

// The longest run of the selection's colour (a dark cyan) along a row of pixels.
int selectionRunOn(const Bitmap& shot, int y)
{
    int longest = 0;
    int run = 0;
    for (uint32_t x = 0; x < shot.getSize().x; ++x) {
        const RGBABytes pixel = shot.getColor({ x, static_cast<uint32_t>(y) });
        const bool selection = pixel.r < 30 && pixel.g > 40 && pixel.b > 40 && std::abs(pixel.g - pixel.b) < 20;
        run = selection ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Presses F10 and waits for the screenshot it writes; the file is removed once read.
std::optional<Bitmap> takeScreenshot(const OwnXServer& x, const std::filesystem::path& dir)
{
    const std::filesystem::path shots = dir / "screenshots";
    std::filesystem::remove_all(shots);
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    for (int presses = 0; std::chrono::steady_clock::now() < deadline; ++presses) {
        if (presses % 10 == 0)
            x.xdotool({ "key", "F10" }, dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!std::filesystem::is_directory(shots))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            if (std::optional<Bitmap> shot = Bitmap::fromFile(entry.path().string())) {
                std::filesystem::remove_all(shots);
                return shot;
            }
    }
    return std::nullopt;
}

// The middle of the first band of rows that hold the main menu's green buttons: "Single-player".
std::optional<glm::ivec2> firstMenuButton(const Bitmap& shot)
{
    const glm::uvec2 size = shot.getSize();
    for (uint32_t y = 0; y < size.y; ++y) {
        int green = 0;
        for (uint32_t x = 0; x < size.x; ++x) {
            const RGBABytes pixel = shot.getColor({ x, y });
            green += pixel.g > 150 && pixel.r < 60 && pixel.b < 60 ? 1 : 0;
        }
        if (green >= 100)
            return glm::ivec2(size.x / 2, y + 8);
    }
    return std::nullopt;
}
} // namespace

// The shipped client in a window of 1024 x 600 and then 1920 x 1080, on an X server of the test's
// own: the world list of 30 worlds is right-clicked from the window's right edge inwards until a
// row's menu opens (the row's end nearest the edge), then from the window's bottom edge upwards
// at that place (the lowest row there). Each menu is read back from the client's own screenshot:
// its white border runs whole round it inside the window, so nothing of it is cut. Escape closes it.
TEST(ClientEndToEnd, RowMenusOpenedAtTheWindowsEdgesAreDrawnWhollyInsideTheWindowAtTwoSizes)
{
    TempDir dir;
    writeClientSettings(dir.path());
    kindsOnce::registerWorldComponentsOnce();
    worldTypeRegistry.registerAllWorldTypes();
    std::filesystem::create_directories(dir / "worlds");
    for (int i = 0; i < 30; ++i)
        makeTypedWorld(dir / "worlds" / ("world " + std::to_string(i) + ".quarrytide"), "main:flat",
            *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    OwnXServer x(dir.path());
    ASSERT_FALSE(x.display.empty()) << x.server.getOutput();
    LaunchedProgram client(QUARRYTIDE_CLIENT_PATH, {}, dir.path(),
        { { "DISPLAY", x.display }, { "QUARRYTIDE_ASSETS_DIR", generatedAssetsDir() },
            { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt }, { "ALSOFT_DRIVERS", "null" } });
    ASSERT_TRUE(client.waitForOutput("[INFO] Preloading complete.", startTimeout)) << client.getOutput();
    const ProgramResult found = x.xdotool({ "search", "--sync", "--name", "Quarrytide" }, dir.path());
    ASSERT_EQ(found.exitCode, 0) << found.output;
    const std::string window = found.output.substr(0, found.output.find('\n'));
    ASSERT_EQ(x.xdotool({ "windowmove", window, "0", "0" }, dir.path()).exitCode, 0);

    const std::filesystem::path kept = std::filesystem::temp_directory_path() / "row-menus-failed";
    std::filesystem::remove_all(kept);
    bool onList = false;
    for (const glm::ivec2 size : { glm::ivec2(1024, 600), glm::ivec2(1920, 1080) }) {
        const std::string sizeText = std::to_string(size.x) + "x" + std::to_string(size.y);
        SCOPED_TRACE(sizeText);
        ASSERT_EQ(
            x.xdotool({ "windowsize", window, std::to_string(size.x), std::to_string(size.y) }, dir.path()).exitCode,
            0);
        std::optional<Bitmap> shot;
        // The picture at the new size.
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        do
            shot = takeScreenshot(x, dir.path());
        while (shot && shot->getSize() != glm::uvec2(size) && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(shot && shot->getSize() == glm::uvec2(size)) << "the window took the size";
        if (!onList) {
            const std::optional<glm::ivec2> singlePlayer = firstMenuButton(*shot);
            ASSERT_TRUE(singlePlayer) << "the main menu's first button";
            x.xdotool({ "mousemove", std::to_string(singlePlayer->x), std::to_string(singlePlayer->y), "click", "1" },
                dir.path());
            onList = true;
        }
        // A right click at a point, the pointer moved away before the picture. A click on a row
        // selects it, which shows as the selection's colour along the clicked line; then the
        // row's menu must show whole.
        struct Click {
            bool onRow = false;
            std::optional<PictureBox> menu;
        };
        const auto rightClick = [&](glm::ivec2 at) {
            x.xdotool({ "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "3", "mousemove", "0", "0" },
                dir.path());
            Click click;
            shot = takeScreenshot(x, dir.path());
            if (!shot)
                return click;
            click.onRow = selectionRunOn(*shot, at.y) >= 20;
            click.menu = popupBoxIn(*shot);
            return click;
        };
        const auto expectWhole = [&](const PictureBox& box, const std::string& what) {
            EXPECT_GE(box.pos.x, 0) << what;
            EXPECT_GE(box.pos.y, 0) << what;
            EXPECT_LE(box.pos.x + box.size.x, size.x) << what;
            EXPECT_LE(box.pos.y + box.size.y, size.y) << what;
            std::cout << sizeText << " " << what << ": the menu's box at (" << box.pos.x << ", " << box.pos.y << ") "
                      << box.size.x << " x " << box.size.y << "\n";
            x.xdotool({ "key", "Escape" }, dir.path());
        };
        // From the right edge inwards, along the window's middle row, to the first click on a row.
        Click right;
        int rowEnd = size.x - 2;
        for (; !right.onRow && !right.menu && rowEnd > size.x / 2; rowEnd -= 24)
            right = rightClick({ rowEnd, size.y / 2 });
        rowEnd += 24;
        ASSERT_TRUE(right.onRow) << "a row was met from the right edge inwards";
        ASSERT_TRUE(right.menu) << "the menu of the row's right end shows whole";
        expectWhole(*right.menu, "a row's right end");
        // From the bottom edge upwards, at that place, to the lowest row.
        Click bottom;
        for (int y = size.y - 2; !bottom.onRow && !bottom.menu && y > size.y / 2; y -= 16)
            bottom = rightClick({ rowEnd, y });
        ASSERT_TRUE(bottom.onRow) << "a row was met from the bottom edge upwards";
        ASSERT_TRUE(bottom.menu) << "the lowest row's menu shows whole";
        expectWhole(*bottom.menu, "the lowest row's end");
        if (testing::Test::HasFailure()) {
            std::filesystem::create_directories(kept);
            shot->writeToPNG((kept / (sizeText + ".png")).string());
        }
    }
    client.sendSignal(SIGTERM);
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

} // namespace quarrytide
