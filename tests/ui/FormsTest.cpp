// Form parts and the setting widgets, driven by calls and read back through the recording
// painter.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/Button.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/SettingWidgets.h"
#include "ui/TextField.h"
#include "ui/Toggles.h"

namespace quarrytide {

namespace {
// SDL's key names need its keyboard, which the dummy video driver sets up.
using FormsTest = SdlVideoWidgetTest;
using Kind = RecordingGuiPainter::Kind;

// The button calls carry no position, so the move before them is what tells the widget where the
// click lands.
void clickAt(Widget& widget, glm::ivec2 position)
{
    widget.onMouseMoved(position);
    widget.onMouseDown(leftButton);
    widget.onMouseUp(leftButton);
}

// Key bindings kept in a map, counting the saves.
class MapKeyBindings : public KeyBindingEditor {
public:
    std::map<std::string, int> bindings;
    int saves = 0;
    std::optional<int> getScancodeForAction(const std::string& action) override
    {
        const auto found = bindings.find(action);
        return found == bindings.end() ? std::nullopt : std::optional<int>(found->second);
    }
    void setActionScancode(const std::string& action, int scancode) override
    {
        // Keeps one action per key: binding "jump" to W removes "forward" if it held W. The
        // removal must come before the assignment, or it would erase the new binding too.
        std::erase_if(bindings, [&](const auto& entry) { return entry.second == scancode; });
        bindings[action] = scancode;
    }
    void save() override { ++saves; }
};
} // namespace

// The callback counts its own runs, so the test sees when the field asks for a message and when it
// reuses the last one.
TEST_F(FormsTest, AFormFieldAsksForItsMessageAgainOnlyWhenTheValueChanges)
{
    std::string name = "abc";
    int asked = 0;
    auto* const editor = new TextField(name);
    FormField field("World name:", name, editor, [&] {
        ++asked;
        return name.empty() ? std::string("Empty") : std::string();
    });
    field.onResize({ 100, 40 });
    EXPECT_EQ(asked, 1);
    editor->onKeyDown(SDLK_LEFT); // no change of the value
    field.onResize({ 100, 40 });
    EXPECT_EQ(asked, 1);
    // Emptying the text through the editor changes name itself, since the editor and the field
    // refer to the same string. No resize follows: drawing alone has to notice the change and ask
    // a second time.
    editor->selectAll();
    editor->backspace();
    RecordingGuiPainter painter({ 200, 200 });
    field.draw(painter);
    EXPECT_EQ(asked, 2);
    // Label, editor, then the message in the error colour, 2 pixels in from the left.
    std::vector<RecordingGuiPainter::Draw> texts;
    for (const auto& draw : painter.getDraws())
        if (draw.kind == Kind::Text)
            texts.push_back(draw);
    // The checks below index into texts, so a wrong count has to end the test here.
    ASSERT_EQ(texts.size(), 4u); // label, empty text, empty placeholder, message
    EXPECT_EQ(texts[0].text, "World name:");
    EXPECT_EQ(texts[0].pos.x, 3);
    EXPECT_EQ(texts[3].text, "Empty");
    EXPECT_EQ(texts[3].colour, Color::error);
    // label 9, gap 1, field 13, gap 1, message 9, and the 2-pixel margins left and right.
    EXPECT_EQ(field.getMinSize(), glm::ivec2(74, 33));
}

TEST_F(FormsTest, AFormFieldsMessageWrapsInsideTheFieldAndNeverWidensIt)
{
    std::string name;
    FormField field("World name:", name, new TextField(name),
        [&] { return name.empty() ? std::string("The name is too long: at most 244 bytes.") : std::string(); });
    RecordingGuiPainter painter({ 200, 200 });
    // Sizes the field to its own minimum, draws it and sizes it again, so that a minimum that
    // changes once the message is known and wrapped is settled before it is returned.
    const auto laidOut = [&] {
        field.onResize(field.getMinSize());
        painter.clearDraws();
        field.draw(painter);
        field.onResize(field.getMinSize());
        return field.getMinSize();
    };
    const glm::ivec2 withMessage = laidOut();
    EXPECT_EQ(withMessage.x, 74) << "as wide as its editor, not its message";
    // A wrapped message is recorded as several text draws, told apart from label and editor by the
    // error colour; each must end within the field's 74 pixels.
    for (const auto& draw : painter.getDraws()) {
        if (draw.kind == Kind::Text && draw.colour == Color::error) {
            EXPECT_LE(draw.pos.x + draw.size.x, 74) << draw.text;
        }
    }
    // A non-empty name makes the callback return an empty message, so the second layout is the
    // field without one.
    name = "a";
    const glm::ivec2 without = laidOut();
    EXPECT_EQ(without.x, withMessage.x) << "the message going moves nothing across";
}

TEST_F(FormsTest, AFormSectionPaintsInsideItsRimAndInsetsItsContent)
{
    auto* const content = new ProbeWidget({ 1, 1 });
    FormSection section(content);
    // With 10 pixels a side, a rim of 2 leaves a 6 x 6 background at (2, 2), and 2 more pixels of
    // inset leave the content 2 x 2 at (4, 4). The probe draws its full size, which makes its
    // rectangle visible as the second draw.
    section.onResize({ 10, 10 });
    RecordingGuiPainter painter({ 100, 100 });
    section.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 2u);
    EXPECT_EQ(painter.getDraws()[0].pos, glm::ivec2(2, 2));
    EXPECT_EQ(painter.getDraws()[0].size, glm::ivec2(6, 6));
    EXPECT_EQ(painter.getDraws()[0].colour, Color::sectionBackground);
    EXPECT_EQ(painter.getDraws()[1].pos, glm::ivec2(4, 4));
    EXPECT_EQ(painter.getDraws()[1].size, glm::ivec2(2, 2));
}

TEST_F(FormsTest, AFormStacksTitleBodyAndFooter)
{
    auto* const body = new ProbeWidget({ 50, 20 });
    auto* const left = new ProbeWidget({ 10, 14 });
    auto* const right = new ProbeWidget({ 10, 14 });
    Form form("Title", body, Layout::WithProportion<1> {}, left, Layout::WithProportion<1> {}, right);
    form.onResize({ 200, 100 });
    // Title: label 9 high + 2 x 2 margin; footer 14; the body frame takes the rest less its margin.
    EXPECT_EQ(body->getCurrentSize(), glm::ivec2(196, 100 - 13 - 14 - 4));
    // Two equal proportions split the width of 200, so each footer widget grows from its minimum
    // of 10 to 100.
    EXPECT_EQ(left->getCurrentSize(), glm::ivec2(100, 14));
    EXPECT_EQ(right->getCurrentSize(), glm::ivec2(100, 14));
}

TEST_F(FormsTest, TheRandomButtonWritesADecimalSeed)
{
    // The letters make sure that no decimal seed can equal the starting text, so the inequality
    // below cannot fail by chance.
    std::string seed = "12ab";
    WorldSeedField field(seed, [] {});
    field.onResize({ 100, 14 });
    // The cast is unchecked: the test relies on the field's first child being a row whose second
    // child is the button, and must follow any change to that structure.
    const auto& row = static_cast<Layout&>(*field.getChildren()[0].widget);
    const Layout::Child& button = row.getChildren()[1];
    clickAt(field, button.offset + glm::ivec2(2, 2));
    EXPECT_NE(seed, "12ab");
    EXPECT_GE(seed.size(), 1u);
    // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits.
    EXPECT_LE(seed.size(), 20u);
    EXPECT_EQ(seed.find_first_not_of("0123456789"), std::string::npos) << seed;
    // No leading zeros: a first digit of 0 is accepted only when it is the whole seed.
    EXPECT_TRUE(seed == "0" || seed[0] != '0');
}

TEST_F(FormsTest, TheTemperatureScaleIsChosenAndSavedOnEveryClick)
{
    TemperatureScale scale = TemperatureScale::Kelvin;
    int saves = 0;
    TemperatureScaleSelector selector(scale, [&] { ++saves; });
    selector.onResize(selector.getMinSize());
    const auto& row = static_cast<Layout&>(*selector.getChildren()[0].widget);
    ASSERT_EQ(row.getChildren().size(), 3u);
    const TemperatureScale order[]
        = { TemperatureScale::Celsius, TemperatureScale::Fahrenheit, TemperatureScale::Kelvin };
    // Starting from Kelvin and ending on it, each of these three clicks changes the value.
    for (size_t i = 0; i < 3; ++i) {
        clickAt(selector, row.getChildren()[i].offset + glm::ivec2(1, 1));
        EXPECT_EQ(scale, order[i]);
    }
    // Kelvin is already chosen, yet the click must save again: 3 + 1 = 4.
    clickAt(selector, row.getChildren()[2].offset + glm::ivec2(1, 1));
    EXPECT_EQ(saves, 4);
}

TEST_F(FormsTest, AScancodePickerBindsOnKeyUpAndEscapeKeepsTheBinding)
{
    MapKeyBindings keys;
    keys.bindings = { { "jump", SDL_SCANCODE_SPACE }, { "forward", SDL_SCANCODE_W } };
    ScancodePicker picker("jump", keys);
    // Both pickers edit the same bindings, so a key taken by one can be seen to vanish from the
    // other.
    ScancodePicker other("forward", keys);
    EXPECT_EQ(picker.getMinSize(), glm::ivec2(64, 10));
    picker.onResize({ 64, 10 });

    struct Case {
        bool hovered;
        bool focused;
        int row;
    };
    // The background comes from one of three rows, each 10 pixels below the last: plain, hovered,
    // focused. The last case is hovered as well, which shows that focus wins.
    for (const Case c : { Case { false, false, 0 }, Case { true, false, 10 }, Case { true, true, 20 } }) {
        picker.onMouseMoved(c.hovered ? glm::ivec2(3, 3) : glm::ivec2(-1, -1));
        // The last case leaves the picker focused, and the key checks after the loop start from
        // that state.
        Widget::focused = c.focused ? &picker : nullptr;
        RecordingGuiPainter painter({ 100, 100 });
        picker.draw(painter);
        ASSERT_EQ(painter.getDraws().size(), 2u);
        EXPECT_EQ(painter.getDraws()[0].sourcePos, glm::ivec2(0, c.row));
        EXPECT_EQ(painter.getDraws()[1].text, "Space");
    }

    // A key press alone must leave the binding as it is; binding waits for the release.
    picker.onKeyDown(SDLK_w);
    EXPECT_EQ(keys.bindings["jump"], SDL_SCANCODE_SPACE);
    // Escape ends the capture: the binding stays, nothing is saved and the focus is given up.
    picker.onKeyUp(SDLK_ESCAPE);
    EXPECT_EQ(keys.bindings["jump"], SDL_SCANCODE_SPACE);
    EXPECT_EQ(keys.saves, 0);
    EXPECT_EQ(Widget::focused, nullptr);

    // Escape dropped the focus, so the picker has to take it again before it can capture a key.
    picker.focus();
    picker.onKeyUp(SDLK_w);
    // W belonged to "forward", which MapKeyBindings erases as it gives the key to "jump".
    EXPECT_EQ(keys.bindings["jump"], SDL_SCANCODE_W);
    EXPECT_EQ(keys.saves, 1);
    EXPECT_FALSE(picker.isFocused());
    // The other action lost its key and shows an empty label.
    other.onResize({ 64, 10 });
    RecordingGuiPainter painter({ 100, 100 });
    other.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 2u);
    EXPECT_EQ(painter.getDraws()[1].text, "");

    // A name wider than the cap keeps its start, ends in dots inside the cap, and shows whole
    // in the tool tip.
    keys.bindings["forward"] = SDL_SCANCODE_KP_ENTER;
    // The tool tip is checked while the mouse is over the picker, so the move has to come before
    // the draw.
    other.onMouseMoved({ 3, 3 });
    // The painter still holds the two draws of the empty label; without clearing them the count
    // below would be 4.
    painter.clearDraws();
    other.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 2u);
    const RecordingGuiPainter::Draw& name = painter.getDraws()[1];
    EXPECT_EQ(name.text.substr(0, 4), "Keyp");
    EXPECT_EQ(name.text.substr(name.text.size() - 3), "...");
    // The cap is 64 wide, and a pixel kept free on each side leaves 1 to 63 for the shortened
    // name.
    EXPECT_GE(name.pos.x, 1);
    EXPECT_LE(name.pos.x + name.size.x, 63);
    // Ends the test on a missing tool tip, before the next line dereferences it.
    ASSERT_NE(painter.getToolTip(), nullptr);
    EXPECT_EQ(painter.getToolTip()->getLines(), std::vector<std::string> { "Keypad Enter" });
}

} // namespace quarrytide
