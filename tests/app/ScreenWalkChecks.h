#pragma once
// Checks of the screen walk that read what a player sees: fluid in the gauges and capsule bars as
// the picture shows it, pixel by pixel against the fluid's texture; tab strips and buttons that
// stay where they were while the tabs are clicked, at one GUI scale; no HUD widget drawn where an
// open panel shows one; the end of a long text being typed, caret and glyphs, in the picture; and
// chat rows beside a panel that hold whole words.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>
#include <gtest/gtest.h>

#include "app/ScreenUser.h"
#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Bitmap.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/GraphicsContext.h"
#include "render/IGuiPainter.h"
#include "render/RecordingGuiPainter.h"
#include "screens/WidgetDisplay.h"
#include "support/Screenshots.h"
#include "support/TextLineBoxes.h"
#include "support/WidgetsUnder.h"
#include "ui/Button.h"
#include "ui/TabList.h"
#include "ui/TextField.h"
#include "ui/Widget.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

// The window at a size, laid out and drawn for it: one pass builds the swapchain, the next lays
// the screen out on it, a third draws what a layout change (a wrapped label's new height) asks.
inline void showAtWindowSize(GraphicsContext& context, ScreenUser& user, glm::ivec2 size)
{
    SDL_SetWindowSize(context.getWindow(), size.x, size.y);
    context.onResized();
    user.passes(3);
}

namespace walkchecks {

using Draw = RecordingGuiPainter::Draw;

inline float toLinear(float srgb)
{
    return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}
inline float toSrgb(float linear)
{
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

inline bool covers(const Draw& draw, glm::ivec2 pixel)
{
    const auto inside = [&](glm::ivec2 pos, glm::ivec2 size) {
        return pixel.x >= pos.x && pixel.y >= pos.y && pixel.x < pos.x + size.x && pixel.y < pos.y + size.y;
    };
    return inside(draw.pos, draw.size) && inside(draw.clipPos, draw.clipSize);
}

// What one draw puts on a pixel, in linear colour with its coverage; nothing for a text, whose
// glyphs' pixels the record does not hold, or a material without its picture.
inline std::optional<glm::vec4> paintOf(const Draw& draw, glm::ivec2 pixel)
{
    if (draw.kind == RecordingGuiPainter::Kind::Rect)
        return draw.colour;
    if (draw.kind != RecordingGuiPainter::Kind::Material || !draw.material || !draw.material->getPixels())
        return std::nullopt;
    const Material& material = *draw.material;
    const glm::ivec2 texels(material.width(), material.height());
    // One texel per GUI pixel or a stretch of whole texels; the sampler repeats the picture.
    glm::ivec2 texel = draw.sourcePos + (pixel - draw.pos) * draw.sourceSize / glm::max(draw.size, 1);
    texel = ((texel % texels) + texels) % texels;
    const uint8_t* const rgba = material.getPixels() + (size_t(texel.y) * size_t(texels.x) + size_t(texel.x)) * 4;
    const glm::vec3 colour(toLinear(rgba[0] / 255.0f), toLinear(rgba[1] / 255.0f), toLinear(rgba[2] / 255.0f));
    return glm::vec4(colour * glm::vec3(draw.colour), rgba[3] / 255.0f * draw.colour.a);
}

// The sRGB bytes the recorded draws compose on a GUI pixel, blended in linear colour from the
// last draw that covers it whole; nothing where that cannot be known.
inline std::optional<glm::ivec3> composedColour(const std::vector<Draw>& draws, glm::ivec2 pixel)
{
    size_t base = draws.size();
    for (size_t i = draws.size(); i-- > 0;) {
        if (!covers(draws[i], pixel))
            continue;
        const std::optional<glm::vec4> paint = paintOf(draws[i], pixel);
        if (!paint)
            return std::nullopt;
        if (paint->a >= 1.0f) {
            base = i;
            break;
        }
    }
    if (base == draws.size())
        return std::nullopt;
    glm::vec3 colour(*paintOf(draws[base], pixel));
    for (size_t i = base + 1; i < draws.size(); ++i)
        if (covers(draws[i], pixel)) {
            const glm::vec4 paint = *paintOf(draws[i], pixel);
            colour = glm::mix(colour, glm::vec3(paint), paint.a);
        }
    return glm::ivec3(glm::round(glm::vec3(toSrgb(colour.r), toSrgb(colour.g), toSrgb(colour.b)) * 255.0f));
}

inline std::string describe(glm::ivec3 colour)
{
    std::ostringstream out;
    out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
    return out.str();
}
} // namespace walkchecks

// Every fluid the recorded draws put on screen (a gauge's column, a capsule's bar) is in the
// picture: each pixel it covers shows its fluid's texel as the draws compose it, and differs from
// an empty gauge's grey. Answers the names of the fluids seen.
inline std::set<std::string> expectFluidsInPicture(
    const Bitmap& shot, const std::vector<RecordingGuiPainter::Draw>& draws, int scale)
{
    using namespace walkchecks;
    std::set<std::string> seen;
    const glm::ivec3 emptyGauge(glm::round(glm::vec3(toSrgb(Color::faded.r)) * 255.0f));
    for (const Draw& draw : draws) {
        const Fluid* fluid = nullptr;
        fluidRegistry.forEachFluid([&](Fluid* candidate) {
            if (draw.material == &candidate->material)
                fluid = candidate;
        });
        if (draw.kind != RecordingGuiPainter::Kind::Material || !fluid)
            continue;
        SCOPED_TRACE(fluid->name + " drawn at " + describe({ draw.pos, draw.size.x }));
        int checked = 0;
        int wrong = 0;
        for (int y = draw.pos.y; y < draw.pos.y + draw.size.y; ++y)
            for (int x = draw.pos.x; x < draw.pos.x + draw.size.x; ++x) {
                const std::optional<glm::ivec3> expected = composedColour(draws, { x, y });
                if (!expected || !covers(draw, { x, y }))
                    continue;
                const RGBABytes pixel = guiPixelOf(shot, { x, y }, scale);
                const glm::ivec3 shown(pixel.r, pixel.g, pixel.b);
                ++checked;
                const bool matches = glm::all(glm::lessThanEqual(glm::abs(shown - *expected), glm::ivec3(8)));
                if ((!matches || shown == emptyGauge) && ++wrong <= 3)
                    ADD_FAILURE() << "at GUI pixel (" << x << ", " << y << ") the picture shows " << describe(shown)
                                  << ", the fluid's texel gives " << describe(*expected);
            }
        EXPECT_GE(checked * 2, draw.size.x * draw.size.y) << "most of the fluid's pixels are known";
        if (wrong == 0 && checked > 0)
            seen.insert(fluid->name);
    }
    return seen;
}

// Where the screen's tab strips and the buttons outside its tab pages lie, in window pixels.
inline void collectFixedPlaces(Widget& widget, int scale, std::vector<std::string>& places)
{
    const glm::ivec2 pos = widget.getAbsPos() * scale;
    const glm::ivec2 size = widget.getCurrentSize() * scale;
    std::ostringstream place;
    place << " at (" << pos.x << ", " << pos.y << ") " << size.x << " x " << size.y;
    if (dynamic_cast<TabList*>(&widget)) {
        places.push_back("tab list" + place.str());
        return; // what a page holds changes with the page
    }
    if (auto* const button = dynamic_cast<Button*>(&widget))
        places.push_back("button '" + button->getLabel() + "'" + place.str());
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    for (Widget* const child : children)
        collectFixedPlaces(*child, scale, places);
}

// At each window size, every tab of the screen's first tab list is clicked in turn and then the
// first again: the strip and every button outside the pages keep their window position and the
// screen its GUI scale, and the tool tip is the clicked tab's title, the tab under the pointer.
inline void expectTabsStayPut(GraphicsContext& context, ScreenUser& user, const std::vector<glm::ivec2>& windowSizes)
{
    for (const glm::ivec2 windowSize : windowSizes) {
        SCOPED_TRACE(testing::Message() << "at " << windowSize.x << " x " << windowSize.y);
        showAtWindowSize(context, user, windowSize);
        auto* const screen = user.top<WidgetDisplay>();
        ASSERT_TRUE(screen && screen->getWidget());
        const std::vector<TabList*> lists = widgetsUnder<TabList>(screen->getWidget());
        ASSERT_FALSE(lists.empty());
        TabList& tabs = *lists[0];
        const int scale = screen->getScale();
        std::vector<std::string> before;
        collectFixedPlaces(*screen->getWidget(), scale, before);
        std::vector<size_t> order;
        for (size_t page = 1; page < tabs.getPages().size(); ++page)
            order.push_back(page);
        order.push_back(0);
        for (const size_t page : order) {
            const glm::ivec2 tab = tabs.getAbsPos() + glm::ivec2(TabList::tabPitch * static_cast<int>(page) + 8, 8);
            user.clickAt(tab);
            SCOPED_TRACE("after a click on '" + tabs.getPages()[page]->title + "'");
            EXPECT_EQ(&tabs.getCurrentPage(), tabs.getPages()[page]);
            EXPECT_EQ(screen->getScale(), scale) << "one GUI scale on every tab";
            std::vector<std::string> after;
            collectFixedPlaces(*screen->getWidget(), scale, after);
            EXPECT_EQ(after, before);
            RecordingGuiPainter painter(screen->getWindowSize(), screen->getScale());
            screen->drawPartial(painter);
            ASSERT_NE(painter.getToolTip(), nullptr) << "the tab under the pointer shows its title";
            EXPECT_EQ(painter.getToolTip()->getLines(), std::vector<std::string> { tabs.getPages()[page]->title });
        }
    }
}

// The open panel's overlays recorded again: nothing the HUD draws (what comes before the panel's
// darkening of the view, but the crosshair) lies over any widget the panel shows.
inline void expectHudBesidePanel(WorldDisplay& shown)
{
    RecordingGuiPainter painter(shown.getWindowSize(), shown.getScale());
    shown.drawOverlays(painter);
    std::vector<ShownRectangle> panel;
    appendShownLeaves(*shown.getWidget(), panel);
    ASSERT_FALSE(panel.empty());
    const std::vector<RecordingGuiPainter::Draw>& draws = painter.getDraws();
    const glm::ivec2 screen = shown.getScreenSize();
    const auto darkening = std::find_if(draws.begin(), draws.end(), [&](const RecordingGuiPainter::Draw& draw) {
        return draw.kind == RecordingGuiPainter::Kind::Rect && draw.pos == glm::ivec2(0, 0) && draw.size == screen
            && draw.colour == glm::vec4(0.0f, 0.0f, 0.0f, 0.5f);
    });
    ASSERT_NE(darkening, draws.end()) << "the view is darkened under the panel";
    for (auto draw = draws.begin(); draw != darkening; ++draw) {
        if (draw->colour.a == 0.0f || draw->material == &Material::crosshair)
            continue;
        const ShownRectangle drawn { glm::max(draw->pos, draw->clipPos),
            glm::min(draw->pos + draw->size, draw->clipPos + draw->clipSize) - glm::max(draw->pos, draw->clipPos) };
        if (drawn.size.x <= 0 || drawn.size.y <= 0)
            continue;
        for (const ShownRectangle& part : panel)
            if (drawn.overlaps(part)) {
                ADD_FAILURE() << "the HUD draws at (" << drawn.pos.x << ", " << drawn.pos.y << ") " << drawn.size.x
                              << " x " << drawn.size.y << " over the panel's widget at (" << part.pos.x << ", "
                              << part.pos.y << ") " << part.size.x << " x " << part.size.y;
                break;
            }
    }
}

// The picture shows what a player typing at the end of a text field's long text needs: the last
// characters typed where the field's view puts them, every pixel of their glyphs in the text's
// white and every other pixel of their box in the field's black, inside the border; and right
// after them the caret, a column of its colour.
inline void expectTypingInView(const Bitmap& shot, const TextField& field, int scale, size_t lastCharacters)
{
    using namespace walkchecks;
    const std::string& text = field.getText();
    ASSERT_GT(text.size(), lastCharacters);
    const glm::ivec2 pos = field.getAbsPos();
    const glm::ivec2 size = field.getCurrentSize();
    const glm::ivec2 origin = pos + field.getTextPosition();
    const std::string head = text.substr(0, text.size() - lastCharacters);
    const std::string tail = text.substr(head.size());
    const glm::ivec2 tailAt = origin + glm::ivec2(IGuiPainter::measureText(Font::generic, head, false).x + 1, 0);
    const int tailWidth = IGuiPainter::measureText(Font::generic, tail, false).x;
    SCOPED_TRACE("the last characters typed, '" + tail + "', at GUI pixel (" + std::to_string(tailAt.x) + ", "
        + std::to_string(tailAt.y) + ") in the field at (" + std::to_string(pos.x) + ", " + std::to_string(pos.y) + ") "
        + std::to_string(size.x) + " wide");
    ASSERT_GE(tailAt.x, pos.x + 1) << "inside the field's border";
    ASSERT_LE(tailAt.x + tailWidth, pos.x + size.x - 1);
    const std::vector<glm::ivec2> glyphs = glyphPixels(tail, tailAt);
    ASSERT_FALSE(glyphs.empty());
    const std::set<std::pair<int, int>> lit = [&] {
        std::set<std::pair<int, int>> pixels;
        for (const glm::ivec2 pixel : glyphs)
            pixels.insert({ pixel.x, pixel.y });
        return pixels;
    }();
    int wrong = 0;
    for (int y = tailAt.y; y < tailAt.y + Font::generic.glyphHeight; ++y)
        for (int x = tailAt.x; x < tailAt.x + tailWidth; ++x) {
            const RGBABytes pixel = guiPixelOf(shot, { x, y }, scale);
            const bool glyph = lit.contains({ x, y });
            const bool white = pixel.r > 200 && pixel.g > 200 && pixel.b > 200;
            const bool black = pixel.r < 40 && pixel.g < 40 && pixel.b < 40;
            if ((glyph ? !white : !black) && ++wrong <= 3)
                ADD_FAILURE() << "at GUI pixel (" << x << ", " << y << ") the picture shows "
                              << describe({ pixel.r, pixel.g, pixel.b }) << " where "
                              << (glyph ? "a glyph is lit" : "the field is empty");
        }
    EXPECT_EQ(wrong, 0);
    const int caretX = origin.x + IGuiPainter::measureText(Font::generic, text, false).x;
    ASSERT_LE(caretX, pos.x + size.x - 2) << "the caret inside the field";
    const int caretColour = static_cast<int>(std::round(toSrgb(Color::textInput.r) * 255.0f));
    for (int y = pos.y + 3; y < pos.y + size.y - 3; ++y) {
        const RGBABytes pixel = guiPixelOf(shot, { caretX, y }, scale);
        EXPECT_LE(std::abs(pixel.g - caretColour), 8) << "the caret at GUI pixel (" << caretX << ", " << y << ") shows "
                                                      << describe({ pixel.r, pixel.g, pixel.b });
    }
}

// Every row the chat drew of the given line (as recorded) holds whole words of it, and at least
// one row was drawn.
inline void expectChatInWholeWords(const std::vector<RecordingGuiPainter::Draw>& draws, const std::string& line)
{
    std::set<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;)
        words.insert(word);
    int rows = 0;
    for (const RecordingGuiPainter::Draw& draw : draws) {
        if (draw.kind != RecordingGuiPainter::Kind::Text || draw.text.empty()
            || line.find(draw.text) == std::string::npos)
            continue;
        ++rows;
        std::istringstream row(draw.text);
        for (std::string word; row >> word;)
            EXPECT_TRUE(words.contains(word)) << "the row '" << draw.text << "' breaks a word into '" << word << "'";
    }
    EXPECT_GT(rows, 0) << "the chat shows beside the panel";
}

} // namespace quarrytide
