/*
 * Supplies the font, platform set-up, SDL events and draw queries that widget tests are built on.
 * The fixture's set-up fills the global font and installs its own platform member; its tear-down
 * clears the static state of Widget, which would otherwise carry pointers from one test into the
 * next. The event makers fill in just the fields they are given and leave the rest zero.
 */
#include "support/UiFixtures.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "render/IGuiPainter.h"
#include "ui/PopupContainer.h"

namespace quarrytide {

const Material& testIcon()
{
    static Material icon;
    icon.setSize(8, 8);
    return icon;
}

void installTestFont()
{
    Font& font = Font::generic;
    font.glyphHeight = 7;
    font.glyphs.clear();
    // Cells are 6 pixels apart and repeat every 16 codes: 'A' (0x41) and 'Q' (0x51) both get x =
    // 6. Layout needs just the widths, so shared cells do no harm without a sheet.
    for (uint64_t codePoint = 0x20; codePoint < 0x7F; ++codePoint)
        font.glyphs[codePoint] = Font::Glyph { static_cast<int32_t>(codePoint % 16) * 6, 0, 5 };
    font.glyphs[0xFFFD] = Font::Glyph { 0, 8, 5 };
    font.glyphs[0x25CF] = Font::Glyph { 6, 8, 5 };
}

void ProbeWidget::draw(IGuiPainter& painter) { painter.drawRect(0, 0, size.x, size.y, colour); }

std::vector<std::string> ProbeWidget::callsOf(const std::string& prefix) const
{
    std::vector<std::string> found;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // an empty prefix returns all calls, in the order received.
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

void WidgetTestBase::SetUp()
{
    installTestFont();
    IWidgetPlatform::install(&platform);
}

void SdlVideoWidgetTest::SetUpTestSuite()
{
    // SDL chooses its driver during initialisation, so the hint must come first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
}

void SdlVideoWidgetTest::TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

void resetWidgetState()
{
    // The popup is closed and the clean-up run while the host and platform are still set, in case
    // widget code called by them needs either.
    Widget::closePopup();
    Widget::doPostUpdateCleanup();
    Widget::focused = nullptr;
    Widget::dragged = nullptr;
    Widget::popupHost = nullptr;
    Widget::isRequestingMousePosUpdate = false;
    Widget::modifiers = 0;
    // The installed platform is a member of the fixture, so the pointer must not outlive the test.
    IWidgetPlatform::install(nullptr);
}

void WidgetTestBase::TearDown() { resetWidgetState(); }

SDL_Event mouseMotion(int windowX, int windowY)
{
    SDL_Event event;
    // SDL_Event is a union; clearing all of it gives the fields not set below a defined value of
    // zero.
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_MOUSEMOTION;
    event.motion.x = windowX;
    event.motion.y = windowY;
    return event;
}

SDL_Event mouseButton(uint32_t type, uint8_t button)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.button.button = button;
    return event;
}

SDL_Event keyEvent(uint32_t type, SDL_Keycode key, uint16_t modifiers)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event wheel(int steps)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = steps;
    return event;
}

std::vector<RecordingGuiPainter::Draw> drawsAt(
    const RecordingGuiPainter& painter, glm::ivec2 pixel, RecordingGuiPainter::Kind kind)
{
    std::vector<RecordingGuiPainter::Draw> found;
    // The right and bottom edges are exclusive: a draw at x = 2 that is 6 wide covers pixels 2 to
    // 7. Matches keep their drawing order.
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.kind == kind && pixel.x >= draw.pos.x && pixel.y >= draw.pos.y && pixel.x < draw.pos.x + draw.size.x
            && pixel.y < draw.pos.y + draw.size.y)
            found.push_back(draw);
    return found;
}

} // namespace quarrytide
