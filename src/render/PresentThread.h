#pragma once
// Presents the frame loop's swapchain images from a thread of its own. On a software driver a
// presentation returns only once the device has finished the frame and its picture has been
// copied into the window; made on the main thread, it kept the main thread from recording the
// next frame while the rasteriser threads drew this one, and left them idle while it recorded.
// Here the main thread hands a presentation over and goes on; the thread holds the device's queue
// lock while it presents, so every other use of the queue and the swapchain waits for it to end.
// At most one presentation is pending: handing over the next waits until the one before is done.
// Vulkan types stay behind the device's header.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
    explicit PresentThread(std::shared_ptr<Vk::Device> device);
    // Finishes the pending presentation first.
    ~PresentThread();
    PresentThread(const PresentThread&) = delete;
    PresentThread& operator=(const PresentThread&) = delete;

    // Queues the presentation of the image once the semaphore is signalled. Returns once the
    // thread holds the queue, so a submission made after this call is queued after the
    // presentation, as on a single thread.
    void present(VkSwapchainKHR swapchain, uint32_t imageIndex, VkSemaphore waitSemaphore);
    // Returns once no presentation is pending; the swapchain and the semaphore of the last one
    // may be destroyed after it.
    void finish();
    // Presentations the device took (success or a suboptimal swapchain), by every present
    // thread of the process.
    static uint64_t getPresentedCount() { return m_presented.load(); }

private:
    struct Presentation {
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        uint32_t imageIndex = 0;
        VkSemaphore waitSemaphore = VK_NULL_HANDLE;
    };

    void run();

    std::shared_ptr<Vk::Device> m_device;
    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    std::condition_variable m_progress;
    std::optional<Presentation> m_pending;
    bool m_queueTaken = false;
    bool m_stopping = false;
    std::thread m_thread;
    static std::atomic<uint64_t> m_presented;
};

} // namespace quarrytide
