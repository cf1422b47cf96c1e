#pragma once
// One render pass of the world frame. A stage records draws into its secondary command buffer
// while the frame drawer walks the world, in whatever order callers issue them, then replays the
// buffer inside its render pass in the frame's primary command buffer, timed with two GPU
// timestamps where the device has them. Each frame drawer owns one of each of the five stages.
// Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/AverageTimeTracker.h"

namespace quarrytide {

class FrameDrawer;

namespace Vk {
class Buffer;
class CommandBuffer;
class Framebuffer;
class Pipeline;
class QueryPool;
class RenderPass;
}

class DrawStage {
public:
    using FramebufferGetter = std::function<Vk::Framebuffer&()>;
    // One colour per attachment up to the last one the pass clears.
    using ClearValues = std::vector<std::array<float, 4>>;

    DrawStage(std::string name, FrameDrawer& drawer, Vk::RenderPass& renderPass, Vk::Framebuffer& framebuffer,
        Vk::Pipeline& pipeline, ClearValues clearValues);
    // The framebuffer is asked for at the start and at the end of every frame.
    DrawStage(std::string name, FrameDrawer& drawer, Vk::RenderPass& renderPass, FramebufferGetter framebufferGetter,
        Vk::Pipeline& pipeline, ClearValues clearValues);
    virtual ~DrawStage();
    DrawStage(const DrawStage&) = delete;
    DrawStage& operator=(const DrawStage&) = delete;

    // Begins the stage buffer inside the pass, binds the pipeline, viewport and scissor, then
    // the stage's first sets.
    void initFrame();
    // Ends the stage buffer and replays it in the render pass of the primary buffer; the GPU
    // time of this stage's previous use (same frame in flight, finished) becomes a sample.
    void encodeInto(Vk::CommandBuffer& primary);
    Vk::CommandBuffer& getStageBuffer() { return *stageBuffer; }
    const std::string& getName() const { return name; }
    // Milliseconds, over the last 120 uses; 0.01 before the first sample.
    double getAverageTime() const { return timeTracker.getAverage(); }
    // Starts the average afresh from the next use (a benchmark counts from a given frame on).
    void restartAverageTime() { timeTracker.clear(); }

protected:
    // Milliseconds between the two timestamps of the stage's last use.
    double lastTimeMs() const;
    virtual void onFrameBegins() = 0;
    virtual void onFrameEnds() { }
    // The size of the render targets; the combine stage draws at the window size.
    virtual glm::uvec2 getFramebufferExtent();
    // The pass and pipeline of this frame; a stage may switch between passes that are compatible
    // with its pipeline's layout.
    virtual Vk::RenderPass& getRenderPass() { return renderPass; }
    virtual Vk::Pipeline& getPipeline() { return pipeline; }
    // Records what precedes and what follows the stage's pass in the primary buffer, inside the
    // stage's timing.
    virtual void beforePass(Vk::CommandBuffer& primary) { (void)primary; }
    virtual void afterPass(Vk::CommandBuffer& primary) { (void)primary; }
    // Asked once a frame, after the stage's draws are recorded: whether the pass is recorded at
    // all. A stage whose pass would change nothing that a later pass reads, its targets' layouts
    // included, may leave it out (a pass that clears its targets costs the software driver a
    // walk over every tile of them even where it draws nothing).
    virtual bool recordsPass() { return true; }

    FrameDrawer& drawer;
    Vk::RenderPass& renderPass;
    FramebufferGetter framebufferGetter;
    Vk::Pipeline& pipeline;
    std::shared_ptr<Vk::CommandBuffer> stageBuffer;
    ClearValues clearValues;
    std::unique_ptr<Vk::QueryPool> timerQueries;
    // The two timestamps of the stage's use before last, copied there by the GPU as the last use
    // began, where they were long written. They are read from this memory once the frame's fence
    // has passed, instead of asking the driver for the query results, which the software driver
    // answers only after the whole device is idle (the other frame in flight included); a copy
    // right after the pass would hold the driver's queue until the rasteriser has drawn it, so
    // that it could not set up the next pass meanwhile.
    std::shared_ptr<Vk::Buffer> timestamps;
    // Whether the last use wrote its timestamps, and whether it copied those of the use before.
    bool timestampsWritten = false;
    bool timestampsCopied = false;
    std::string name;
    AverageTimeTracker timeTracker;
};

} // namespace quarrytide
