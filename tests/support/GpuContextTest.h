#pragma once
// A test fixture with the test assets, a graphics context with the validation layer on (any
// invalid use ends the process), its frame loop and a scripted display on the screen stack; and a helper that
// records, submits and waits for one command buffer.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"

namespace quarrytide {

// Loads the generic font from the test assets and runs its upload at once, so that the counter
// the upload steps does not outlive the call; what loading logs is kept off the test's output.
void loadTestFont(GraphicsContext& context);

class GpuContextTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Records the commands into a fresh command buffer, submits it and waits until it has run.
    void runOnGpu(const std::function<void(Vk::CommandBuffer&)>& commands);

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

// A widget test on real frames: the widget fixture's platform, a graphics context with the
// validation layer on over the test assets, its frame loop and the test assets' font. What the
// test pushed on the screen stack is popped before the frames go.
class WidgetGpuTest : public WidgetTestBase {
protected:
    void SetUp() override;
    void TearDown() override;

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

} // namespace quarrytide
