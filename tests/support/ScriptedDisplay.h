#pragma once
// A display whose drawing is whatever the test sets: GPU tests script one frame at a time.

#include <functional>

#include "screens/Display.h"

namespace quarrytide {

class ScriptedDisplay : public Display {
public:
    std::function<void(GraphicsContext&)> script;
    void draw(GraphicsContext& context) override
    {
        if (script)
            script(context);
    }
    void update() override { }
};

} // namespace quarrytide
