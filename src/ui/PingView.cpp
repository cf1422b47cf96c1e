/*
 * Maps a pinger's state to a child widget and adds a tool tip on hover. The builder given to the
 * base class watches the state and calls makePicture with it, while draw reads the pinger afresh
 * for the text.
 */
#include "ui/PingView.h"

#include <algorithm>
#include <memory>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "render/CubemapAnimation.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Pictures.h"

namespace quarrytide {

PingView::PingView(Pinger& pinger)
    : CompoundWidget(new Builder<Pinger::State>([&pinger] { return pinger.getState(); },
        [&pinger](Pinger::State state) {
            // The time is read once, when the answer arrives: it never changes afterwards.
            return makePicture(state, state == Pinger::State::Answered ? pinger.getTimeMS() : 0);
        }))
    , pinger(pinger)
{
}

// The bounds are inclusive and tested in rising order, so 4 ms gives ping3 and 5 ms gives ping2.
Material& PingView::signalFor(uint32_t timeMs)
{
    if (timeMs <= 1)
        return Material::ping4;
    if (timeMs <= 4)
        return Material::ping3;
    if (timeMs <= 9)
        return Material::ping2;
    return Material::ping1;
}

int PingView::getWidestPicture()
{
    int widest = Material::pingError.width();
    for (const Material* const signal : { &Material::ping1, &Material::ping2, &Material::ping3, &Material::ping4 })
        widest = std::max(widest, signal->width());
    // Every frame counts, because an AnimationView's minimum size follows the frame it currently
    // shows.
    for (const std::shared_ptr<Material>& frame : Animation::pinging.frames)
        widest = std::max(widest, frame->width());
    return widest;
}

// timeMs matters only for Answered; the constructor passes 0 for the other states. The caller
// receives a widget allocated with new.
Widget* PingView::makePicture(Pinger::State state, uint32_t timeMs)
{
    switch (state) {
    case Pinger::State::Pending:
        return new AnimationView(Animation::pinging);
    case Pinger::State::Failed:
        return new IconLabel(Material::pingError);
    case Pinger::State::Answered:
        return new IconLabel(signalFor(timeMs));
    }
    // Reached only by a value outside the three cases, as each of them returns.
    crash("Unexpected pinger state.");
}

void PingView::draw(IGuiPainter& painter)
{
    CompoundWidget::draw(painter);
    if (!isMouseInside())
        return;
    ToolTip& toolTip = painter.createToolTip();
    toolTip.addLine(IGuiPainter::opaqueWhite, pinger.getAddr());
    // The error text is read only in the Failed state and the time only in Answered.
    switch (pinger.getState()) {
    case Pinger::State::Pending:
        toolTip.addLine(Color::faded, "Pinging...");
        break;
    case Pinger::State::Failed:
        toolTip.addLine(Color::error, pinger.getError());
        break;
    case Pinger::State::Answered:
        toolTip.addLine(Color::faded, formatString("Ping: $+ms", pinger.getTimeMS()));
        break;
    }
}

} // namespace quarrytide
