#include "view/ChatOverlay.h"

#include "net/ChatAllowance.h"
#include "ui/Containers.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
constexpr int fieldRight = 60;
constexpr int fieldBottom = 35;
} // namespace

ChatOverlay::ChatOverlay(
    std::string& text, const std::vector<std::string>& history, std::function<void()> onEnter, int left)
    : field(new ChatTextField(text, history, std::move(onEnter)))
{
    // The longest line a server takes: the field stops there, in single-player as on a server.
    field->withLimit(ChatAllowance::maxCharacters, TextField::Counted::Characters);
    addChildren(WithProportion<1>(), makeSpacer(),
        new Row(makeSpacer({ left, 0 }), WithProportion<1>(), field, makeSpacer({ fieldRight, 0 })),
        makeSpacer({ 0, fieldBottom }));
    field->focus();
}

int ChatOverlay::fieldTop(int screenHeight) { return screenHeight - fieldBottom - field->getMinSize().y; }

} // namespace quarrytide
