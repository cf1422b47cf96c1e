// GUI drawing read back through a screenshot, on Mesa's software driver with the validation layer
// on: rectangles in two tints, a clipped child whose clip ends with its scope, a tiled material, a
// material made inside the GUI pass in the same frame, text, and item bars through the item painter.
#include <SDL2/SDL.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "items/ItemBars.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiItemPainter.h"
#include "render/GuiPainter.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/ScriptedDisplay.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
constexpr RGBABytes guiBlack { 0, 0, 0, 255 };
constexpr RGBABytes guiRed { 255, 0, 0, 255 };
constexpr RGBABytes guiBlue { 0, 0, 255, 255 };
constexpr RGBABytes guiGreen { 0, 255, 0, 255 };
constexpr RGBABytes guiCyan { 0, 255, 255, 255 };
constexpr RGBABytes guiMagenta { 255, 0, 255, 255 };
constexpr RGBABytes guiYellow { 255, 255, 0, 255 };

// 16 x 16: the left half guiGreen and the right half guiCyan in the top half, guiMagenta below.
std::vector<uint8_t> tilePixels()
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const RGBABytes colour = y >= 8 ? guiMagenta : x < 8 ? guiGreen : guiCyan;
            pixels.insert(pixels.end(), { colour.r, colour.g, colour.b, colour.a });
        }
    return pixels;
}

// Draws frames with the script, takes a screenshot and returns it.
Bitmap drawAndShoot(FrameLoop& frames, ScriptedDisplay& display, std::function<void(FrameLoop&)> script)
{
    display.script = std::move(script);
    if (std::optional<Bitmap> shot = drawAndShoot(frames))
        return *shot;
    ADD_FAILURE() << "no screenshot";
    return Bitmap({ 1, 1 }, nullptr);
}

// The colour at the centre of a virtual pixel.
RGBABytes at(const Bitmap& shot, int virtualX, int virtualY)
{
    return shot.getColor({ static_cast<uint32_t>(virtualX * 4 + 2), static_cast<uint32_t>(virtualY * 4 + 2) });
}
} // namespace

TEST(GuiDrawing, RectanglesClippingTilingAndMaterialsMadeInThePass)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const TestAssets assets;
        // Outlives the context, which waits for the GPU before it goes.
        Font font;
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        FrameLoop frames(*context);
        Display::navPush<ScriptedDisplay>();
        auto& display = static_cast<ScriptedDisplay&>(*Display::getCurrent());
        const std::vector<uint8_t> tile = tilePixels();
        std::atomic<uint32_t> progress { 0 };
        {
            CaptureStdout quiet;
            font.load(*context, "generic", progress);
        }
        glm::vec4 textEndColour { 0.0f };
        const Bitmap shot = drawAndShoot(frames, display, [&](FrameLoop& given) {
            given.clearGui({ 0, 0, 0, 1 });
            GuiPainter& painter = given.beginGui();
            painter.drawRect(0, 0, 10, 10, { 1, 0, 0, 1 });
            painter.drawRect(10, 0, 10, 10, { 0, 0, 1, 1 });
            {
                // A child at (30, 0) sized 10 x 10 whose rectangle reaches past it on every side.
                const GuiPainter::Saved child = painter.save();
                painter.clip({ 30, 0 }, { 10, 10 });
                painter.drawRect(-5, -5, 30, 30, { 1, 1, 0, 1 });
            }
            // The child's clip and origin ended with its scope.
            painter.drawRect(45, 0, 2, 2, GuiPainter::opaqueWhite);
            const std::shared_ptr<Material> material = given.createMaterialFromPixels({ 16, 16 }, tile.data());
            painter.drawMaterial(*material, 0, 20, 40, 8);
            // Glyphs 5 x 7 with a gap of 1: "A" white, then "B" green after the escape; a masked
            // line of two 3-wide circles below, drawn in the colour the first text ended in.
            textEndColour = painter.drawText(font, 0, 40, "A\a00ff00B\nAB", false, GuiPainter::opaqueWhite);
            painter.drawText(font, 0, 60, "AB", true, textEndColour);
            // An 8 x 8 white icon cell with a wear bar of 3 pixels along its bottom row.
            painter.drawRect(50, 0, 8, 8, GuiPainter::opaqueWhite);
            GuiItemPainter items(painter, font);
            drawWearBar(items, 50, 0, { 0, 1, 0, 1 }, 3);
            given.endGui();
        });
        EXPECT_EQ(at(shot, 0, 0), guiRed);
        EXPECT_EQ(at(shot, 9, 9), guiRed);
        EXPECT_EQ(at(shot, 10, 0), guiBlue);
        EXPECT_EQ(at(shot, 19, 9), guiBlue);
        EXPECT_EQ(at(shot, 20, 0), guiBlack);
        EXPECT_EQ(at(shot, 29, 5), guiBlack) << "the child drew left of its clip";
        EXPECT_EQ(at(shot, 30, 0), guiYellow);
        EXPECT_EQ(at(shot, 39, 9), guiYellow);
        EXPECT_EQ(at(shot, 40, 5), guiBlack) << "the child drew right of its clip";
        EXPECT_EQ(at(shot, 35, 10), guiBlack) << "the child drew below its clip";
        EXPECT_EQ(at(shot, 45, 0), (RGBABytes { 255, 255, 255, 255 })) << "the child's clip outlived its scope";
        EXPECT_EQ(at(shot, 50, 7), guiGreen);
        EXPECT_EQ(at(shot, 52, 7), guiGreen);
        EXPECT_EQ(at(shot, 53, 7), guiBlack);
        EXPECT_EQ(at(shot, 57, 7), guiBlack);
        EXPECT_EQ(at(shot, 50, 6), (RGBABytes { 255, 255, 255, 255 }));
        // 40 x 8 of a 16 x 16 material: two and a half repeats of its top half.
        const std::pair<int, RGBABytes> row[] = { { 0, guiGreen }, { 7, guiGreen }, { 8, guiCyan }, { 15, guiCyan },
            { 16, guiGreen }, { 31, guiCyan }, { 32, guiGreen }, { 39, guiGreen }, { 40, guiBlack } };
        for (const auto& [x, colour] : row) {
            SCOPED_TRACE(x);
            EXPECT_EQ(at(shot, x, 20), colour);
            EXPECT_EQ(at(shot, x, 27), colour);
        }
        EXPECT_EQ(at(shot, 0, 28), guiBlack);
        EXPECT_EQ(progress.load(), 1u);
        EXPECT_EQ(textEndColour, glm::vec4(0, 1, 0, 1));
        const std::pair<glm::ivec2, RGBABytes> text[]
            = { { { 0, 40 }, { 255, 255, 255, 255 } }, { { 4, 46 }, { 255, 255, 255, 255 } }, { { 5, 40 }, guiBlack },
                  { { 6, 40 }, guiGreen }, { { 10, 46 }, guiGreen }, { { 11, 40 }, guiBlack }, { { 0, 47 }, guiBlack },
                  { { 0, 48 }, guiGreen }, { { 10, 54 }, guiGreen }, { { 0, 60 }, guiGreen }, { { 2, 66 }, guiGreen },
                  { { 3, 60 }, guiBlack }, { { 4, 60 }, guiGreen }, { { 7, 60 }, guiBlack } };
        for (const auto& [position, colour] : text) {
            SCOPED_TRACE(testing::Message() << position.x << ", " << position.y);
            EXPECT_EQ(at(shot, position.x, position.y), colour);
        }
        Display::navStack.pop();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(GuiViewport, ClippingInsideTheBaseViewport)
{
    // A 200 x 100 virtual window (800 x 400 window pixels).
    GuiPainter::VirtualViewport base { { 0, 0 }, { 200, 100 }, { 0, 0 }, { 200, 100 } };
    GuiPainter::VirtualViewport child = base;
    child.clip({ 10, 10 }, { 50, 50 });
    EXPECT_EQ(child.pos, glm::ivec2(10, 10));
    EXPECT_EQ(child.size, glm::ivec2(50, 50));
    EXPECT_EQ(child.applied(), (AppliedViewport { 40, 40, 200, 200, 40, 40, 200, 200 }));

    // Wholly above the clip: a zero-sized scissor.
    GuiPainter::VirtualViewport above = child;
    above.clip({ 0, -5 }, { 10, 4 });
    EXPECT_EQ(above.clipSize.y, 0);
    EXPECT_EQ(above.applied().scissorHeight, 0u);

    const AppliedViewport nothing {};
    const GuiPainter::VirtualViewport empty[] = {
        { { 0, 0 }, { 0, 10 }, { 0, 0 }, { 0, 10 } },
        { { 0, 0 }, { 10, 0 }, { 0, 0 }, { 10, 0 } },
        { { -20, 0 }, { 10, 10 }, { -20, 0 }, { 10, 10 } },
        { { 0, -20 }, { 10, 10 }, { 0, -20 }, { 10, 10 } },
    };
    for (const auto& viewport : empty)
        EXPECT_EQ(viewport.applied(), nothing);

    // Partly left of the window: the scissor starts at the window's edge.
    const GuiPainter::VirtualViewport partly { { -5, 0 }, { 10, 10 }, { -5, 0 }, { 10, 10 } };
    EXPECT_EQ(partly.applied(), (AppliedViewport { -20, 0, 40, 40, 0, 0, 20, 40 }));
}

} // namespace quarrytide
