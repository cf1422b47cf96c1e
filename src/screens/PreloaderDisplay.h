#pragma once
// The client's first screen, pushed by the main loop before it handles the first event. It loads
// the client's assets behind a progress bar and then hands over to the client (the function it
// was made with), which opens a world
// named on the command line. There are no loading tasks yet, so it hands over at its first update
// and stays as the bottom screen.

#include <functional>

#include "screens/Display.h"

namespace quarrytide {

class PreloaderDisplay : public Display {
public:
    explicit PreloaderDisplay(std::function<void()> onFinished = {});

    void draw(GraphicsContext& context) override;
    void update() override;

private:
    std::function<void()> onFinished;
    bool finished = false;
};

}  // namespace quarrytide
