#pragma once
// The state of one server ping as a picture: an animation while the query runs, an error sign
// when it failed, and signal bars by the round-trip time when the server answered. Hovering
// shows the address and the result. The view only reads the pinger, which must outlive it; the
// picture is made again only when the pinger's state changes. Main thread only.

#include <cstdint>

#include "net/ServerSession.h"
#include "ui/Containers.h"

namespace quarrytide {

class PingView : public CompoundWidget {
public:
    explicit PingView(Pinger& pinger);

    // The layout, then the tool tip while the mouse is inside: the address, then "Pinging...",
    // the error or "Ping: <t>ms".
    void draw(IGuiPainter& painter) override;

    // The picture of a state, a new widget; any state beyond the three stops the program.
    static Widget* makePicture(Pinger::State state, uint32_t timeMs);
    // Four bars up to 1 ms, three up to 4 ms, two up to 9 ms, one from 10 ms.
    static Material& signalFor(uint32_t timeMs);
    // The width of the widest picture of any state, so that what holds a view can keep one width.
    static int getWidestPicture();

private:
    Pinger& pinger;
};

} // namespace quarrytide
