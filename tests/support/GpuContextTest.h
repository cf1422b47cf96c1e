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

namespace quarrytide {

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

} // namespace quarrytide
