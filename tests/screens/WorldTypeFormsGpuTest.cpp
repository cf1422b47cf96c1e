// Both world types' creation forms in a tab list on a real frame: a seed typed through SDL's
// event queue is drawn in the seed field and read back, and becomes the survival settings.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/WidgetDisplay.h"
#include "screens/WorldTypeForms.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"
#include "ui/Containers.h"
#include "ui/PopupContainer.h"
#include "ui/TabList.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
// Keeps plain pointers to both forms after handing them to the tab list, so the test can question
// the same objects that are drawn and typed into.
class FormsScreen : public WidgetDisplay {
public:
    FormsScreen()
    {
        survival = makeCreationForm("main:survival", [] {});
        flat = makeCreationForm("main:flat", [] {});
        setWidget(new Margin<10, 0, 0, 10>(new TabList(new TabList::Page(Material::white, "Survival", survival),
            new TabList::Page(Material::white, "Flat", flat))));
    }
    WorldTypeCreationForm* survival = nullptr;
    WorldTypeCreationForm* flat = nullptr;
};

// The first text field in the tree under widget.
TextField* findTextField(Widget& widget)
{
    if (auto* const field = dynamic_cast<TextField*>(&widget))
        return field;
    // The search goes depth first in child order and descends only through Layout widgets. A field
    // inside any other kind of container is not found and gives null.
    if (auto* const layout = dynamic_cast<Layout*>(&widget))
        for (const Layout::Child& child : layout->getChildren())
            if (TextField* const found = findTextField(*child.widget))
                return found;
    return nullptr;
}

void pushAndDeliver(WidgetDisplay& screen, std::vector<SDL_Event> events)
{
    SDL_PumpEvents();
    // Pumping first moves pending system events into the queue, so the flush drops them too and
    // only the given events are left to deliver.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (SDL_Event& event : events)
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    SDL_Event event;
    // Key releases are polled but not passed on, so the release of A after Ctrl+A never reaches
    // the screen.
    while (SDL_PollEvent(&event))
        if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT)
            screen.onEvent(event);
}

SDL_Event textInput(const char* text)
{
    SDL_Event event;
    // The zeroed event keeps the text terminated: strncpy copies at most one byte less than the
    // array holds, and the last byte stays 0.
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}
} // namespace

class WorldTypeFormsGpu : public WidgetGpuTest { };

TEST_F(WorldTypeFormsGpu, ATypedSeedIsDrawnAndBecomesTheSurvivalSettings)
{
    Display::navPush<FormsScreen>();
    // The cast is unchecked and relies on navPush having just made a FormsScreen the current
    // display.
    auto& screen = static_cast<FormsScreen&>(*Display::getCurrent());
    TextField* const field = findTextField(*screen.survival);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(drawAndShoot(*frames)) << "a first frame places the field";

    // Tab focuses the seed field; Ctrl+A and Backspace clear the random seed; then the text.
    pushAndDeliver(screen, { keyEvent(SDL_KEYDOWN, SDLK_TAB) });
    ASSERT_TRUE(field->isFocused());
    pushAndDeliver(screen, { keyEvent(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL), keyEvent(SDL_KEYUP, SDLK_a) });
    pushAndDeliver(screen, { keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE), textInput("4"), textInput("2") });
    EXPECT_EQ(field->getText(), "42");

    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const auto lit = [&](glm::ivec2 pixel) {
        // Each GUI pixel covers 4 x 4 pixels of the shot, and the sample is taken near the middle
        // of that block: GUI pixel (3, 5) reads shot pixel (14, 22).
        const RGBABytes colour
            = shot->getColor({ static_cast<uint32_t>(pixel.x * 4 + 2), static_cast<uint32_t>(pixel.y * 4 + 2) });
        return colour.r > 200 && colour.g > 200 && colour.b > 200;
    };
    // The text starts 2 pixels in and its 7 rows are centred in the field: a height of 20 puts
    // them 6 pixels down.
    const glm::ivec2 textAt = field->getAbsPos() + glm::ivec2(2, (field->getCurrentSize().y - 7) / 2);
    const int width = IGuiPainter::measureText(Font::generic, "42", false).x;
    ASSERT_GT(width, 4);
    int litInText = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < width; ++x)
            litInText += lit(textAt + glm::ivec2(x, y));
    EXPECT_GT(litInText, 6) << "the digits are drawn in white";
    // Checks 38 columns from 2 pixels past the text. With a width of 12 these are x = 14 to 51,
    // where the digits of a longer seed would still show.
    for (int y = 0; y < 7; ++y)
        for (int x = width + 2; x < width + 40; ++x)
            EXPECT_FALSE(lit(textAt + glm::ivec2(x, y))) << "nothing of the random seed is left at " << x << ", " << y;

    EXPECT_TRUE(screen.survival->isAcceptable());
    std::vector<uint8_t> blob;
    screen.survival->makeSettings()->serialize(blob);
    // The seed is written as eight bytes, lowest first, so 42 fills the first byte and leaves the
    // other seven 0.
    EXPECT_EQ(blob, (std::vector<uint8_t> { 42, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_TRUE(screen.flat->isAcceptable());
}

} // namespace quarrytide
