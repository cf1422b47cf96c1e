#pragma once
// Presents the frame loop's swapchain images from a thread of its own, each once the device has
// drawn its frame. On a software driver a presentation returns only once the device has finished
// the frame and its picture has been copied into the window, and the device's queue must not be
// used by another thread meanwhile. Holding the queue lock across that wait kept the main thread's
// next submission waiting for a whole frame to be drawn: seconds for a frame whose shaders' code
// the driver compiles at its first draw, and all that time the window answered no event. So the
// thread first waits for the frame's fence without the lock and takes the lock only for the
// presentation itself, which then has nothing left to wait for but the copy.
// Presentations are made in the order they are handed over; handing one over never waits. Each
// gets a ticket, and the frame loop uses a frame slot again only once the presentation of the
// slot's last frame is done, so at most one is pending per slot. Vulkan types stay behind the
// device's header.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <vulkan/vulkan.h>

namespace quarrytide {

namespace Vk {
class Device;
}

// When set to a positive number N, every N-th presented frame logs "Presented <count> frames.":
// a sign, for a test that runs the program, that the window is still being drawn.
inline constexpr const char* logPresentedFramesVariable = "QUARRYTIDE_LOG_PRESENTED_FRAMES";

class PresentThread {
public:
    struct Presentation {
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        uint32_t imageIndex = 0;
        // Signalled by the frame's submission, waited on by the presentation.
        VkSemaphore waitSemaphore = VK_NULL_HANDLE;
        // The frame's fence: the presentation is made once it has passed.
        VkFence drawn = VK_NULL_HANDLE;
        // The frame loop's number of the frame, which getLastPresentedFrame reports.
        uint64_t frameNumber = 0;
    };

    explicit PresentThread(std::shared_ptr<Vk::Device> device);
    // Makes the presentations still pending first.
    ~PresentThread();
    PresentThread(const PresentThread&) = delete;
    PresentThread& operator=(const PresentThread&) = delete;

    // Queues the presentation and returns at once with its ticket (from 1 on). The fence and the
    // semaphore must stay until isDone says so for the ticket; the fence is not reset before.
    uint64_t present(const Presentation& presentation);
    // Whether the presentation with the ticket has been made or given up (a lost device passes no
    // fence); ticket 0 stands for none and is done.
    bool isDone(uint64_t ticket) const;
    // Waits until isDone says so for the ticket or the deadline has passed; whether it is done.
    bool waitUntilDone(uint64_t ticket, std::chrono::steady_clock::time_point deadline);
    // Returns once no presentation is pending; the swapchain and the semaphores of the last ones
    // may be destroyed after it.
    void finish();
    // The frame number of the last presentation the device took (success or a suboptimal
    // swapchain); 0 before the first. Any thread.
    uint64_t getLastPresentedFrame() const { return m_lastPresentedFrame.load(); }
    // Presentations the device took, by every present thread of the process.
    static uint64_t getPresentedCount() { return m_presented.load(); }

private:
    void run();
    void make(const Presentation& presentation);

    std::shared_ptr<Vk::Device> m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_handedOver;
    std::condition_variable m_progress;
    // Handed over and not done yet, oldest first; the front one is being made.
    std::deque<Presentation> m_pending;
    uint64_t m_handedOverCount = 0;
    uint64_t m_doneCount = 0;
    bool m_stopping = false;
    std::atomic<uint64_t> m_lastPresentedFrame { 0 };
    std::thread m_thread;
    static std::atomic<uint64_t> m_presented;
};

} // namespace quarrytide
