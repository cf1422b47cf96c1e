#pragma once
// Where the world display's 2D pass puts its texts, as plain functions of sizes and times: the
// chat's area among the other things on screen (the HUD, an open panel, the debug texts), the
// chat lines broken into rows of that area's width and stacked from its bottom, how long a line
// stays in view, and the places of the two debug texts. All sizes are GUI pixels.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace quarrytide {

class Font;

// A rectangle of the screen; empty when either side is 0 or less.
struct GuiBox {
    glm::ivec2 pos { 0 };
    glm::ivec2 size { 0 };

    int right() const { return pos.x + size.x; }
    int bottom() const { return pos.y + size.y; }
    bool isEmpty() const { return size.x <= 0 || size.y <= 0; }
    bool overlaps(const GuiBox& other) const;
    // The box grown by margin pixels on every side.
    GuiBox grown(int margin) const;
    bool operator==(const GuiBox&) const = default;
};

// The smallest box that holds both; an empty box adds nothing.
GuiBox unite(const GuiBox& a, const GuiBox& b);

// The rectangle inside bounds that overlaps none of the taken boxes and on which a text column at
// most maxWidth wide shows the most: the widest up to usefulWidth (narrower, its lines would
// break between a word or two), then the largest min(width, maxWidth) x height, and among equal
// ones the lowest, then the leftmost. An empty box when no free rectangle is at least minSize.
GuiBox chooseChatArea(
    const GuiBox& bounds, const std::vector<GuiBox>& taken, int maxWidth, int usefulWidth, glm::ivec2 minSize);

// One chat line broken at spaces into rows no wider than a width, and the colour each row starts
// in: the line's colour, or the last colour escape of the rows before it.
struct WrappedChatLine {
    std::vector<std::string> rows;
    std::vector<glm::vec3> startColours;
};
WrappedChatLine wrapChatLine(const Font& font, const std::string& text, glm::vec3 colour, int width);

// The rows a chat area shows, counted over all rows of all shown lines, oldest first: the newest
// row sits at the bottom unless the reader scrolled back by scroll rows (clamped here to what
// there is to scroll).
struct ChatRowWindow {
    int first = 0;
    int count = 0;
    int scroll = 0;
    int maxScroll = 0;
    bool operator==(const ChatRowWindow&) const = default;
};
ChatRowWindow chatRowWindow(int totalRows, int areaHeight, int rowHeight, int scroll);

// The time an overlay covered the chat: from the last frame drawn without it until the first
// frame drawn after it closed, in the ticks the chat lines are stamped with.
struct ChatCover {
    uint32_t from = 0;
    uint32_t until = 0;
};
// The moment from which a line received at the given ticks counts its age: a line that arrived
// while an overlay covered the chat counts from the overlay's close, so the player still meets it
// afterwards.
uint32_t chatAgeStart(uint32_t received, const std::vector<ChatCover>& covers);
// A line shows fully for 3 seconds of age, then fades out over 3 more.
constexpr int64_t chatLineLifetime = 6000;
float chatLineAlpha(int64_t ageMilliseconds);

// Where the debug texts go on a screen, given the width of each line of the left one: the left
// text at (50, 3); the right one right-aligned a pixel from the right edge, at y = 15 or as little
// lower as keeps it clear of the left text's lines. Where no such place lies inside the screen,
// the left text moves as far left as leftmost and that is tried again; failing that, the right
// text goes below the left one.
struct DebugTextPlaces {
    glm::ivec2 left { 0 };
    glm::ivec2 right { 0 };
};
DebugTextPlaces placeDebugTexts(
    glm::ivec2 screen, const std::vector<int>& leftLineWidths, int lineHeight, glm::ivec2 rightSize, int leftmost);

} // namespace quarrytide
