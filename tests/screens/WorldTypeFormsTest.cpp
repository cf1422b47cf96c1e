// The world types' creation forms, found by type id, read through their widgets and settings.
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "render/RecordingGuiPainter.h"
#include "screens/WorldTypeForms.h"
#include "support/UiFixtures.h"
#include "ui/Button.h"
#include "ui/EnumSelector.h"
#include "ui/PopupContainer.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

namespace {
using WorldTypeForms = WidgetTestBase;
using Kind = RecordingGuiPainter::Kind;

// Draws the widget into a recording painter and returns its non-empty texts in the order drawn, so
// back() is the text drawn last.
std::vector<std::string> textsOf(Widget& widget)
{
    RecordingGuiPainter painter({ 300, 200 });
    widget.draw(painter);
    std::vector<std::string> texts;
    for (const auto& draw : painter.getDraws())
        if (draw.kind == Kind::Text && !draw.text.empty())
            texts.push_back(draw.text);
    return texts;
}

// Lets settings be compared by their serialized bytes. The pointer is dereferenced unchecked, so a
// form must be acceptable before its settings are passed here.
std::vector<uint8_t> blobOf(const std::shared_ptr<WorldTypeSettings>& settings)
{
    std::vector<uint8_t> blob;
    settings->serialize(blob);
    return blob;
}
} // namespace

TEST_F(WorldTypeForms, TheSurvivalFormReadsItsSeedText)
{
    std::unique_ptr<WorldTypeCreationForm> form(makeCreationForm("main:survival", [] {}));
    ASSERT_NE(form, nullptr);
    // A cast to a reference throws std::bad_cast if the id yields another form type, which fails
    // the test here.
    auto& survival = dynamic_cast<SurvivalWorldType::CreationForm&>(*form);
    // A random number to start with.
    EXPECT_TRUE(readSeedText(survival.getSeedText()).has_value()) << survival.getSeedText();
    EXPECT_TRUE(form->isAcceptable());
    form->onResize({ 200, 60 });
    // The exact list also shows that no error text is drawn while the seed is valid.
    EXPECT_EQ(textsOf(*form), (std::vector<std::string> { "World seed:", survival.getSeedText() }));

    struct Case {
        std::string text;
        std::optional<uint64_t> seed;
    };
    // Leading spaces and trailing letters are tolerated, so "  42abc" reads as 42, while a text
    // without digits gives no seed.
    for (const Case& c : { Case { "  42abc", 42 }, Case { "abc", std::nullopt }, Case { "", std::nullopt } }) {
        // Assigning through the returned reference changes the form's own text without key events,
        // and the next calls read it.
        survival.getSeedText() = c.text;
        EXPECT_EQ(form->isAcceptable(), c.seed.has_value()) << c.text;
        const std::shared_ptr<WorldTypeSettings> settings = form->makeSettings();
        if (c.seed) {
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(dynamic_cast<SurvivalWorldType::Settings&>(*settings).seed, *c.seed);
        } else {
            EXPECT_EQ(settings, nullptr);
            const std::vector<std::string> texts = textsOf(*form);
            // Calling back() on an empty vector is undefined, so the test stops here if nothing
            // was drawn.
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), "The seed must be a number.");
        }
    }
}

TEST_F(WorldTypeForms, TheFlatFormOffersThreeThemesStartingAtGrasslands)
{
    std::unique_ptr<WorldTypeCreationForm> form(makeCreationForm("main:flat", [] {}));
    ASSERT_NE(form, nullptr);
    // An unknown type id yields null rather than a default form.
    EXPECT_EQ(makeCreationForm("main:nothing", [] {}), nullptr);
    form->onResize({ 200, 60 });
    EXPECT_EQ(textsOf(*form), (std::vector<std::string> { "Theme:", "Grasslands" }));
    EXPECT_TRUE(form->isAcceptable());
    EXPECT_EQ(blobOf(form->makeSettings()), blobOf(FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands)));

    // Open the drop-down (below the 9-high label and a 1-pixel gap) and pick Desert.
    form->onMouseMoved({ 10, 14 });
    form->onMouseDown(leftButton);
    ASSERT_NE(Widget::popup, nullptr);
    auto& column = static_cast<Layout&>(Widget::popup->getContent());
    ASSERT_EQ(column.getChildren().size(), 4u);
    std::vector<std::string> labels;
    Widget::popup->onResize(Widget::popup->getMinSize());
    // The column has four children and the themes are children 1 to 3, so the loop skips child 0
    // and Desert, the second theme, is child 2.
    for (size_t i = 1; i < 4; ++i)
        labels.push_back(textsOf(*column.getChildren()[i].widget).at(0));
    EXPECT_EQ(labels, (std::vector<std::string> { "Grasslands", "Desert", "Rock solid" }));
    Widget& desert = *column.getChildren()[2].widget;
    // Sized to its own minimum, the entry has the point (1, 1) inside it. The move comes first so
    // that the release finds the mouse over the entry.
    desert.onResize(desert.getMinSize());
    desert.onMouseMoved({ 1, 1 });
    // The release makes the choice, whereas the drop-down already opened on the press.
    desert.onMouseUp(leftButton);
    EXPECT_EQ(dynamic_cast<FlatWorldType::CreationForm&>(*form).getSelectedTheme(), FlatWorldType::Theme::Desert);
    EXPECT_EQ(blobOf(form->makeSettings()).size(), 14u);
}

} // namespace quarrytide
