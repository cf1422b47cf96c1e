// The main menu laid out by the recording painter and driven by SDL events at what it draws.
#include "app/MainMenuDisplay.h"

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/Running.h"
#include "foundation/Version.h"
#include "screens/ScreenDriver.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "ui/Containers.h"

namespace quarrytide {

namespace {
// The icons are drawn at their materials' sizes, which nothing has loaded here.
const Material* const menuIcons[]
    = { &Material::singleplayer, &Material::multiplayer, &Material::settings, &Material::exitIcon, &Material::alert };

// Gives the shared materials a size for the lifetime of one object and puts them back to 0 by 0
// afterwards, so no other test in the same process sees the 8 by 8 icons.
struct MenuIconSizes {
    MenuIconSizes()
    {
        for (const Material* icon : menuIcons)
            const_cast<Material*>(icon)->setSize(8, 8);
    }
    ~MenuIconSizes()
    {
        for (const Material* icon : menuIcons)
            const_cast<Material*>(icon)->setSize(0, 0);
    }
};

// GoogleTest builds a fresh fixture for each test. The members below exist before SetUp pushes the
// menu and outlive TearDown, so the icon sizes and the working directory hold for the menu's whole
// layout.
class MainMenu : public ScreenTestBase {
protected:
    void SetUp() override
    {
        ScreenTestBase::SetUp();
        Display::navPush<MainMenuDisplay>();
    }
    void TearDown() override
    {
        // The quit test leaves this global false; it is set back so that the next test starts with
        // a running program.
        running = true;
        ScreenTestBase::TearDown();
    }

    // The texts as the player reads them, without the buttons' drop shadows.
    std::vector<std::string> readTexts()
    {
        std::vector<std::string> found;
        // Keeps the order of drawing, which the tests compare as the order on the menu.
        for (const RecordingGuiPainter::Draw& record : texts())
            if (record.colour != Color::shadow)
                found.push_back(record.text);
        return found;
    }

    MenuIconSizes iconSizes;

    TempDir work;
    // Declared after the directory it enters: it needs that path when built, and is destroyed
    // first.
    ScopedWorkingDirectory inWork { work.path() };
};
} // namespace

TEST_F(MainMenu, ShowsTheVersionAboveFourButtonsStackedInOrderWithQuitOnTheBackColour)
{
    const std::vector<std::string> expected { "0.0.14", "Single-player", "Multi-player", "Settings", "Quit" };
    EXPECT_EQ(readTexts(), expected);
    EXPECT_EQ(findText("0.0.14")->colour, Color::faded);
    // y grows downwards, so a line's bottom is its top plus its height, and the next label has to
    // start strictly below that.
    int previousBottom = findText("0.0.14")->pos.y + findText("0.0.14")->size.y;
    for (size_t i = 1; i < expected.size(); ++i) {
        const RecordingGuiPainter::Draw label = *findText(expected[i]);
        EXPECT_GT(label.pos.y, previousBottom) << expected[i] << " lies below the line before";
        previousBottom = label.pos.y + label.size.y;
    }
    // Stops before the fifth icon, the alert, which has no button. Text 0 is the version, so icon
    // i belongs to text i + 1: icon 0 goes with "Single-player".
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<RecordingGuiPainter::Draw> icon = findMaterial(*menuIcons[i]);
        ASSERT_TRUE(icon) << menuIcons[i]->name;
        const RecordingGuiPainter::Draw label = *findText(expected[i + 1]);
        EXPECT_LT(icon->pos.x, label.pos.x) << "the icon is left of " << expected[i + 1];
        // The tops may differ by less than one label height: a label 10 high at y 50 accepts an
        // icon at 41 to 59.
        EXPECT_LT(std::abs(icon->pos.y - label.pos.y), label.size.y) << expected[i + 1];
    }
    const RecordingGuiPainter::Draw quit = *findText("Quit");
    // Probes one pixel above the label's corner, where the button's face shows. The last rectangle
    // recorded there was painted over the others, so its colour is the visible one.
    const std::vector<RecordingGuiPainter::Draw> faces
        = drawsAt(draw(), quit.pos - glm::ivec2(0, 1), RecordingGuiPainter::Kind::Rect);
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces.back().colour, Color::back);
}

TEST_F(MainMenu, EachWayOnIsPushedOverTheMenuAndItsBackReturnsToIt)
{
    // Kept to compare by pointer: going back has to show this same object, not a newly built menu.
    const std::shared_ptr<Display> menu = Display::getCurrent();
    // Each screen is told by a text of its own.
    const std::pair<const char*, const char*> ways[] = {
        { "Single-player", "Select world" },
        { "Multi-player", "Select server" },
        { "Settings", "Field of view:" },
    };
    for (const auto& [label, title] : ways) {
        SCOPED_TRACE(label);
        click(label);
        EXPECT_TRUE(shows(title));
        // The menu and the one screen over it. A screen left behind by an earlier round would make
        // this 3.
        EXPECT_EQ(Display::navStack.size(), 2u);
        click("Back");
        EXPECT_EQ(Display::getCurrent(), menu);
    }
    EXPECT_TRUE(running);
}

// The button and closing the window both log the choice before the program ends.
TEST_F(MainMenu, QuitAndClosingTheWindowLogTheChoiceAndEndTheProgram)
{
    const std::pair<const char*, std::function<void()>> quits[] = {
        { "the Quit button", [this] { click("Quit"); } },
        { "closing the window",
            [this] {
                SDL_Event quit {};
                quit.type = SDL_QUIT;
                send(quit);
            } },
    };
    for (const auto& [how, act] : quits) {
        SCOPED_TRACE(how);
        // The first way out has already cleared the flag; without this the second would pass even
        // if it did nothing.
        running = true;
        CaptureStdout capture;
        act();
        const std::string log = capture.finish();
        EXPECT_NE(log.find("[INFO] Selected 'quit' from main menu!\n"), std::string::npos) << log;
        EXPECT_FALSE(running);
    }
}

TEST_F(MainMenu, ADevelopmentBuildShowsAWarningBetweenTwoAlertIconsInPlaceOfTheVersion)
{
    const std::unique_ptr<Center> line(MainMenuDisplay::makeVersionViewer(Version {}));
    // The line is drawn alone on its own painter, so nothing from the fixture's menu gets among
    // the draws.
    RecordingGuiPainter painter({ 320, 180 });
    line->onResize(line->getMinSize());
    line->draw(painter);
    std::vector<std::string> shown;
    for (const RecordingGuiPainter::Draw& record : painter.getDraws()) {
        if (record.kind == RecordingGuiPainter::Kind::Text) {
            shown.push_back(record.text);
            // Applies to every text drawn, so a drop shadow in another colour would fail here.
            EXPECT_EQ(record.colour, Color::warning);
        } else if (record.kind == RecordingGuiPainter::Kind::Material && record.material == &Material::alert)
            shown.push_back("alert");
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "alert", "DEVELOPMENT BUILD", "alert" }));
}

} // namespace quarrytide
