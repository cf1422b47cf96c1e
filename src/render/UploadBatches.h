#pragma once
// Uploads recorded off the main thread and submitted by the main thread in batches, without a
// frame ever waiting for one.
//
// A loader thread records an upload into a command buffer of its own (GraphicsContext::
// createAsyncCommandBuffer, begun and still recording) and hands it over with postUpload, together
// with the step that finishes it (drop the staging buffers, publish the result, count progress).
// The main thread, in the closures the graphics context runs at the start of each frame, ends and
// submits the uploads handed over since the last batch (at most 64, the rest wait for the next
// frame) in one queue submission with one fence, and in a later frame that finds the fence
// signalled runs their finishing steps in hand-over order, for at most 2 ms a frame (the rest in
// the next frames). Each run of the pump submits at most one batch and finishes steps of at most
// one, and a fence that stays unsignalled past the freeze limit ends the program with the freeze
// text, as a wait would, where the limit applies to the device (FrameLoop::freezeLimitFor).
// Render-internal header.

#include <functional>
#include <memory>

namespace quarrytide {

class GraphicsContext;

namespace Vk {
class CommandBuffer;
}

// Callable from any thread. The finishing step runs on the main thread once the GPU has run the
// commands; the command buffer is kept until then. Every upload handed over before the graphics
// context is destroyed is submitted and finished by its destructor at the latest.
void postUpload(std::shared_ptr<Vk::CommandBuffer> commands, std::function<void(GraphicsContext&)> finish);

} // namespace quarrytide
