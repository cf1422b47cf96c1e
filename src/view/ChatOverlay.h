#pragma once
// The chat field as the world display's overlay: a column that leaves the screen free above a
// row holding the field, by default 18 pixels from the left edge, 60 from the right and 35 above
// the bottom, so that the chat's lines show above it. The field takes a line as long as a server
// takes one.

#include <functional>
#include <string>
#include <vector>

#include "ui/Layout.h"

namespace quarrytide {

class ChatTextField;

class ChatOverlay : public Column {
public:
    static constexpr int defaultLeft = 18;

    // The field edits text, browses the sent lines of history (both must outlive it) and runs
    // onEnter on Return; it takes the keyboard focus. It starts left pixels from the left edge.
    ChatOverlay(std::string& text, const std::vector<std::string>& history, std::function<void()> onEnter,
        int left = defaultLeft);

    // The field's top on a screen of the given height, as the column lays it out.
    int fieldTop(int screenHeight);
    ChatTextField& getField() const { return *field; }

private:
    ChatTextField* field;
};

} // namespace quarrytide
