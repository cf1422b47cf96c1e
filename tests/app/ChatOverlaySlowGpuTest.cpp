// The chat as a player reads it, in the client's own session and main loop over the generated
// assets with the validation layer on: a single-player world on bands of grass, sand and water, a
// chat of 20 lines with one of 200 characters, in windows of 1280 x 720 and 1024 x 600. With the
// chat field open, beside the open inventory, and after the inventory closed on lines that came
// while it was open, the screenshot is read where the chat drew its rows: the glyphs of each line
// checked stand out from their backing, the long line is whole across its rows inside the window,
// and no row lies over the hotbar, the field or a widget of the panel. Each picture is written to
// the folder QUARRYTIDE_KEEP_SCREENSHOTS names, when it is set.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/InProcessClient.h"
#include "app/ScreenUser.h"
#include "blocks/FluidBlock.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/IGuiPainter.h"
#include "render/RecordingGuiPainter.h"
#include "support/HangGuard.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/TextLineBoxes.h"
#include "ui/Containers.h"
#include "ui/TextField.h"
#include "ui/WidgetPlatform.h"
#include "view/ChatOverlay.h"
#include "view/OverlayLayout.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

const glm::ivec2 chatWindowSizes[] = { { 1280, 720 }, { 1024, 600 } };
// The contrast a person with normal sight needs for small text (as the common accessibility
// guidelines set it): the lighter colour's relative luminance + 0.05 over the darker one's.
constexpr double readableContrast = 4.5;

// SDL's platform with a clock the test may stop and move on at moments of its choosing, so what
// the chat shows at a given age does not depend on how fast the host draws. The clock never runs
// back: once let go, it goes on from where it was held.
class HeldClockPlatform : public IWidgetPlatform {
public:
    explicit HeldClockPlatform(IWidgetPlatform& real)
        : real(real)
    {
    }
    glm::ivec2 getMouseWindowPosition() override { return real.getMouseWindowPosition(); }
    bool isKeyDown(int scancode) override { return real.isKeyDown(scancode); }
    void setTextInput(bool active) override { real.setTextInput(active); }
    void playSound(Sound& sound) override { real.playSound(sound); }
    uint32_t getTicks() override { return heldAt ? *heldAt : real.getTicks() + ahead; }

    // Stops the clock the given time after its present reading.
    void holdAfter(uint32_t milliseconds) { heldAt = getTicks() + milliseconds; }
    void letGo()
    {
        if (heldAt)
            ahead = *heldAt - real.getTicks();
        heldAt.reset();
    }

private:
    IWidgetPlatform& real;
    std::optional<uint32_t> heldAt;
    uint32_t ahead = 0;
};

std::string describe(const GuiBox& box)
{
    std::ostringstream out;
    out << "(" << box.pos.x << ", " << box.pos.y << ") " << box.size.x << " x " << box.size.y;
    return out.str();
}

double channelToLinear(uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(RGBABytes colour)
{
    return 0.2126 * channelToLinear(colour.r) + 0.7152 * channelToLinear(colour.g) + 0.0722 * channelToLinear(colour.b);
}

double contrast(double lighter, double darker) { return (lighter + 0.05) / (darker + 0.05); }

// A row of the chat as the 2D pass drew it: its text and the backing under it.
struct ChatRow {
    std::string text;
    glm::ivec2 pos { 0 };
    GuiBox backing;
};

// The rows of the given chat lines that the pass drew, top to bottom: each a part of a line, drawn
// right after the dark rectangle under it.
std::vector<ChatRow> chatRowsDrawn(
    const std::vector<RecordingGuiPainter::Draw>& draws, const std::vector<std::string>& lines)
{
    std::vector<ChatRow> rows;
    for (size_t index = 0; index < draws.size(); ++index) {
        const RecordingGuiPainter::Draw& draw = draws[index];
        if (draw.kind != RecordingGuiPainter::Kind::Text || draw.text.empty())
            continue;
        const bool partOfLine = std::any_of(lines.begin(), lines.end(),
            [&](const std::string& line) { return line.find(draw.text) != std::string::npos; });
        if (!partOfLine)
            continue;
        ChatRow row { draw.text, draw.pos, {} };
        if (index > 0) {
            const RecordingGuiPainter::Draw& rect = draws[index - 1];
            const GuiBox box { rect.pos, rect.size };
            if (rect.kind == RecordingGuiPainter::Kind::Rect && glm::vec3(rect.colour) == glm::vec3(0.0f)
                && box.overlaps({ draw.pos, { 1, 1 } }))
                row.backing = box;
        }
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ChatRow& a, const ChatRow& b) { return a.pos.y < b.pos.y; });
    return rows;
}

// The widgets without children that a tree shows and paints (spacers left out), in GUI pixels.
void collectPaintedLeaves(Widget& widget, std::vector<GuiBox>& leaves)
{
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    const GuiBox box { widget.getAbsPos(), widget.getCurrentSize() };
    if (children.empty() && !box.isEmpty()) {
        const auto* const panel = dynamic_cast<const Panel*>(&widget);
        if (!panel || panel->isFilled())
            leaves.push_back(box);
    }
    for (Widget* const child : children)
        collectPaintedLeaves(*child, leaves);
}

class ChatWalk {
public:
    ChatWalk(
        GraphicsContext& context, FrameLoop& frames, ScreenUser& user, WorldDisplay& shown, std::filesystem::path shots)
        : context(context)
        , frames(frames)
        , user(user)
        , shown(shown)
        , shots(std::move(shots))
    {
    }

    void resize(glm::ivec2 size)
    {
        SDL_SetWindowSize(context.getWindow(), size.x, size.y);
        context.onResized();
        // One pass builds the swapchain at the new size, the next lays the screen out on it, a
        // third draws what the layout asked for.
        user.passes(3);
        window = size;
    }

    // Takes the screenshot, keeps it under the name, and reads the chat rows the same frame drew.
    void shoot(const std::string& name)
    {
        // Two passes, so that a panel installed by the last one has its places.
        user.passes(2);
        picture = drawAndShoot(frames);
        ASSERT_TRUE(picture) << name;
        ASSERT_EQ(glm::ivec2(picture->getSize()), window);
        const std::string file = std::to_string(window.x) + "x" + std::to_string(window.y) + "-" + name + ".png";
        EXPECT_NE(picture->writeToPNG((shots / file).string()), 0);
        RecordingGuiPainter painter(shown.getWindowSize(), shown.getScale());
        shown.drawOverlays(painter);
        draws = painter.getDraws();
        scale = shown.getScale();
    }

    std::vector<ChatRow> rowsOf(const std::vector<std::string>& lines) const { return chatRowsDrawn(draws, lines); }

    // Every glyph texel of the row shows on screen in a colour that stands out from its backing.
    void expectReadable(const ChatRow& row) const
    {
        SCOPED_TRACE("the row '" + row.text + "' on its backing at " + describe(row.backing));
        ASSERT_FALSE(row.backing.isEmpty()) << "a backing under the row";
        // The backing's own pixels: the columns of its padding beside the text.
        double backing = 0.0;
        for (int y = row.backing.pos.y + 1; y < row.backing.bottom(); ++y)
            for (const int x : { row.backing.pos.x + 1, row.backing.right() - 1 })
                backing = std::max(backing, luminance(guiPixelOf(*picture, { x, y }, scale)));
        const std::vector<glm::ivec2> glyphs = glyphPixels(row.text, row.pos);
        ASSERT_FALSE(glyphs.empty());
        int faint = 0;
        for (const glm::ivec2 pixel : glyphs) {
            const GuiBox inWindow { { 0, 0 }, window / scale };
            ASSERT_TRUE(inWindow.overlaps({ pixel, { 1, 1 } }))
                << "a glyph pixel at " << pixel.x << ", " << pixel.y << " lies outside the window";
            if (contrast(luminance(guiPixelOf(*picture, pixel, scale)), backing) < readableContrast)
                ++faint;
        }
        EXPECT_EQ(faint, 0) << "of " << glyphs.size() << " glyph pixels, against a backing of luminance " << backing;
    }

    // No chat row lies over the hotbar, over what else is given, or outside the window.
    void expectClear(const std::vector<ChatRow>& rows, std::vector<GuiBox> others) const
    {
        collectPaintedLeaves(*shown.getHudWidgets().front(), others);
        const GuiBox screen { { 0, 0 }, window / scale };
        for (const ChatRow& row : rows) {
            EXPECT_EQ(unite(screen, row.backing), screen) << "the row '" << row.text << "' leaves the window";
            for (const GuiBox& other : others)
                EXPECT_FALSE(row.backing.overlaps(other))
                    << "the row '" << row.text << "' at " << describe(row.backing) << " over " << describe(other);
        }
    }

    glm::ivec2 window { 0 };
    // What the 2D pass of the last picture drew.
    std::vector<RecordingGuiPainter::Draw> draws;

private:
    GraphicsContext& context;
    FrameLoop& frames;
    ScreenUser& user;
    WorldDisplay& shown;
    std::filesystem::path shots;
    std::optional<Bitmap> picture;
    int scale = 4;
};

// 200 characters of words.
std::string longLine()
{
    std::string text = "A long line:";
    for (int word = 0; text.size() < 200; ++word)
        text += " word" + std::to_string(word);
    text.resize(200);
    if (text.back() == ' ')
        text.back() = 'x';
    return text;
}
} // namespace

TEST(ChatOverlay, ChatIsReadableWhileTypingBesideTheInventoryAndAfterItCloses)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=50\n");
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    const std::filesystem::path shots = work / "screenshots";
    std::filesystem::create_directories(shots);

    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [&](InProcessClient& client) {
        // On the grass at the origin, looking north and a little down.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.35f));
        SmallClientWindow small;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(small));
        GraphicsContext& context = *small.context;
        ArtLoader artLoader(context);
        ClientMainLoop loop(*small.frames);
        const std::shared_ptr<WorldDisplay> shown = loadIntoWorld(loop, client, context, artLoader);
        ASSERT_TRUE(shown);
        HeldClockPlatform clock(IWidgetPlatform::current());
        IWidgetPlatform::install(&clock);
        struct Uninstall {
            ~Uninstall() { IWidgetPlatform::install(nullptr); }
        } uninstall;
        ScreenUser user(loop);
        auto* const world = dynamic_cast<LocalWorld*>(shown->getWorld().get());
        ASSERT_TRUE(world);
        const std::shared_ptr<Player> player = shown->getPlayer();
        ASSERT_TRUE(user.passUntil(
            [&] {
                return player->areChunksLoaded() && world->getBlockAt({ 0, 20, -1 });
            },
            4min));

        // Bands of sand and water across the grass ahead, so the rows lie over all three.
        for (int y = 2; y < 40; ++y)
            for (int x = -24; x <= 24; ++x) {
                const int band = (y / 2) % 3;
                if (band > 0)
                    world->setBlockAt({ x, y, -1 }, band == 1 ? "main:sand" : "main:waterBlock",
                        band == 1 ? 0 : FluidBlock::fullMeta, true);
            }

        ChatWalk walk(context, *small.frames, user, *shown, shots);
        const glm::vec3 white { 1.0f };
        const std::string twoHundred = longLine();
        ASSERT_EQ(twoHundred.size(), 200u);
        for (const glm::ivec2 size : chatWindowSizes) {
            SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
            walk.resize(size);

            // A chat of 20 lines, the 200-character one just before the newest.
            std::vector<std::string> lines;
            for (int line = 1; line <= 18; ++line)
                lines.push_back("Chat line " + std::to_string(line) + " of the conversation so far");
            lines.push_back(twoHundred);
            lines.push_back("The newest line, 20 of 20");
            player->chatLines.clear();
            for (const std::string& line : lines)
                player->writeChat(line, white);

            // T opens the chat: the newest lines at full opacity above the field, the long one whole.
            user.press(SDLK_t);
            ASSERT_TRUE(user.passUntil([&] { return shown->isChatOpen(); }, hangGuard));
            ASSERT_NO_FATAL_FAILURE(walk.shoot("chat-open"));
            {
                const std::vector<ChatRow> rows = walk.rowsOf(lines);
                ASSERT_FALSE(rows.empty()) << "the chat shows while typing";
                EXPECT_EQ(rows.back().text, lines.back());
                walk.expectReadable(rows.back());
                std::string joined;
                for (const ChatRow& row : walk.rowsOf({ twoHundred })) {
                    walk.expectReadable(row);
                    joined += (joined.empty() ? "" : " ") + row.text;
                }
                EXPECT_EQ(joined, twoHundred) << "the long line, whole across its rows";
                auto* const chat = dynamic_cast<ChatOverlay*>(shown->getWidget());
                ASSERT_TRUE(chat);
                const GuiBox field { chat->getField().getAbsPos(), chat->getField().getCurrentSize() };
                walk.expectClear(rows, { field });
                std::vector<GuiBox> hotbar;
                collectPaintedLeaves(*shown->getHudWidgets().front(), hotbar);
                for (const GuiBox& cell : hotbar)
                    EXPECT_FALSE(field.overlaps(cell)) << "the field over the hotbar's cell at " << describe(cell);
            }
            user.press(SDLK_ESCAPE);
            ASSERT_TRUE(user.passUntil([&] { return !shown->isWidgetSet(); }, hangGuard));

            // Beside the open inventory the newest lines show where the panel leaves room.
            player->onOpenInventory();
            ASSERT_TRUE(user.passUntil([&] { return shown->isWidgetSet(); }, hangGuard));
            ASSERT_NO_FATAL_FAILURE(walk.shoot("inventory"));
            std::vector<GuiBox> panel;
            collectPaintedLeaves(*shown->getWidget(), panel);
            ASSERT_FALSE(panel.empty());
            {
                const std::vector<ChatRow> rows = walk.rowsOf(lines);
                ASSERT_FALSE(rows.empty()) << "the chat shows beside the inventory";
                EXPECT_EQ(rows.back().text, lines.back().substr(lines.back().size() - rows.back().text.size()));
                walk.expectReadable(rows.back());
                walk.expectClear(rows, panel);
            }

            // Lines that come while the inventory stays open a long while are there when it closes.
            const std::vector<std::string> arrived { "Arrived while the inventory was open, 1 of 2",
                "Arrived while the inventory was open, 2 of 2" };
            for (const std::string& line : arrived)
                player->writeChat(line, white);
            user.passes(2);
            clock.holdAfter(10000);
            user.press(SDLK_ESCAPE);
            ASSERT_TRUE(user.passUntil([&] { return !shown->isWidgetSet(); }, hangGuard));
            ASSERT_NO_FATAL_FAILURE(walk.shoot("after-inventory"));
            {
                const std::vector<ChatRow> rows = walk.rowsOf(arrived);
                ASSERT_EQ(rows.size(), 2u) << "both lines show after the close";
                for (const ChatRow& row : rows)
                    walk.expectReadable(row);
                walk.expectClear(walk.rowsOf(lines), {});
                walk.expectClear(rows, {});
            }

            // With the debug texts shown, they and the chat keep clear of each other.
            shown->debugOverlayShown = true;
            ASSERT_NO_FATAL_FAILURE(walk.shoot("debug-texts"));
            {
                std::vector<std::vector<GuiBox>> debugTexts;
                for (const RecordingGuiPainter::Draw& draw : walk.draws)
                    if (draw.kind == RecordingGuiPainter::Kind::Text
                        && (draw.text.rfind("Player position", 0) == 0
                            || draw.text.find("Meta: 0x") != std::string::npos))
                        debugTexts.push_back(textLineBoxes(draw.text, draw.pos));
                ASSERT_EQ(debugTexts.size(), 2u) << "the left text and the looked-at block's";
                for (const GuiBox& left : debugTexts[0])
                    for (const GuiBox& right : debugTexts[1])
                        EXPECT_FALSE(left.overlaps(right)) << describe(left) << " and " << describe(right);
                std::vector<GuiBox> allLines = debugTexts[0];
                allLines.insert(allLines.end(), debugTexts[1].begin(), debugTexts[1].end());
                walk.expectClear(walk.rowsOf(arrived), allLines);
            }
            shown->debugOverlayShown = false;
            clock.letGo();
        }

        user.press(SDLK_ESCAPE);
        user.click("Save and quit");
        user.passUntil([&] { return user.top<WorldDisplay>() == nullptr; }, hangGuard);
        while (!Display::navStack.empty())
            Display::navStack.pop();
    });

    if (const char* const keep = std::getenv("QUARRYTIDE_KEEP_SCREENSHOTS")) {
        std::filesystem::create_directories(keep);
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            std::filesystem::copy_file(entry.path(), std::filesystem::path(keep) / entry.path().filename(),
                std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace quarrytide
