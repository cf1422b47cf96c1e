// The text field and the chat field: editing by code points, selections by keys and mouse, the
// clipboard through SDL's dummy video driver, and the chat history.
#include <SDL2/SDL.h>

#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "foundation/Clipboard.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
class TextFieldTest : public SdlVideoWidgetTest {
protected:
    // Presses the key with the modifiers' scan codes held, as its event carries them.
    void press(TextField& field, int key, std::vector<int> held = {})
    {
        Widget::modifiers = 0;
        for (int scancode : held)
            Widget::modifiers |= scancode == SDL_SCANCODE_LSHIFT ? KMOD_LSHIFT
                : scancode == SDL_SCANCODE_RSHIFT                ? KMOD_RSHIFT
                : scancode == SDL_SCANCODE_LCTRL                 ? KMOD_LCTRL
                                                                 : KMOD_RCTRL;
        field.onKeyDown(key);
        Widget::modifiers = 0;
    }
    static std::pair<uint64_t, uint64_t> selection(const TextField& field)
    {
        return { field.getSelectionStart(), field.getSelectionEnd() };
    }
};
const std::string eAcute = "\xC3\xA9";
} // namespace

TEST_F(TextFieldTest, TypingAndDeletingGoByCodePoints)
{
    std::string text = "abc";
    TextField field(text);
    EXPECT_EQ(selection(field), std::make_pair(uint64_t { 3 }, uint64_t { 3 }));
    EXPECT_TRUE(field.isTextInput());
    field.onTextInput("d");
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(field.getSelectionStart(), 4u);

    std::string accented = "a" + eAcute;
    TextField second(accented);
    press(second, SDLK_LEFT);
    EXPECT_EQ(second.getSelectionStart(), 1u);
    press(second, SDLK_RIGHT);
    press(second, SDLK_BACKSPACE);
    EXPECT_EQ(accented, "a");
    EXPECT_EQ(second.getSelectionStart(), 1u);
    press(second, SDLK_LEFT);
    press(second, SDLK_BACKSPACE); // at the start: nothing
    EXPECT_EQ(accented, "a");

    // A lone continuation byte is measured as U+FFFD, 5 wide like the others: "x", U+FFFD and
    // "y" start at x 2, 8 and 14.
    std::string broken = "x\x80y";
    TextField third(broken);
    EXPECT_EQ(third.getPosByX(11), 2u);
    EXPECT_EQ(third.getPosByX(17), 3u);

    std::string empty;
    TextField fourth(empty);
    press(fourth, SDLK_BACKSPACE);
    EXPECT_EQ(empty, "");

    // The owner replaces the string: offsets past its end count as its end.
    text = "x";
    field.onTextInput("y");
    EXPECT_EQ(text, "xy");
}

TEST_F(TextFieldTest, ShiftArrowsSelectAndPlainArrowsCollapse)
{
    std::string text = "abc";
    TextField field(text);
    press(field, SDLK_LEFT, { SDL_SCANCODE_LSHIFT });
    press(field, SDLK_LEFT, { SDL_SCANCODE_RSHIFT });
    EXPECT_EQ(field.getSelectedText(), "bc");
    field.onKeyUp(SDLK_LSHIFT);
    press(field, SDLK_RIGHT);
    EXPECT_EQ(selection(field), std::make_pair(uint64_t { 3 }, uint64_t { 3 }));

    press(field, SDLK_a, { SDL_SCANCODE_LCTRL });
    EXPECT_EQ(field.getSelectedText(), "abc");
    press(field, SDLK_LEFT);
    EXPECT_EQ(selection(field), std::make_pair(uint64_t { 0 }, uint64_t { 0 }));
}

TEST_F(TextFieldTest, TheClipboardCopiesCutsAndPastesExceptFromMaskedFields)
{
    std::string secret = "hunter2";
    TextField masked(
        secret, [] {}, true);
    Clipboard::put("before");
    masked.selectAll();
    press(masked, SDLK_c, { SDL_SCANCODE_LCTRL });
    press(masked, SDLK_x, { SDL_SCANCODE_RCTRL });
    EXPECT_EQ(Clipboard::get(), "before");
    EXPECT_EQ(secret, "hunter2");

    std::string text = "one two";
    TextField field(text);
    press(field, SDLK_LEFT, { SDL_SCANCODE_LSHIFT });
    press(field, SDLK_LEFT, { SDL_SCANCODE_LSHIFT });
    press(field, SDLK_x, { SDL_SCANCODE_LCTRL });
    EXPECT_EQ(Clipboard::get(), "wo");
    EXPECT_EQ(text, "one t");
    field.selectAll();
    press(field, SDLK_c, { SDL_SCANCODE_LCTRL });
    EXPECT_EQ(Clipboard::get(), "one t");
    field.onKeyUp(SDLK_LSHIFT);
    press(field, SDLK_LEFT);
    press(field, SDLK_RIGHT, { SDL_SCANCODE_LSHIFT });
    press(field, SDLK_v, { SDL_SCANCODE_LCTRL }); // replaces the selected "o"
    EXPECT_EQ(text, "one tne t");
    EXPECT_EQ(field.getSelectionStart(), 5u);
    // Without Ctrl the letters do nothing here: typed text arrives as text input.
    press(field, SDLK_v);
    EXPECT_EQ(text, "one tne t");

    int entered = 0;
    TextField withEnter(text, [&] { ++entered; });
    press(withEnter, SDLK_RETURN);
    EXPECT_EQ(entered, 1);
}

TEST_F(TextFieldTest, TheMousePlacesTheCaretAndDragsASelection)
{
    // Test glyphs are 5 wide with 1 between, from x 2: "abc" covers 2-6, 8-12, 14-18.
    std::string text = "abc";
    TextField field(text);
    struct Case {
        int x;
        uint64_t caret;
    };
    for (const Case c :
        { Case { 0, 3 }, Case { 1, 3 }, Case { 3, 0 }, Case { 5, 1 }, Case { 9, 1 }, Case { 16, 3 }, Case { 40, 3 } })
        EXPECT_EQ(field.getPosByX(c.x), c.caret) << c.x;

    field.onResize(field.getMinSize());
    EXPECT_EQ(field.getMinSize(), glm::ivec2(70, 13));
    field.onMouseMoved({ 9, 5 });
    field.onMouseDown(leftButton);
    EXPECT_TRUE(field.isFocused());
    EXPECT_EQ(Widget::dragged, nullptr);
    field.onMouseMoved({ 17, 5 });
    EXPECT_EQ(field.getSelectedText(), "bc");
    field.onMouseUp(leftButton);
    field.onMouseMoved({ 3, 5 });
    EXPECT_EQ(field.getSelectedText(), "bc");

    // Drawn with the selection behind the text and the text cursor while hovered.
    RecordingGuiPainter painter({ 100, 100 });
    field.draw(painter);
    EXPECT_EQ(Widget::currentCursor, &Material::textCursor);
    EXPECT_EQ(Widget::currentHotPoint, glm::ivec2(2, 4));
    const auto& draws = painter.getDraws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].colour, IGuiPainter::opaqueWhite);
    EXPECT_EQ(draws[2].colour, Color::selection);
    EXPECT_EQ(draws[2].pos, glm::ivec2(IGuiPainter::measureText(Font::generic, "a", false).x + 2, 3));
    EXPECT_EQ(draws[3].pos, glm::ivec2(2, 3));

    // An empty focused field shows the placeholder and the caret.
    std::string empty;
    TextField blank(empty);
    blank.withPlaceholder("Search...")->onResize({ 70, 13 });
    blank.focus();
    painter.clearDraws();
    blank.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 5u);
    EXPECT_EQ(painter.getDraws()[3].text, "Search...");
    EXPECT_EQ(painter.getDraws()[4].colour, Color::textInput);
}

TEST_F(TextFieldTest, ATextWiderThanTheFieldScrollsSoTheCaretStaysInView)
{
    // A field 40 wide has 36 pixels between its insets: six test glyphs. Ten take 59.
    std::string text;
    TextField field(text);
    field.onResize({ 40, 13 });
    field.focus();
    RecordingGuiPainter painter({ 100, 100 });
    struct Shown {
        int textX = 0;
        std::optional<int> caretX;
        std::optional<std::pair<int, int>> selection;
    };
    const auto draw = [&] {
        painter.clearDraws();
        field.draw(painter);
        Shown shown;
        for (const auto& drawn : painter.getDraws()) {
            if (drawn.kind == RecordingGuiPainter::Kind::Text && drawn.text == text)
                shown.textX = drawn.pos.x;
            if (drawn.colour == Color::textInput)
                shown.caretX = drawn.pos.x;
            if (drawn.colour == Color::selection)
                shown.selection = std::make_pair(drawn.pos.x, drawn.size.x);
            if (drawn.kind != RecordingGuiPainter::Kind::Rect || drawn.colour == Color::selection
                || drawn.colour == Color::textInput) {
                EXPECT_EQ(drawn.clipPos, glm::ivec2(1, 1)) << "cut inside the border";
                EXPECT_EQ(drawn.clipSize, glm::ivec2(38, 11));
            }
        }
        return shown;
    };

    field.onTextInput("abcdefghij");
    Shown shown = draw();
    EXPECT_EQ(field.getViewOffset(), 23);
    EXPECT_EQ(shown.textX, 2 - 23) << "the text's start is hidden";
    EXPECT_EQ(shown.caretX, 38) << "the caret right of the last glyph, inside the border";
    EXPECT_EQ(text, "abcdefghij") << "the string is whole";

    // A click reads the view as drawn: 'e' (24 to 28 in the text) shows at 3 to 7.
    field.onMouseMoved({ 4, 5 });
    field.onMouseDown(leftButton);
    field.onMouseUp(leftButton);
    EXPECT_EQ(field.getSelectionStart(), 4u);
    EXPECT_EQ(draw().caretX, 2) << "a caret in view moves no view";

    press(field, SDLK_LEFT, {});
    press(field, SDLK_LEFT, {});
    shown = draw();
    EXPECT_EQ(field.getViewOffset(), 11) << "the caret leaving at the left brings the view along";
    EXPECT_EQ(shown.caretX, 2);

    // A Shift selection from the end: its moving end stays in view, the rectangle with the text.
    for (int step = 0; step < 8; ++step)
        press(field, SDLK_RIGHT, {});
    EXPECT_EQ(draw().caretX, 38);
    for (int step = 0; step < 3; ++step)
        press(field, SDLK_LEFT, { SDL_SCANCODE_LSHIFT });
    EXPECT_EQ(field.getSelectedText(), "hij");
    shown = draw();
    EXPECT_EQ(field.getViewOffset(), 23);
    EXPECT_EQ(shown.selection, std::make_pair(2 + 41 - 23, 59 - 41 + 1));

    // Deleting from the end shows the start again once the rest fits.
    field.onKeyUp(SDLK_LSHIFT);
    press(field, SDLK_RIGHT, {});
    for (int step = 0; step < 5; ++step)
        press(field, SDLK_BACKSPACE, {});
    shown = draw();
    EXPECT_EQ(text, "abcde");
    EXPECT_EQ(field.getViewOffset(), 0);
    EXPECT_EQ(shown.textX, 2);
    EXPECT_EQ(shown.caretX, 2 + 29);
}

// A limited field takes typing and pasting up to its limit and no further, cut before a whole
// character, and its border turns to the error colour until the next edit.
TEST_F(TextFieldTest, ALimitStopsTypingAndPastingBeforeAWholeCharacter)
{
    using Counted = TextField::Counted;
    const struct Case {
        const char* what;
        size_t limit;
        Counted counted;
        std::string before;
        std::string typed;
        std::string after;
    } cases[] = {
        { "room for all", 4, Counted::Bytes, "ab", "cd", "abcd" },
        { "a word past the end", 4, Counted::Bytes, "ab", "cdef", "abcd" },
        { "a two-byte letter that does not fit", 4, Counted::Bytes, "abc", eAcute, "abc" },
        { "a two-byte letter that fits", 4, Counted::Bytes, "ab", eAcute + "x", "ab" + eAcute },
        { "characters, not bytes", 3, Counted::Characters, "a", eAcute + eAcute + "z", "a" + eAcute + eAcute },
        { "a full field", 2, Counted::Bytes, "ab", "c", "ab" },
        { "a text longer than the limit from elsewhere", 2, Counted::Bytes, "abcd", "e", "abcd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.before;
        TextField field(text);
        field.withLimit(c.limit, c.counted);
        field.onTextInput(c.typed);
        EXPECT_EQ(text, c.after);
        EXPECT_EQ(field.getSelectionStart(), text.size()) << "the caret after what was taken";
        EXPECT_EQ(field.wasCut(), text != c.before + c.typed);
    }

    // A paste over a selection has the selection's room too; one that fits nothing leaves the
    // selection as it was.
    std::string text = "abcd";
    TextField field(text);
    field.withLimit(5);
    field.onResize({ 70, 13 });
    Clipboard::put("xyz");
    press(field, SDLK_LEFT, { SDL_SCANCODE_LSHIFT });
    press(field, SDLK_LEFT, { SDL_SCANCODE_LSHIFT });
    press(field, SDLK_v, { SDL_SCANCODE_LCTRL });
    EXPECT_EQ(text, "abxyz");
    EXPECT_FALSE(field.wasCut());
    field.onTextInput("!");
    EXPECT_EQ(text, "abxyz");
    EXPECT_TRUE(field.wasCut());
    const auto borderColour = [&] {
        RecordingGuiPainter painter({ 100, 100 });
        field.draw(painter);
        return painter.getDraws().front().colour;
    };
    EXPECT_EQ(borderColour(), Color::error) << "the border says the typing was not taken";
    press(field, SDLK_BACKSPACE);
    EXPECT_EQ(text, "abxy");
    EXPECT_FALSE(field.wasCut());
    EXPECT_EQ(borderColour(), Color::faded);
}

TEST_F(TextFieldTest, ChatFieldsStepThroughTheSentLines)
{
    const std::vector<std::string> history { "one", "two" };
    std::string text;
    ChatTextField fresh(text, history);
    press(fresh, SDLK_DOWN);
    EXPECT_EQ(text, "");

    ChatTextField chat(text, history);
    std::vector<std::string> shown;
    for (const int key : { SDLK_UP, SDLK_UP, SDLK_UP, SDLK_DOWN, SDLK_DOWN }) {
        press(chat, key);
        shown.push_back(text);
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "two", "one", "one", "two", "two" }));
    EXPECT_EQ(chat.getSelectionStart(), 3u);
}

} // namespace quarrytide
