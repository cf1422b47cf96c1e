// The settings editor over the session's settings, driven through the screen with clicks, drags and
// keys: every tab in its order, every slider's range and value text, the switches, the temperature
// scale and the key bindings, each change written to the settings file at once; the pause menu's
// panel built through the installed hooks.
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "app/SettingsDisplay.h"
#include "app/SettingsHooks.h"
#include "app/SettingsPanel.h"
#include "controllers/ReactorPanels.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "screens/MessageDisplay.h"
#include "screens/ScreenDriver.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/SettingWidgets.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"
#include "view/ChunkWindow.h"
#include "view/PauseMenu.h"
#include "view/WorldRenderSettings.h"

namespace quarrytide {

namespace {
// The fields of the global settings these tests change, put back afterwards.
struct SavedSettings {
    // Each initializer reads the global settings when the object is made, so a SavedSettings has
    // to exist before a test changes anything. A field that a new test changes needs a line here
    // and one in restore().
    std::string sessionType = settings.sessionType;
    int32_t horizontalViewDistance = settings.horizontalViewDistance;
    int32_t verticalViewDistance = settings.verticalViewDistance;
    int32_t fov = settings.fov;
    int32_t cameraSensitivity = settings.cameraSensitivity;
    int32_t godRaySamples = settings.godRaySamples;
    int32_t framebufferResolution = settings.framebufferResolution;
    bool particleEffects = settings.particleEffects;
    bool fxaa = settings.fxaa;
    bool ambientOcclusion = settings.ambientOcclusion;
    bool shadows = settings.shadows;
    int32_t masterVolume = settings.masterVolume;
    TemperatureScale scale = settings.preferredTemperatureScale;
    bool devMode = settings.devMode;
    KeyActionMap keyBindings = settings.keyBindings;

    // Puts the values back in memory only; no save is asked for here.
    void restore() const
    {
        settings.sessionType = sessionType;
        settings.horizontalViewDistance = horizontalViewDistance;
        settings.verticalViewDistance = verticalViewDistance;
        settings.fov = fov;
        settings.cameraSensitivity = cameraSensitivity;
        settings.godRaySamples = godRaySamples;
        settings.framebufferResolution = framebufferResolution;
        settings.particleEffects = particleEffects;
        settings.fxaa = fxaa;
        settings.ambientOcclusion = ambientOcclusion;
        settings.shadows = shadows;
        settings.masterVolume = masterVolume;
        settings.preferredTemperatureScale = scale;
        // The scale used for showing temperatures is held apart from the settings field, so it
        // needs its own reset. It goes to Celsius whatever scale was saved above.
        setPreferredTemperatureScale(TemperatureScale::Celsius);
        settings.devMode = devMode;
        settings.keyBindings = keyBindings;
    }
};

// Drives the settings screen over the global settings object from inside a temporary directory, so
// that the settings file the panel writes lands there. Checks read both the field in memory and
// the written file, and find widgets by the place where they were last drawn.
class SettingsEditor : public ScreenTestBase {
protected:
    // Key names come from SDL's keyboard tables, which its video start-up fills.
    static void SetUpTestSuite()
    {
        // The hint has to come before the video start-up, which picks its driver then; the dummy
        // driver needs no display.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    // SDL counts the starts of each subsystem, so this gives back the one start made in
    // SetUpTestSuite.
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override
    {
        ScreenTestBase::SetUp();
        // The session type goes into the file's name: "client" gives quarrytide-client.conf, the
        // name the notice test expects. Developer mode is off so that the key binding page has
        // just the player's rows unless a test asks for more.
        settings.sessionType = "client";
        settings.devMode = false;
    }
    void TearDown() override
    {
        ScreenTestBase::TearDown();
        // Both hooks outlive the fixture, and installSettingsHooks() fills them in one test;
        // emptied here, they cannot reach the tests that follow.
        setPauseSettingsFactory({});
        onPanelTemperatureScaleChosen = {};
        saved.restore();
    }

    // The file once the saves the panel handed to the background writer are written.
    std::string savedFile() const
    {
        Settings::waitForSaves();
        return readWholeFile(dir / settings.getFileName());
    }
    // Whether the settings file holds the line.
    bool fileHolds(const std::string& line) const
    {
        // The added line breaks make the match cover a whole line, the first one included: "fov=3"
        // is not found in "fov=30", nor as the tail of a longer key. The last line of the file
        // matches only if it ends with a line break.
        return ("\n" + savedFile()).find("\n" + line + "\n") != std::string::npos;
    }

    // The one tab list of the top screen. The count is checked without stopping the test, so at()
    // is what throws when there is none. Call it again after pushing or popping a screen, as the
    // top widget is then another one.
    TabList& tabs()
    {
        std::vector<TabList*> found;
        collectWidgets(*top().getWidget(), found);
        EXPECT_EQ(found.size(), 1u);
        return *found.at(0);
    }
    // The title of each tab, clicked from left to right; the first tab is shown again afterwards.
    // The tab list takes the size of the page shown, so a centred list moves with each page: the
    // strip is found again after each click.
    glm::ivec2 tabStrip()
    {
        // Positions come from the last drawing, so a fresh one is needed before the strip is
        // measured. The result is the middle of the leftmost tab; adding i times tabPitch gives
        // the middle of tab i.
        draw();
        return tabs().getAbsPos() + TabList::tabSize / 2;
    }
    std::vector<std::string> tabTitles()
    {
        std::vector<std::string> titles;
        // Eight is an upper bound, above the six tabs of the pause menu's panel. A click past the
        // last tab leaves the page as it is, and the repeated title is dropped: with four tabs the
        // clicks 4 to 7 add nothing. Two neighbours of the same title would count as one.
        for (int i = 0; i < 8; ++i) {
            clickAt(tabStrip() + glm::ivec2(i * TabList::tabPitch, 0));
            if (titles.empty() || titles.back() != tabs().getCurrentPage().title)
                titles.push_back(tabs().getCurrentPage().title);
        }
        clickAt(tabStrip());
        return titles;
    }
    void openTab(const std::string& title)
    {
        // Stops as soon as the title is shown, and clicks nothing if it already is. A panel with
        // more than eight tabs would need a higher bound here and in tabTitles().
        for (int i = 0; i < 8 && tabs().getCurrentPage().title != title; ++i)
            clickAt(tabStrip() + glm::ivec2(i * TabList::tabPitch, 0));
        // A failure here leaves only this helper; the calling test goes on with the wrong page
        // shown.
        ASSERT_EQ(tabs().getCurrentPage().title, title);
    }
    // The widgets of the shown page, placed where they were last drawn.
    template <typename T> std::vector<T*> onPage()
    {
        draw();
        std::vector<T*> found;
        collectWidgets(*tabs().getCurrentPage().content, found);
        return found;
    }
    // The labels of the shown page, in order.
    std::vector<std::string> pageLabels()
    {
        std::vector<std::string> texts;
        for (Label* label : onPage<Label>())
            texts.push_back(label->getText());
        return texts;
    }

    // Scrolls the shown page until the label is drawn whole on the screen; its drawn record.
    std::optional<RecordingGuiPainter::Draw> reveal(const std::string& label)
    {
        // The wheel acts on what lies under the pointer, so the pointer goes over the page first.
        // The large turn upwards brings the page to its top, so that a label above the present
        // scroll position is found by the steps down as well.
        moveTo(tabs().getAbsPos() + glm::ivec2(20, 40));
        send(wheel(20));
        // The bound ends the search for a label that is not on the page; the result is then empty.
        for (int step = 0; step < 30; ++step) {
            if (const std::optional<RecordingGuiPainter::Draw> record = findText(label)) {
                const glm::ivec2 end = record->pos + record->size;
                const glm::ivec2 clipEnd = record->clipPos + record->clipSize;
                // Text cut off by the scrolled area is still recorded, so being found is not
                // enough. With a clip from y 40 and 100 high, a label at y 135 that is 8 high ends
                // at 143, past 140, and the page scrolls on. Only the vertical extent is tested.
                if (record->pos.y >= record->clipPos.y && end.y <= clipEnd.y && end.y <= guiSize.y)
                    return record;
            }
            moveTo(tabs().getAbsPos() + glm::ivec2(20, 40));
            send(wheel(-1));
        }
        return std::nullopt;
    }
    // The control of type T in the row of the label, after scrolling it into view.
    template <typename T> T* controlOf(const std::string& label)
    {
        const std::optional<RecordingGuiPainter::Draw> record = reveal(label);
        if (!record)
            return nullptr;
        // Label and control are paired by height on the screen, not by their place in the widget
        // tree. A label at y 100 and 8 high has its middle at 104, which a control covering 98 to
        // 109 contains. The lower bound is exclusive, so of two controls that touch, just one
        // matches. Of several controls of type T in one row, the first collected is returned.
        const int middle = record->pos.y + record->size.y / 2;
        for (T* control : onPage<T>())
            if (control->getAbsPos().y <= middle && middle < control->getAbsPos().y + control->getCurrentSize().y)
                return control;
        return nullptr;
    }
    static glm::ivec2 middleOf(const Widget& widget) { return widget.getAbsPos() + widget.getCurrentSize() / 2; }

    // Made with the fixture, before SetUp changes the first setting.
    SavedSettings saved;
    TempDir dir;
    // Declared after dir and so destroyed before it: the working directory is left before the
    // temporary directory goes.
    ScopedWorkingDirectory inDir { dir.path() };
};

// One slider as the tests see it: its tab and label, the setting behind it, and the range its ends
// stand for.
struct SliderRow {
    const char* tab;
    const char* label;
    // A pointer to member, so that one loop can read and set each row's setting through
    // settings.*row.field.
    int32_t Settings::*field;
    const char* key;
    int32_t min;
    int32_t max;
    // The format of the text beside the slider, with $+ for the number: "$+%" and 100 give "100%".
    const char* valueText;
};

// Two tests walk these rows. A new row also needs an entry under its key in the map of numbers
// beyond the ends, or the lookup there throws.
const SliderRow sliderRows[] = {
    { "Graphics", "Horizontal viewing distance:", &Settings::horizontalViewDistance, "horizontalViewDistance", 4, 32,
        "$+ chunks" },
    { "Graphics", "Vertical viewing distance:", &Settings::verticalViewDistance, "verticalViewDistance", 4, 32,
        "$+ chunks" },
    { "Graphics", "Field of view:", &Settings::fov, "fov", 30, 120, "$+" },
    { "Graphics", "Camera sensitivity:", &Settings::cameraSensitivity, "cameraSensitivity", 1, 30, "$+" },
    { "Graphics", "God ray samples:", &Settings::godRaySamples, "godRaySamples", 0, 100, "$+" },
    { "Graphics", "Game resolution:", &Settings::framebufferResolution, "framebufferResolution", 1, 100, "$+%" },
    { "Audio", "Master volume:", &Settings::masterVolume, "masterVolume", 0, 100, "$+%" },
};
} // namespace

TEST_F(SettingsEditor, TheScreenShowsGraphicsFirstThenTheOtherPagesAndBackLeaves)
{
    // A screen underneath, so that Back has something recognizable to return to.
    Display::navPush<MessageDisplay>("below");
    Display::navPush<SettingsDisplay>();
    EXPECT_TRUE(shows("Settings"));
    EXPECT_EQ(tabs().getCurrentPage().title, "Graphics");
    EXPECT_EQ(tabTitles(), (std::vector<std::string> { "Graphics", "Audio", "Miscellaneous", "Key bindings" }));
    // The comparison is exact in content and order, so a row added to a page has to be added here
    // as well.
    EXPECT_EQ(pageLabels(),
        (std::vector<std::string> { "Horizontal viewing distance:", "Vertical viewing distance:", "Field of view:",
            "Camera sensitivity:", "God ray samples:", "Game resolution:", "Particle effects:", "Anti-aliasing (FXAA):",
            "Ambient occlusion:", "Shadows:" }));
    openTab("Audio");
    EXPECT_EQ(pageLabels(), (std::vector<std::string> { "Master volume:" }));
    openTab("Miscellaneous");
    EXPECT_EQ(pageLabels(), (std::vector<std::string> { "Temperature scale:" }));

    click("Back");
    EXPECT_TRUE(shows("below")) << "Back returns to the screen underneath";
}

// A drag that leaves the slider on either side stores exactly its end, shows it in the value text
// and writes it to the file; a press in the middle stores a value between them.
TEST_F(SettingsEditor, EverySliderDraggedPastItsEndsStoresExactlyItsRangeAndWritesTheFile)
{
    Display::navPush<SettingsDisplay>();
    for (const SliderRow& row : sliderRows) {
        SCOPED_TRACE(row.label);
        openTab(row.tab);
        Slider<int32_t>* const slider = controlOf<Slider<int32_t>>(row.label);
        ASSERT_NE(slider, nullptr);
        // The places are taken once, before the press: the drag moves the pointer but does not
        // scroll the page.
        const glm::ivec2 middle = middleOf(*slider);
        const int rightEnd = slider->getAbsPos().x + slider->getCurrentSize().x;
        // The drag goes to x = guiSize.x - 1, which has to lie beyond the slider's right end for
        // the test to mean anything. On a screen 400 wide, a right end of 398 passes, as 399 is
        // beyond it; 399 does not.
        ASSERT_LT(rightEnd + 1, guiSize.x);

        // The press alone has to store a value, before any movement. Strict comparisons keep a
        // slider that jumps to one of its ends from passing.
        moveTo(middle);
        send(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
        EXPECT_GT(settings.*row.field, row.min);
        EXPECT_LT(settings.*row.field, row.max);
        EXPECT_TRUE(fileHolds(formatString("$+=$+", row.key, settings.*row.field))) << "written at the press";

        // The button is still down, so this movement is part of the drag although the pointer has
        // left the slider.
        moveTo({ guiSize.x - 1, middle.y });
        EXPECT_EQ(settings.*row.field, row.max);
        EXPECT_TRUE(fileHolds(formatString("$+=$+", row.key, row.max)));
        EXPECT_TRUE(shows(formatString(row.valueText, row.max)));

        moveTo({ 0, middle.y });
        EXPECT_EQ(settings.*row.field, row.min);
        EXPECT_TRUE(fileHolds(formatString("$+=$+", row.key, row.min)));
        EXPECT_TRUE(shows(formatString(row.valueText, row.min)));
        send(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));

        // The pointer goes to the far side from where the drag ended: if the slider still followed
        // it, the setting would jump from its minimum to its maximum.
        moveTo({ guiSize.x - 1, middle.y });
        EXPECT_EQ(settings.*row.field, row.min) << "the release ended the drag";
    }
}

// A settings file may hold numbers no slider spans (view distances from 1 to 126, a field of view
// from 1 to 179, any volume): each slider shows the number as it is, its knob at the end the number
// passed and inside its frame, never past it over the next row.
TEST_F(SettingsEditor, EverySliderShowsANumberBeyondItsEndsWithItsKnobInsideItsFrame)
{
    // Looked up by the row's key. Each number has to lie outside the slider's range, which the
    // loop asserts before using it.
    const std::map<std::string, std::vector<int32_t>> beyond {
        { "horizontalViewDistance", { ChunkWindow::minViewDistance, ChunkWindow::maxViewDistance } },
        { "verticalViewDistance", { ChunkWindow::minViewDistance, ChunkWindow::maxViewDistance } },
        { "fov", { WorldRenderSettings::minFov, WorldRenderSettings::maxFov } },
        { "cameraSensitivity", { -7, 1000 } },
        { "godRaySamples", { -1, 5000 } },
        { "framebufferResolution", { 400 } },
        { "masterVolume", { -20, 250 } },
    };
    Display::navPush<SettingsDisplay>();
    for (const SliderRow& row : sliderRows) {
        for (const int32_t value : beyond.at(row.key)) {
            SCOPED_TRACE(formatString("$+ at $+", row.label, value));
            ASSERT_TRUE(value < row.min || value > row.max) << "a number the slider does not span";
            // The field is set behind the open screen, not through the slider, so the text and the
            // knob are right only if the slider follows the setting itself.
            settings.*row.field = value;
            openTab(row.tab);
            Slider<int32_t>* const slider = controlOf<Slider<int32_t>>(row.label);
            ASSERT_NE(slider, nullptr);
            const glm::ivec2 from = slider->getAbsPos();
            const glm::ivec2 to = from + slider->getCurrentSize();
            std::vector<RecordingGuiPainter::Draw> knobs;
            // The knob is recognized as a rectangle in the action colour whose top lies between
            // the slider's upper and lower edge. Its x is left out of the search, so a knob drawn
            // too far to the side is still found and fails the checks below.
            for (const RecordingGuiPainter::Draw& record : draw().getDraws())
                if (record.kind == RecordingGuiPainter::Kind::Rect && record.colour == Color::action
                    && record.pos.y > from.y && record.pos.y < to.y)
                    knobs.push_back(record);
            ASSERT_EQ(knobs.size(), 1u) << "one knob is drawn";
            // For a slider from x 100 to 180, a number below the range puts the knob at 101 and
            // one above it at 175. Its right edge may then reach 179 at most, which leaves the
            // last pixel column to the frame.
            EXPECT_EQ(knobs[0].pos.x, value < row.min ? from.x + 1 : to.x - 5) << "at the end the number passed";
            EXPECT_LE(knobs[0].pos.x + knobs[0].size.x, to.x - 1) << "inside the white frame";
            EXPECT_TRUE(shows(formatString(row.valueText, value))) << "the number as it is";
        }
    }
}

// A settings file that could not be read at the start was moved aside: the settings screen says
// where, under its pages, until a change of the settings is saved.
TEST_F(SettingsEditor, TheScreenTellsWhereASettingsFileThatCouldNotBeReadWentUntilAChangeIsSaved)
{
    // A FIFO under the settings file's name stands for a file that cannot be read. The name is
    // relative, so it is made in the temporary directory.
    ASSERT_EQ(::mkfifo(settings.getFileName().c_str(), 0600), 0);
    {
        CaptureStdout quiet;
        // The file is read here, so this has to come after the FIFO is made and before the screen
        // that tells of it is opened.
        settings.init("client");
    }
    const std::string told = "The settings file quarrytide-client.conf is not a regular file (a FIFO, a device or a "
                             "folder); it was not read, it was kept as 'quarrytide-client.conf.damaged', and the "
                             "settings keep their values.";
    Display::navPush<SettingsDisplay>();
    const std::optional<RecordingGuiPainter::Draw> notice = findText(told);
    ASSERT_TRUE(notice) << ::testing::PrintToString(textStrings());
    EXPECT_EQ(notice->colour, Color::warning);
    EXPECT_GE(notice->pos.x, 0);
    EXPECT_LE(notice->pos.x + notice->size.x, guiSize.x) << "wrapped at the pages' width";

    Slider<int32_t>* const slider = controlOf<Slider<int32_t>>("Field of view:");
    ASSERT_NE(slider, nullptr);
    // The press stores a new value and so causes a save, which is what takes the notice away.
    moveTo(middleOf(*slider));
    send(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    send(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    EXPECT_FALSE(shows(told)) << "a change was saved";
}

TEST_F(SettingsEditor, EachSwitchFlipsItsOwnSettingAndTheScaleIsSaved)
{
    struct SwitchRow {
        const char* label;
        // A pointer to member, as in SliderRow, here to a field of type bool.
        bool Settings::*field;
        const char* key;
    };
    const SwitchRow rows[] = {
        { "Particle effects:", &Settings::particleEffects, "particleEffects" },
        { "Anti-aliasing (FXAA):", &Settings::fxaa, "fxaa" },
        { "Ambient occlusion:", &Settings::ambientOcclusion, "ambientOcclusion" },
        { "Shadows:", &Settings::shadows, "shadows" },
    };
    Display::navPush<SettingsDisplay>();
    for (const SwitchRow& row : rows) {
        SCOPED_TRACE(row.label);
        // All four start as on for each row, so after the click exactly the clicked one may be
        // off. They are set in memory only; the file shows them as on because a save writes the
        // other settings too.
        for (const SwitchRow& each : rows)
            settings.*each.field = true;
        Switch* const control = controlOf<Switch>(row.label);
        ASSERT_NE(control, nullptr);
        clickAt(middleOf(*control));
        for (const SwitchRow& each : rows) {
            // The clicked row is told by its address, which works because both loops walk the same
            // array by reference. A loop over copies would make each row look different from the
            // clicked one.
            EXPECT_EQ(settings.*each.field, &each != &row) << each.key;
            EXPECT_TRUE(fileHolds(formatString("$+=$+", each.key, &each != &row ? "on" : "off"))) << each.key;
        }
    }

    openTab("Miscellaneous");
    std::vector<IconToggle<TemperatureScale>*> scales = onPage<IconToggle<TemperatureScale>>();
    // Stops the test before scales[2] is used if a toggle is missing; the third one is Kelvin.
    ASSERT_EQ(scales.size(), 3u);
    clickAt(middleOf(*scales[2]));
    EXPECT_EQ(settings.preferredTemperatureScale, TemperatureScale::Kelvin);
    EXPECT_TRUE(fileHolds("preferredTemperatureScale=" + getTemperatureScaleEnumName(TemperatureScale::Kelvin)));
}

TEST_F(SettingsEditor, TheKeyBindingPageListsThirteenActionsAndTheDebuggingOnesOnlyInDeveloperMode)
{
    const std::vector<std::string> playerRows { "Walk forward:", "Walk backwards:", "Walk left:", "Walk right:",
        "Jump:", "Crouch:", "Sprint:", "Inventory:", "Drop item:", "Third person view:", "Show player list:",
        "Open chat:", "Map:" };
    Display::navPush<MessageDisplay>("below");
    for (const bool devMode : { false, true }) {
        SCOPED_TRACE(devMode ? "developer mode" : "no developer mode");
        settings.devMode = devMode;
        Display::navPush<SettingsDisplay>();
        // Turned to the opposite after the screen is built and before its page is opened: a page
        // that read the mode late would list the wrong rows.
        settings.devMode = !devMode;
        openTab("Key bindings");
        std::vector<std::string> expected = playerRows;
        if (devMode)
            expected.insert(expected.end(), { "Toggle the debug overlay:", "Switch GPU debug mode:" });
        EXPECT_EQ(pageLabels(), expected) << "developer mode is read when the panel is built";
        // Each row has one key picker and one reset button, so both counts follow the number of
        // labels.
        EXPECT_EQ(onPage<ScancodePicker>().size(), expected.size());
        EXPECT_EQ(onPage<Button>().size(), expected.size());
        // Takes the screen away so that the next pass builds a new panel under the other mode.
        Display::navPop();
    }
}

// A rebound key is written at once; the reset button of one row restores that action's default key
// and leaves the other changed binding alone.
TEST_F(SettingsEditor, ResetRestoresTheDefaultKeyOfItsOwnActionOnly)
{
    // Taken from the default mapping rather than the current binding, since that is what the reset
    // button has to restore.
    const SDL_Scancode forwardDefault = settings.keyBindings.defaultMapping.at(InputAction::forward);
    Display::navPush<SettingsDisplay>();
    openTab("Key bindings");
    // Both pairs have to be of one type for the braced list to compile; the labels become const
    // char* although their lengths differ.
    for (const auto& [label, key] : { std::pair { "Walk forward:", SDLK_u }, std::pair { "Jump:", SDLK_o } }) {
        ScancodePicker* const picker = controlOf<ScancodePicker>(label);
        ASSERT_NE(picker, nullptr) << label;
        clickAt(middleOf(*picker));
        // The key press goes to the focused widget, so without focus it would not reach the
        // picker.
        ASSERT_TRUE(picker->isFocused()) << label;
        press(key);
    }
    EXPECT_EQ(settings.keyBindings.getScancodeForAction(InputAction::forward), SDL_SCANCODE_U);
    // The file holds scan codes, not key codes: U is written as "forward:24;". The semicolon ends
    // the number, so that a 2 would not pass for 24.
    EXPECT_TRUE(savedFile().find(formatString("forward:$+;", int(SDL_SCANCODE_U))) != std::string::npos);

    Button* const reset = controlOf<Button>("Walk forward:");
    ASSERT_NE(reset, nullptr);
    // Resting the pointer on the button brings up its hint; nothing is clicked yet.
    moveTo(middleOf(*reset));
    EXPECT_TRUE(shows("Reset to default"));
    bool resetFace = false;
    // Several rectangles may lie over one another at this point, so it is enough that one of them
    // has the reset colour.
    for (const RecordingGuiPainter::Draw& face : drawsAt(draw(), middleOf(*reset), RecordingGuiPainter::Kind::Rect))
        resetFace = resetFace || face.colour == Color::reset;
    EXPECT_TRUE(resetFace);
    clickAt(middleOf(*reset));
    EXPECT_EQ(settings.keyBindings.getScancodeForAction(InputAction::forward), forwardDefault);
    EXPECT_EQ(settings.keyBindings.getScancodeForAction(InputAction::jump), SDL_SCANCODE_O);
    const std::string file = savedFile();
    EXPECT_NE(file.find(formatString("forward:$+;", int(forwardDefault))), std::string::npos);
    EXPECT_NE(file.find(formatString("jump:$+;", int(SDL_SCANCODE_O))), std::string::npos);
    // The picker shows a key's name, so the scan code is turned into the key code of the current
    // layout and that into its name.
    EXPECT_TRUE(shows(SDL_GetKeyName(SDL_GetKeyFromScancode(forwardDefault))));
}

// The pause menu's panel: its own two pages first, the first of them shown, then the settings.
TEST_F(SettingsEditor, TheInstalledHooksGiveThePauseMenuThePanelAndSaveAReactorsScale)
{
    installSettingsHooks();
    // Stops the test before an empty factory is called.
    ASSERT_TRUE(getPauseSettingsFactory());
    // The caller's own pages go in as a list, and the factory returns one widget with the settings
    // pages placed after them.
    Widget* const panel = getPauseSettingsFactory()(
        { new TabList::Page(Material::achievementsTab, "Achievements", new Label("achieved", IGuiPainter::opaqueWhite)),
            new TabList::Page(Material::statsIcon, "Stats", new Label("counted", IGuiPainter::opaqueWhite)) });
    // A bare screen around the panel, so that the fixture can draw and click it without a world or
    // a pause menu. It puts the panel in the centre, where tabStrip() looks for the strip anew
    // before each click.
    class PausePanelScreen : public WidgetDisplay {
    public:
        explicit PausePanelScreen(Widget* panel) { setWidget(new Center(panel)); }
    };
    Display::navPush<PausePanelScreen>(panel);
    EXPECT_TRUE(shows("achieved"));
    EXPECT_EQ(tabTitles(),
        (std::vector<std::string> { "Achievements", "Stats", "Graphics", "Audio", "Miscellaneous", "Key bindings" }));

    ASSERT_TRUE(onPanelTemperatureScaleChosen);
    // Calls the hook directly, with no reactor panel open: the choice has to reach both the
    // settings and the file through the hook alone.
    onPanelTemperatureScaleChosen(TemperatureScale::Fahrenheit);
    EXPECT_EQ(settings.preferredTemperatureScale, TemperatureScale::Fahrenheit);
    EXPECT_TRUE(fileHolds("preferredTemperatureScale=" + getTemperatureScaleEnumName(TemperatureScale::Fahrenheit)));
}

} // namespace quarrytide
