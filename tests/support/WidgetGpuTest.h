#pragma once
// A widget test on a real screen: the test assets, a graphics context with the validation layer
// on, its frame loop and the test assets' font, as the client has them when it draws widgets. The
// test pushes its own screen and pops it; the fixture releases the rest in the order the device
// needs.

#include <memory>

#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"

namespace quarrytide {

class WidgetGpuTest : public WidgetTestBase {
protected:
    void SetUp() override;
    void TearDown() override;

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

} // namespace quarrytide
