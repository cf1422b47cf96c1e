#include "render/UploadBatches.h"

#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/SdlFunctions.h"
#include "foundation/Utilities.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"

namespace quarrytide {

namespace {
// The software driver runs a frame's commands after every upload submitted before them, so a
// frame's presentation waits for its batch: a burst of uploads is spread over a few frames.
constexpr size_t maxUploadsPerBatch = 64;
// The main thread's time for finishing steps in one run.
constexpr std::chrono::microseconds finishingBudget(2000);

struct PostedUpload {
    std::shared_ptr<Vk::CommandBuffer> commands;
    std::function<void(GraphicsContext&)> finish;
};

struct SubmittedUploads {
    std::unique_ptr<Vk::Fence> fence;
    uint64_t submitTicks = 0;
    std::vector<PostedUpload> uploads;
    // How many of them have been finished (and released).
    size_t finished = 0;
};

struct UploadBatchState {
    std::mutex mutex;
    // Handed over and not yet submitted; guarded by mutex.
    std::vector<PostedUpload> handedOver;
    // A pump closure is queued or running; guarded by mutex.
    bool pumpPosted = false;
    // Submitted, oldest first; main thread only.
    std::deque<SubmittedUploads> submitted;
};

// Never destroyed: a graphics context with static storage (a tool's or a benchmark's) is
// destroyed at exit, and its destructor still runs the pump.
UploadBatchState& uploadBatchState()
{
    static UploadBatchState* const state = new UploadBatchState();
    return *state;
}

void runUploadPump(GraphicsContext& context);

// Called with the state's mutex held.
void postUploadPump(UploadBatchState& state)
{
    if (state.pumpPosted)
        return;
    state.pumpPosted = true;
    GraphicsContext::onNextFrame(runUploadPump);
}

// Ends every command buffer and submits them all in one submission whose fence covers them.
void submitUploadBatch(GraphicsContext& context, UploadBatchState& state, std::vector<PostedUpload> batch)
{
    std::vector<VkCommandBuffer> handles;
    handles.reserve(batch.size());
    for (const PostedUpload& upload : batch) {
        upload.commands->end();
        handles.push_back(upload.commands->inner());
    }
    SubmittedUploads submitted;
    submitted.fence = std::make_unique<Vk::Fence>(context.getDevice(), 0);
    submitted.submitTicks = sdl::SDL_GetTicks64();
    VkSubmitInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = static_cast<uint32_t>(handles.size());
    info.pCommandBuffers = handles.data();
    const std::lock_guard queue(context.getDevice()->queueMutex());
    if (vkQueueSubmit(context.getDevice()->getGraphicsQueue().inner(), 1, &info, submitted.fence->inner())
        != VK_SUCCESS)
        crash("Failed to submit a command buffer!");
    submitted.uploads = std::move(batch);
    state.submitted.push_back(std::move(submitted));
}

// On the main thread: finishes the oldest batch if the GPU is done with it, submits what was
// handed over since, and stays posted while anything is left.
void runUploadPump(GraphicsContext& context)
{
    UploadBatchState& state = uploadBatchState();
    if (!state.submitted.empty()) {
        SubmittedUploads& oldest = state.submitted.front();
        if (oldest.fence->wait(0)) {
            // The steps and what they release (staging copies, command pools) may take a while
            // on a busy machine: past the budget the rest waits for the next run.
            const auto start = std::chrono::steady_clock::now();
            while (
                oldest.finished < oldest.uploads.size() && std::chrono::steady_clock::now() - start < finishingBudget) {
                PostedUpload upload = std::move(oldest.uploads[oldest.finished++]);
                upload.finish(context);
            }
            if (oldest.finished == oldest.uploads.size())
                state.submitted.pop_front();
        } else if (FrameLoop::freezeLimitFor(*context.getDevice()) == FreezeLimit::Applies
            && sdl::SDL_GetTicks64() - oldest.submitTicks > FrameLoop::freezeLimitMs) {
            crash(FrameLoop::freezeMessage);
        }
    }
    std::vector<PostedUpload> batch;
    {
        const std::lock_guard lock(state.mutex);
        if (state.handedOver.size() <= maxUploadsPerBatch) {
            batch.swap(state.handedOver);
        } else {
            const auto end = state.handedOver.begin() + maxUploadsPerBatch;
            batch.assign(std::make_move_iterator(state.handedOver.begin()), std::make_move_iterator(end));
            state.handedOver.erase(state.handedOver.begin(), end);
        }
    }
    if (!batch.empty())
        submitUploadBatch(context, state, std::move(batch));
    const std::lock_guard lock(state.mutex);
    state.pumpPosted = false;
    if (!state.submitted.empty() || !state.handedOver.empty())
        postUploadPump(state);
}
} // namespace

void postUpload(std::shared_ptr<Vk::CommandBuffer> commands, std::function<void(GraphicsContext&)> finish)
{
    UploadBatchState& state = uploadBatchState();
    const std::lock_guard lock(state.mutex);
    state.handedOver.push_back(PostedUpload { std::move(commands), std::move(finish) });
    postUploadPump(state);
}

} // namespace quarrytide
