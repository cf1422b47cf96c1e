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

// What a warm-up compiles for: the world pipelines' shaders are specialised to the render extent
// and the window's extent, and their combine pass writes images of the swapchain's format.
struct Target {
    VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
    glm::uvec2 windowExtent { 0 };
    glm::uvec2 renderExtent { 0 };
    bool operator==(const Target&) const = default;
};

// How far the shaders of objects for a target are compiled beside the window.
enum class Warmth {
    // Not yet, or a warm-up for another target runs.
    Cold,
    // Those a world's first frame draws (the first of the two batches).
    FirstFrame,
    // Every one, or there is nothing to wait for: no warm-up runs (none was started, the device
    // compiles when a pipeline is made, or the warm-ups were finished), or the one for the target
    // could not run.
    Whole,
};

// The window's own device: draws pipelines of world objects once each, a few a frame, as the
// warm-up does (one-pixel targets, an empty scissor, the order of a frame). The driver then loads
// from its cache (or compiles) the shaders a frame looks up, and builds the triangle set-up code it
// keeps nowhere but in memory, a few pipelines at a time beside the frames instead of all at once
// in the first frame that draws with the objects, which held the window for a quarter of a second
// with a warm cache. Loading frames draw those of a world's first frame into their own commands,
// after which the window's interface pipeline is drawn; the objects rebuilt for a new size inside
// a world have every pipeline they made drawn, in commands of their own, before they are put in.
// Main thread.
class FirstFramePrimer {
public:
    enum class Pipelines { FirstFrame, Made };
    // The objects' pipelines and, where given, the window's interface pipeline drawn after those
    // of the first frame; it holds them, and what it draws with, for as long as it lives (a frame
    // that recorded its draws holds it in turn, FrameLoop::holdResource).
    FirstFramePrimer(GraphicsContext& context, const WorldRenderObjects& objects, const WorldSetLayouts& layouts,
        const std::shared_ptr<Vk::Pipeline>& interface, Pipelines pipelines = Pipelines::FirstFrame);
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

// Starts the warm-up of the pipelines that world objects for the target would have, unless one
// for the same target runs or has run, or the device is not a software rasteriser. Never waits:
// a warm-up for another target, in whichever batch, is told to end and left to end alone (it
// stops before its next pipeline), and this one takes its place, so that the window's device never
// meets shaders of a new size that nobody compiled. Its second batch begins once allowed
// (onWorldShown), at once when `worldShown` says it already is. Main thread.
void start(const Vk::Device& windowDevice, const Target& target, bool worldShown = false);
// How far the shaders of objects for the target are compiled beside the window. Any thread.
Warmth warmthFor(const Target& target);
// Whether the present warm-up has its first batch in, or none runs. Any thread.
bool isFirstFrameReady();
// The draws of the present warm-up's first batch done so far and in all, for a loading screen's
// bar; (0, 0) without a warm-up, and 0 in all until the batch's pipelines are built. Any thread.
std::pair<uint32_t, uint32_t> getFirstBatchProgress();
// Lets a started warm-up go on to its second batch: a world has been shown and its view box has
// streamed in (or a while has passed since). Any thread.
void onWorldShown();
// Tells every warm-up to end and joins each: one ends before its next pipeline (a batch not begun
// is skipped), so this waits for the pipeline each one is building or drawing. Only an orderly
// teardown calls it (with the window's context); the client's program ends without it, and its
// process's end takes a warm-up that sits in the driver.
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
