#pragma once
// The chat field as the world display's overlay: a column that leaves the screen free above a
// row holding the field, 18 pixels from the left edge, 60 from the right and 35 above the bottom,
// so that the chat's lines show above it.

#include <functional>
#include <string>
#include <vector>

#include "ui/Layout.h"

namespace quarrytide {

class ChatTextField;

class ChatOverlay : public Column {
public:
    // The field edits text, browses the sent lines of history (both must outlive it) and runs
    // onEnter on Return; it takes the keyboard focus.
    ChatOverlay(std::string& text, const std::vector<std::string>& history, std::function<void()> onEnter);

    // The field's top on a screen of the given height, as the column lays it out.
    int fieldTop(int screenHeight);
    ChatTextField& getField() const { return *field; }

private:
    ChatTextField* field;
};

} // namespace quarrytide
