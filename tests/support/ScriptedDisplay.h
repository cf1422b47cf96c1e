#pragma once
// A display whose drawing is whatever the test sets: GPU tests script one frame at a time.

#include <functional>

#include "render/FrameLoop.h"
#include "screens/Display.h"

namespace quarrytide {

class ScriptedDisplay : public Display {
public:
    std::function<void(FrameLoop&)> script;
    void draw(FrameLoop& frame) override
    {
        if (script)
            script(frame);
    }
    void update() override { }
};

} // namespace quarrytide
