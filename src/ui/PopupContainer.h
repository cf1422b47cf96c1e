#pragma once
// The holder of the one open popup: a layout with the popup's content as its only child. The
// widget display gives it the whole screen every frame, so it receives mouse positions in screen
// GUI pixels and every press while it is open; it draws the content at its position inside a
// 1-pixel white border on the popup background. The box goes where it was asked for, moved left
// and up as far as it takes to lie wholly on the screen (from the screen's top-left corner when it
// is larger), at every layout, so a popup opened at the screen's edge or kept open while the
// window shrinks shows whole. A left release outside the content closes the popup. Made only by
// Widget::openPopup.

#include "ui/Layout.h"

namespace quarrytide {

class PopupContainer : public Layout {
public:
    // wanted: the screen position asked for the top-left corner, border included.
    PopupContainer(glm::ivec2 wanted, Widget* content);
    ~PopupContainer() override;

    glm::ivec2 getMinSize() override;
    void layout() override;
    void draw(IGuiPainter& painter) override;
    void onMouseUp(uint8_t button) override;

    Widget& getContent() { return *onlyChild().widget; }
    // Where the box stands since the last layout: the top-left corner of its border.
    glm::ivec2 getPosition() const { return position; }

private:
    glm::ivec2 wanted;
    glm::ivec2 position;
};

} // namespace quarrytide
