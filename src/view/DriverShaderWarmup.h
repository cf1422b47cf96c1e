#pragma once
// The world's shaders compiled by a software rasteriser before the world's first frame needs them.
// Such a driver compiles a pipeline's shaders at its first draw, on its only queue: with an empty
// driver cache the terrain pass alone took seconds there, and every present waited behind it, the
// loading screen's included. The warm-up builds the world's pipelines on a device of its own (its
// own instance, no window; one for the pipelines a world's first frame draws, then one for the
// rest) on a thread of its own, and draws each once into one-pixel targets with an empty scissor,
// so that no pixel is shaded: the driver compiles and keeps what it compiled in its shader cache
// on disk, where the window's device finds it at its first world frame. Each draw is a submission
// of its own: nobody waits for a warm-up, and one told to end (a new size, the client's end) stops
// between two pipelines. A hardware device, which compiles when a pipeline is made, never needs
// it.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <utility>

#include <glm/vec2.hpp>

#include "foundation/TestHold.h"

namespace quarrytide {

class GraphicsContext;
struct WorldRenderObjects;
struct WorldSetLayouts;

namespace Vk {
class CommandBuffer;
class Device;
class Pipeline;
}

namespace DriverShaderWarmup {

// The window's own device, while its loading screen is shown: draws each pipeline a world's first
// frame draws, a few a loading frame, as the warm-up does (one-pixel targets, an empty scissor,
// the order of a frame). The driver then loads from its cache (or compiles) the shaders that frame
// looks up, and builds the triangle set-up code it keeps nowhere but in memory, a few pipelines
// at a time beside the loading screen instead of all at once in the world's first frame, which
// held the window for a quarter of a second with a warm cache. Main thread.
class FirstFramePrimer {
public:
    // The objects' pipelines of a first frame and the window's interface pipeline, drawn after
    // them; it holds them, and what it draws with, for as long as it lives (a frame that recorded
    // its draws holds it in turn, FrameLoop::holdResource).
    FirstFramePrimer(GraphicsContext& context, const WorldRenderObjects& objects, const WorldSetLayouts& layouts,
        const std::shared_ptr<Vk::Pipeline>& interface);
    ~FirstFramePrimer();
    FirstFramePrimer(const FirstFramePrimer&) = delete;
    FirstFramePrimer& operator=(const FirstFramePrimer&) = delete;

    // Records the next pipeline's draw into the commands, outside any render pass; false once
    // every one has been recorded.
    bool primeNext(Vk::CommandBuffer& commands);
    bool isDone() const;
    // The pipelines drawn so far, and how many it draws.
    size_t drawnCount() const;
    size_t totalCount() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// Starts the warm-up of the pipelines that world objects for this window (its extent, the
// swapchain's format, the render extent) would have, unless one is in its first batch or the
// device is not a software rasteriser. Never waits: a warm-up past its first batch (for another
// size) is told to end and left to end alone, and this one takes its place. Its second batch
// begins once allowed (onWorldShown), at once when `worldShown` says it already is. Main thread.
void start(const Vk::Device& windowDevice, VkFormat swapchainFormat, glm::uvec2 windowExtent, glm::uvec2 renderExtent,
    bool worldShown = false);
// Whether the shaders a world's first frame uses are compiled, or no warm-up runs (none was
// started, or it has ended); the rest are compiled after them. Any thread.
bool isFirstFrameReady();
// The draws of the present warm-up's first batch done so far and in all, for a loading screen's
// bar; (0, 0) without a warm-up, and 0 in all until the batch's pipelines are built. Any thread.
std::pair<uint32_t, uint32_t> getFirstBatchProgress();
// Lets a started warm-up go on to its second batch: a world has been shown and its view box has
// streamed in (or a while has passed since). Any thread.
void onWorldShown();
// Tells every warm-up to end and joins each: one ends before its next pipeline (a batch not begun
// is skipped), so this waits at most for the pipeline each one is building or drawing. The client
// calls it once its window is gone.
void finish();
// While it says so, a warm-up started from now on waits before it begins and before each of its
// pipelines, until it is told to end: tests hold the warm-up there. Unset, the hold lasts while
// the file that holdFileVariable names exists, for tests that run the client whole.
inline TestHold hold;
inline constexpr const char* holdFileVariable = "QUARRYTIDE_TEST_HOOK_HOLD_SHADER_WARMUP_WHILE_EXISTS";

// The warm-up itself, on the calling thread: the number of pipelines drawn, or 0 where the device
// it made is not a software rasteriser of the same name as the window's.
uint32_t run(
    const Vk::Device& windowDevice, VkFormat swapchainFormat, glm::uvec2 windowExtent, glm::uvec2 renderExtent);

} // namespace DriverShaderWarmup

} // namespace quarrytide
