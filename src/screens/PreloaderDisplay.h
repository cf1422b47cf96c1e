#pragma once
// The client's first screen, pushed by the main loop before it handles the first event. It will
// load the client's assets on a background thread behind a progress bar; for now it is an empty
// screen with the default event handling, so Escape or closing the window ends the program.

#include "screens/Display.h"

class PreloaderDisplay : public Display {
public:
    void draw(GraphicsContext& context) override;
    void update() override;
};
