#pragma once
// The one-line text editor: it edits the caller's UTF-8 string in place, with a caret and one
// selection held as byte offsets that always lie on code point starts the field produced itself.
// Typing replaces the selection; Backspace deletes it or the code point before the caret; Left
// and Right move by code points, and with Shift held they grow a selection from where it began;
// Ctrl+A selects everything, Ctrl+C and Ctrl+X copy (and cut) the selection to the clipboard,
// except in a masked field, and Ctrl+V pastes. A press places the caret and a drag selects.
// Return runs onEnter. Offsets past the end of the string, which its owner may replace at any
// time, count as its end. A masked field draws every character as a dot.
//
// A text wider than the field scrolls: each draw shifts the view just enough to show the caret
// (the end of the selection that moved last), and no further than leaves the text's end at the
// field's right edge. Presses and drags read positions in the view as it was last drawn. Only the
// view moves: the string and its offsets stay as they are.
//
// A field may hold at most so many bytes or characters, where what it edits has a limit (a name a
// file or a request carries, a chat line a server takes): typing and pasting then stop at the
// limit, keeping whole characters, and the border turns to the error colour until the next edit,
// so the player sees that the rest was not taken.
//
// A ChatTextField also steps with Up and Down through the lines the player sent before.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Widget.h"

namespace quarrytide {

class TextField : public Widget {
public:
    // The text's distance from the field's left edge, with the view at the text's start.
    static constexpr int textInset = 2;

    // What a limit counts: bytes, or characters (a byte that does not continue a UTF-8 sequence
    // starts one, so a stray byte counts as one).
    enum class Counted { Bytes, Characters };

    struct ShiftDragStatus {
        uint64_t anchor = 0;
        uint64_t caret = 0;
        bool active = false;
    };

    // The caret starts at the end of the string, which must outlive the field.
    TextField(
        std::string& text, std::function<void()> onEnter = [] {}, bool masked = false);

    TextField* withPlaceholder(std::string text);
    // The most the field takes from typing and pasting, from now on.
    TextField* withLimit(size_t most, Counted counted = Counted::Bytes);
    void selectAll();
    // Replaces the selection by s and puts the caret after it; by as much of s as the limit leaves
    // room for, and nothing when that is none.
    void insert(const std::string& s);
    // Deletes the selection, or else the code point before the caret.
    void backspace();
    std::string getSelectedText() const;
    // The caret offset nearest to x, in the field's own pixels as the view was last drawn; left
    // of the text or past its last glyph, the end of the string.
    uint64_t getPosByX(int x) const;
    // How many pixels of the text the view hides left of the field, as last drawn.
    int getViewOffset() const { return viewOffset; }
    // Where the text's top-left corner lies in the field's own pixels, as last drawn.
    glm::ivec2 getTextPosition() const { return { textInset - viewOffset, (size.y - 7) / 2 }; }
    void updateFromShiftDrag(const ShiftDragStatus& status);

    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 70, 13 }; }
    void onMouseMoved(glm::ivec2 position) override;
    void onMouseUp(uint8_t button) override;
    void onMouseDown(uint8_t button) override;
    void onKeyDown(int key) override;
    void onKeyUp(int key) override;
    bool isTextInput() override { return true; }
    void onTextInput(const std::string& s) override { insert(s); }
    void getInternalTabOrder(std::vector<Widget*>& order) override { order.push_back(this); }

    uint64_t getSelectionStart() const { return clamped(selectionStart); }
    uint64_t getSelectionEnd() const { return clamped(selectionEnd); }
    const std::string& getText() const { return text; }
    // Whether the last typing or paste was cut at the limit (until the next edit).
    bool wasCut() const { return cut; }
    // The length of text as the limit counts it.
    size_t measure(const std::string& s) const;

protected:
    // The string's contents become line, with the caret at its end.
    void showLine(const std::string& line);

private:
    uint64_t clamped(uint64_t offset) const { return offset < text.size() ? offset : text.size(); }
    bool isCtrlHeld() const;
    bool isShiftHeld() const;
    void extendShiftSelection(int direction);
    // Sets both ends of the selection, and the caret the view follows, to offset.
    void placeCaret(uint64_t offset);
    // Moves the view so that the caret shows, for a text area room pixels wide.
    void followCaret(int room);

    uint64_t dragAnchor = 0;
    bool mouseSelecting = false;
    ShiftDragStatus shiftDrag;
    std::string placeholder;
    uint64_t selectionStart = 0;
    uint64_t selectionEnd = 0;
    // The end of the selection that moved last, which the view keeps in sight.
    uint64_t caret = 0;
    int viewOffset = 0;
    std::string& text;
    std::function<void()> onEnter;
    bool masked;
    // No limit while it is the largest size.
    size_t limit = SIZE_MAX;
    Counted counted = Counted::Bytes;
    bool cut = false;
};

class ChatTextField : public TextField {
public:
    // history holds the sent lines, oldest first, and must outlive the field.
    ChatTextField(
        std::string& text, const std::vector<std::string>& history, std::function<void()> onEnter = [] {},
        bool masked = false);

    void onKeyDown(int key) override;

private:
    const std::vector<std::string>* history;
    int32_t historyIndex;
};

} // namespace quarrytide
