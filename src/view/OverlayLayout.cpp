#include "view/OverlayLayout.h"

#include <algorithm>

#include <glm/common.hpp>

#include "render/Font.h"
#include "ui/Label.h"

namespace quarrytide {

namespace {
// More of a line than any chat area shows: a 256-character line of 4-byte characters with a
// sender's name before it. A longer line from a peer is cut here, so breaking it into rows costs
// no more than that.
constexpr size_t maxShownChatBytes = 2048;

void addEdge(std::vector<int>& edges, int edge, int from, int to) { edges.push_back(std::clamp(edge, from, to)); }

void sortUnique(std::vector<int>& edges)
{
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
}

// Whether a tick count lies after another, across the counter's wrap.
bool isAfter(uint32_t ticks, uint32_t other) { return static_cast<int32_t>(ticks - other) > 0; }
} // namespace

bool GuiBox::overlaps(const GuiBox& other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    return pos.x < other.right() && other.pos.x < right() && pos.y < other.bottom() && other.pos.y < bottom();
}

GuiBox GuiBox::grown(int margin) const { return { pos - margin, size + 2 * margin }; }

GuiBox unite(const GuiBox& a, const GuiBox& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const glm::ivec2 from = glm::min(a.pos, b.pos);
    const glm::ivec2 to = glm::max(a.pos + a.size, b.pos + b.size);
    return { from, to - from };
}

GuiBox chooseChatArea(
    const GuiBox& bounds, const std::vector<GuiBox>& taken, int maxWidth, int usefulWidth, glm::ivec2 minSize)
{
    // A largest free rectangle has each side on the bounds or on a side of a taken box, so only
    // those edges need trying; the boxes are few (the HUD's layers, a panel, the debug texts).
    std::vector<int> xs { bounds.pos.x, bounds.right() };
    std::vector<int> ys { bounds.pos.y, bounds.bottom() };
    std::vector<GuiBox> inside;
    for (const GuiBox& box : taken) {
        if (!box.overlaps(bounds))
            continue;
        inside.push_back(box);
        addEdge(xs, box.pos.x, bounds.pos.x, bounds.right());
        addEdge(xs, box.right(), bounds.pos.x, bounds.right());
        addEdge(ys, box.pos.y, bounds.pos.y, bounds.bottom());
        addEdge(ys, box.bottom(), bounds.pos.y, bounds.bottom());
    }
    sortUnique(xs);
    sortUnique(ys);
    const auto isFree = [&inside](const GuiBox& candidate) {
        return std::none_of(inside.begin(), inside.end(), [&](const GuiBox& box) { return box.overlaps(candidate); });
    };

    GuiBox best;
    int bestWidth = -1;
    int64_t bestScore = -1;
    for (size_t left = 0; left < xs.size(); ++left)
        for (size_t right = left + 1; right < xs.size(); ++right) {
            const int width = xs[right] - xs[left];
            if (width < minSize.x)
                continue;
            for (size_t top = 0; top < ys.size(); ++top)
                for (size_t bottom = top + 1; bottom < ys.size(); ++bottom) {
                    const GuiBox candidate { { xs[left], ys[top] }, { width, ys[bottom] - ys[top] } };
                    if (!isFree(candidate))
                        break; // a taller box with the same top overlaps it too
                    if (candidate.size.y < minSize.y)
                        continue;
                    // Up to the useful width, a wider area wins whatever its height: a tall strip a
                    // word or two wide breaks every line into pieces. Past it, the text shown counts.
                    const int usable = std::min({ width, maxWidth, usefulWidth });
                    const int64_t score
                        = static_cast<int64_t>(std::min(width, maxWidth)) * static_cast<int64_t>(candidate.size.y);
                    const bool better = usable > bestWidth
                        || (usable == bestWidth
                            && (score > bestScore
                                || (score == bestScore
                                    && (candidate.bottom() > best.bottom()
                                        || (candidate.bottom() == best.bottom() && candidate.pos.x < best.pos.x)))));
                    if (better) {
                        best = candidate;
                        bestWidth = usable;
                        bestScore = score;
                    }
                }
        }
    best.size.x = std::min(best.size.x, maxWidth);
    return best;
}

WrappedChatLine wrapChatLine(const Font& font, const std::string& text, glm::vec3 colour, int width)
{
    size_t length = std::min(text.size(), maxShownChatBytes);
    while (length < text.size() && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length; // back to the start of a code point
    const std::string wrapped = wrapText(font, text.substr(0, length), std::max(width, 1));

    WrappedChatLine line;
    size_t start = 0;
    while (true) {
        const size_t end = wrapped.find('\n', start);
        line.rows.push_back(wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // An escape holds to the end of the line, across the breaks. A row may end in one (a break
    // after it): the space added lets the walk read it, as it would read it unbroken.
    for (const std::string& row : line.rows) {
        line.startColours.push_back(colour);
        layoutText(font, row + " ", false, {}, [&colour](glm::vec3 next) { colour = next; });
    }
    return line;
}

ChatRowWindow chatRowWindow(int totalRows, int areaHeight, int rowHeight, int scroll)
{
    ChatRowWindow window;
    const int fitting = rowHeight > 0 ? std::max(areaHeight, 0) / rowHeight : 0;
    window.count = std::min(std::max(totalRows, 0), fitting);
    window.maxScroll = std::max(totalRows, 0) - window.count;
    window.scroll = std::clamp(scroll, 0, window.maxScroll);
    window.first = std::max(totalRows, 0) - window.count - window.scroll;
    return window;
}

uint32_t chatAgeStart(uint32_t received, const std::vector<ChatCover>& covers)
{
    for (const ChatCover& cover : covers)
        if (isAfter(received, cover.from) && !isAfter(received, cover.until))
            return cover.until;
    return received;
}

float chatLineAlpha(int64_t ageMilliseconds)
{
    constexpr int64_t fullyShown = chatLineLifetime / 2;
    if (ageMilliseconds < fullyShown)
        return 1.0f;
    const float faded = static_cast<float>(ageMilliseconds - fullyShown) / static_cast<float>(fullyShown);
    return std::clamp(1.0f - faded, 0.0f, 1.0f);
}

DebugTextPlaces placeDebugTexts(
    glm::ivec2 screen, const std::vector<int>& leftLineWidths, int lineHeight, glm::ivec2 rightSize, int leftmost)
{
    constexpr int gap = 4;
    constexpr int top = 15;
    DebugTextPlaces places { { 50, 3 }, { screen.x - rightSize.x - 1, top } };
    const auto lineBox = [&](size_t line) {
        return GuiBox { places.left + glm::ivec2(0, static_cast<int>(line) * lineHeight),
            { leftLineWidths[line], lineHeight } };
    };
    // The highest place at the right edge whose box is clear of every line of the left text.
    const auto findRightPlace = [&]() -> bool {
        std::vector<int> tops { top };
        for (size_t line = 0; line < leftLineWidths.size(); ++line)
            tops.push_back(std::max(lineBox(line).bottom() + gap, top));
        std::sort(tops.begin(), tops.end());
        for (const int y : tops) {
            const GuiBox right { { places.right.x, y }, rightSize };
            if (right.bottom() > screen.y)
                break;
            bool clear = true;
            for (size_t line = 0; line < leftLineWidths.size() && clear; ++line)
                clear = !lineBox(line).grown(gap).overlaps(right);
            if (clear) {
                places.right.y = y;
                return true;
            }
        }
        return false;
    };
    if (rightSize.x <= 0 || rightSize.y <= 0 || findRightPlace())
        return places;
    places.left.x = std::min(leftmost, places.left.x);
    if (findRightPlace())
        return places;
    places.left.x = 50;
    places.right.y = places.left.y + static_cast<int>(leftLineWidths.size()) * lineHeight + gap;
    return places;
}

} // namespace quarrytide
