/*
 * Edits a borrowed string through byte offsets and draws it in a view that trails the caret. Keys,
 * typed text and mouse drags end in the same selection offsets, which are clamped when used
 * because the string's owner may shorten it between calls. Edits change only the text and the
 * offsets; the next draw settles the scroll position, and presses are translated with the position
 * last drawn. The chat variant runs the common key handling first, then may replace the text with
 * a history line.
 */
#include "ui/TextField.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <utility>

#include "foundation/Clipboard.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

namespace {
constexpr uint32_t maskGlyph = 0x25CF;
constexpr uint32_t colourEscape = 7;

// The top two bits of a UTF-8 continuation byte are 10: of 0xC3 0xA9, the first byte starts a
// character and the second does not.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }
} // namespace

// In the initialisers text.size() reads the parameter, so the offsets may be set before the
// reference member is bound.
TextField::TextField(std::string& text, std::function<void()> onEnter, bool masked)
    : selectionStart(text.size())
    , selectionEnd(text.size())
    , caret(text.size())
    , text(text)
    , onEnter(std::move(onEnter))
    , masked(masked)
{
}

TextField* TextField::withPlaceholder(std::string newPlaceholder)
{
    placeholder = std::move(newPlaceholder);
    return this;
}

TextField* TextField::withLimit(size_t most, Counted unit)
{
    limit = most;
    counted = unit;
    return this;
}

size_t TextField::measure(const std::string& s) const
{
    if (counted == Counted::Bytes)
        return s.size();
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), startsCharacter));
}

void TextField::selectAll()
{
    selectionStart = 0;
    selectionEnd = caret = text.size();
}

void TextField::placeCaret(uint64_t offset) { selectionStart = selectionEnd = caret = offset; }

// With a limit of 5 bytes and "cd" selected in "abcd", 2 bytes are kept and 3 are free. Of "xéy"
// the x and the two-byte é fit and y does not, so the text becomes "abxé", the caret stands at 5
// and cut is set.
void TextField::insert(const std::string& s)
{
    const uint64_t start = clamped(selectionStart);
    const uint64_t end = std::max(start, clamped(selectionEnd));
    const size_t kept = measure(text) - measure(text.substr(start, end - start));
    // The text may already be over the limit, set by its owner or before withLimit; an unsigned
    // subtraction would then wrap to a huge room.
    const size_t room = limit > kept ? limit - kept : 0;
    // The longest start of s that fits, ending before a character.
    size_t fitting = 0;
    size_t counting = 0;
    while (fitting < s.size()) {
        size_t next = fitting + 1;
        while (next < s.size() && !startsCharacter(s[next]))
            ++next;
        counting += counted == Counted::Bytes ? next - fitting : 1;
        if (counting > room)
            break;
        fitting = next;
    }
    cut = fitting < s.size();
    // Leaves the selection standing when not even one character fits. An empty s is not cut, so it
    // goes on and deletes the selection.
    if (fitting == 0 && cut)
        return;
    text = text.substr(0, start) + s.substr(0, fitting) + text.substr(end);
    placeCaret(start + fitting);
}

void TextField::backspace()
{
    cut = false;
    const uint64_t start = clamped(selectionStart);
    const uint64_t end = std::max(start, clamped(selectionEnd));
    if (start == end) {
        if (start == 0) {
            placeCaret(0);
            return;
        }
        // Steps a copy, since the distance between the two offsets is the number of bytes to
        // erase.
        uint64_t previous = start;
        utf8move(text, previous, -1);
        text.erase(previous, start - previous);
        placeCaret(previous);
    } else {
        text.erase(start, end - start);
        placeCaret(start);
    }
}

std::string TextField::getSelectedText() const
{
    const uint64_t start = clamped(selectionStart);
    return text.substr(start, std::max(start, clamped(selectionEnd)) - start);
}

// Walks the text from its start, adding each glyph's width and a one-pixel gap to pen, and picks
// the side of the glyph under x that is nearer. For a glyph 5 wide at pen 0, targets 0 and 1 give
// the offset before it and 2 to 5 the offset after it; the next glyph starts at 6.
uint64_t TextField::getPosByX(int x) const
{
    const int target = x - textInset + viewOffset;
    uint64_t result = text.size();
    int pen = 0;
    uint64_t pos = 0;
    while (pos < text.size()) {
        const uint64_t begin = pos;
        uint32_t codePoint = utf8read(text, pos);
        if (codePoint == '\n') {
            pen = 0;
            continue;
        }
        // An escape takes no width, so it must be skipped whole or the glyphs after it would be
        // measured too far right.
        if (codePoint == colourEscape) {
            // Six hexadecimal digits follow; a cut-short escape ends the text.
            if (text.size() - pos < 6)
                break;
            pos += 6;
            continue;
        }
        if (masked)
            codePoint = maskGlyph;
        const int width = Font::generic.glyphFor(codePoint).width;
        if (pen <= target && target <= pen + width) {
            result = begin;
            if (target - pen >= width / 2)
                result = pos;
        }
        pen += width + 1;
    }
    return result;
}

// The caret may be at either end of the selection; ordering the pair here keeps start at or before
// end, as the editing code expects.
void TextField::updateFromShiftDrag(const ShiftDragStatus& status)
{
    selectionStart = std::min(status.anchor, status.caret);
    selectionEnd = std::max(status.anchor, status.caret);
    caret = status.caret;
}

// The limit is not applied here, so a line longer than it is shown whole.
void TextField::showLine(const std::string& line)
{
    cut = false;
    text = line;
    placeCaret(text.size());
}

// With room 66 and the caret at the end of a text 100 wide, the view moves to 34. Deleting down to
// a width of 80 leaves the caret in sight at 46, but the last step pulls the view back to 14.
void TextField::followCaret(int room)
{
    const int caretX = IGuiPainter::measureText(Font::generic, text.substr(0, clamped(caret)), masked).x;
    if (caretX - viewOffset > room)
        viewOffset = caretX - room;
    if (caretX < viewOffset)
        viewOffset = caretX;
    // Never more than keeps the text's end at the right edge: deleting from the end brings the
    // hidden start back into view.
    const int textWidth = IGuiPainter::measureText(Font::generic, text, masked).x;
    viewOffset = std::clamp(viewOffset, 0, std::max(0, textWidth - room));
}

void TextField::draw(IGuiPainter& painter)
{
    const int h = size.y;
    if (isMouseInside())
        setCursor(Material::textCursor, { 2, 4 });
    const glm::vec4 border = cut ? Color::error : isFocused() ? IGuiPainter::opaqueWhite : Color::faded;
    painter.drawRect(0, 0, size.x, h, border);
    painter.drawRect(1, 1, size.x - 2, h - 2, IGuiPainter::opaqueBlack);
    // The caret may stand a pixel right of the text's last glyph, inside the border.
    followCaret(size.x - 2 * textInset);
    const uint64_t start = clamped(selectionStart);
    const uint64_t end = std::max(start, clamped(selectionEnd));
    // Measured after followCaret, because both ends are placed relative to the view it has just
    // set.
    const int a = IGuiPainter::measureText(Font::generic, text.substr(0, start), masked).x - viewOffset;
    const int b = IGuiPainter::measureText(Font::generic, text.substr(0, end), masked).x - viewOffset;
    // What the view hides is cut at the border, on both sides. Inside the clip the field's own
    // pixel (x, y) is at (x - 1, y - 1).
    const IGuiPainter::Saved saved = painter.save();
    painter.clip({ 1, 1 }, size - 2);
    const int left = textInset - 1;
    if (start != end)
        painter.drawRect(left + a, 2, b - a + 1, h - 6, Color::selection);
    const int textY = getTextPosition().y - 1;
    painter.drawText(Font::generic, left - viewOffset, textY, text, masked, IGuiPainter::opaqueWhite);
    if (text.empty())
        painter.drawText(Font::generic, left, textY, placeholder, false, Color::faded);
    if (isFocused() && start == end)
        painter.drawRect(left + a, 2, 1, h - 6, Color::textInput);
}

void TextField::onMouseMoved(glm::ivec2 position)
{
    Widget::onMouseMoved(position);
    if (!mouseSelecting)
        return;
    const uint64_t pos = getPosByX(position.x);
    // Clamped again at each motion, as the text may have become shorter since the press.
    const uint64_t anchor = clamped(dragAnchor);
    selectionStart = std::min(anchor, pos);
    selectionEnd = std::max(anchor, pos);
    caret = pos;
}

void TextField::onMouseUp(uint8_t button)
{
    mouseSelecting = false;
    Widget::onMouseUp(button);
}

void TextField::onMouseDown(uint8_t)
{
    if (!isMouseInside())
        return;
    focus();
    IWidgetPlatform::current().playSound(Sound::select);
    dragAnchor = getPosByX(mousePos.x);
    placeCaret(dragAnchor);
    mouseSelecting = true;
}

bool TextField::isCtrlHeld() const { return (modifiers & KMOD_CTRL) != 0; }

bool TextField::isShiftHeld() const { return (modifiers & KMOD_SHIFT) != 0; }

// The first step fixes the anchor and later ones move only the caret, so turning back shrinks the
// selection. From caret 2 in "abcd", Shift+Right selects 2 to 3, Shift+Left empties that, and
// another selects 1 to 2.
void TextField::extendShiftSelection(int direction)
{
    if (!shiftDrag.active) {
        shiftDrag.anchor = shiftDrag.caret = direction < 0 ? clamped(selectionStart) : clamped(selectionEnd);
        shiftDrag.active = true;
    }
    shiftDrag.anchor = clamped(shiftDrag.anchor);
    shiftDrag.caret = clamped(shiftDrag.caret);
    utf8move(text, shiftDrag.caret, direction);
    updateFromShiftDrag(shiftDrag);
}

void TextField::onKeyDown(int key)
{
    // The branches below compare and step these members directly, so they must first lie within
    // the current text.
    selectionStart = clamped(selectionStart);
    selectionEnd = std::max(selectionStart, clamped(selectionEnd));
    const bool ctrl = isCtrlHeld();
    const bool shift = isShiftHeld();
    if (key == SDLK_RETURN) {
        onEnter();
    } else if (key == SDLK_BACKSPACE) {
        if (!text.empty())
            backspace();
    } else if ((key == SDLK_LEFT || key == SDLK_RIGHT) && shift) {
        extendShiftSelection(key == SDLK_LEFT ? -1 : 1);
    } else if (key == SDLK_LEFT) {
        // With a selection, a plain arrow only collapses it: from 2 to 5, Left goes to 2 and Right
        // to 5.
        if (selectionStart == selectionEnd && selectionStart > 0)
            utf8move(text, selectionStart, -1);
        placeCaret(selectionStart);
    } else if (key == SDLK_RIGHT) {
        if (selectionStart == selectionEnd && selectionEnd < text.size())
            utf8move(text, selectionEnd, 1);
        placeCaret(selectionEnd);
    } else if (ctrl && key == SDLK_a) {
        selectAll();
    } else if (ctrl && key == SDLK_x) {
        if (!masked && selectionStart != selectionEnd) {
            Clipboard::put(getSelectedText());
            backspace();
        }
    } else if (ctrl && key == SDLK_c) {
        if (!masked && selectionStart != selectionEnd)
            Clipboard::put(getSelectedText());
    } else if (ctrl && key == SDLK_v) {
        if (Clipboard::hasText())
            insert(Clipboard::get());
    }
}

void TextField::onKeyUp(int key)
{
    Widget::onKeyUp(key);
    // The next Shift+arrow then takes a new anchor from the selection as it stands.
    if (key == SDLK_LSHIFT || key == SDLK_RSHIFT)
        shiftDrag.active = false;
}

ChatTextField::ChatTextField(
    std::string& text, const std::vector<std::string>& history, std::function<void()> onEnter, bool masked)
    : TextField(text, std::move(onEnter), masked)
    , history(&history)
    , historyIndex(static_cast<int32_t>(history.size()))
{
}

void ChatTextField::onKeyDown(int key)
{
    if (historyIndex < 0)
        historyIndex = 0;
    TextField::onKeyDown(key);
    // Counted after the base call, since Return runs onEnter there, which may change the history.
    const int32_t count = static_cast<int32_t>(history->size());
    if (count == 0)
        return;
    if (key == SDLK_UP) {
        if (historyIndex > 0)
            --historyIndex;
        if (historyIndex < count)
            showLine((*history)[historyIndex]);
    } else if (key == SDLK_DOWN) {
        // Down on the newest line shows it again, undoing edits made to it; before any Up it does
        // nothing.
        if (historyIndex + 1 < count)
            showLine((*history)[++historyIndex]);
        else if (historyIndex < count)
            showLine((*history)[historyIndex]);
    }
}

} // namespace quarrytide
