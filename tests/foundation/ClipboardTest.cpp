#include "foundation/Clipboard.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

namespace quarrytide {

TEST(Clipboard, TextPutIsTextGot)
{
    // SDL keeps the clipboard itself when the video driver has none, as the dummy driver does.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();

    Clipboard::put("caf\xc3\xa9 line one\nline two");
    EXPECT_TRUE(Clipboard::hasText());
    EXPECT_EQ(Clipboard::get(), "caf\xc3\xa9 line one\nline two");

    Clipboard::put("");
    EXPECT_FALSE(Clipboard::hasText());
    EXPECT_EQ(Clipboard::get(), "");

    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Clipboard, WithoutVideoNothingIsThere)
{
    Clipboard::put("ignored");
    EXPECT_FALSE(Clipboard::hasText());
    EXPECT_EQ(Clipboard::get(), "");
}

} // namespace quarrytide
