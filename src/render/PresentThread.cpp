#include "render/PresentThread.h"

#include <cstdlib>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "render/VkCore.h"

namespace quarrytide {

std::atomic<uint64_t> PresentThread::m_presented { 0 };

namespace {
// The interval of the presented-frames log line; 0 (unset, or not a positive number) logs none.
uint64_t presentedLogInterval()
{
    static const uint64_t interval = [] {
        const char* value = std::getenv(logPresentedFramesVariable);
        const long long parsed = value ? std::atoll(value) : 0;
        return parsed > 0 ? static_cast<uint64_t>(parsed) : uint64_t { 0 };
    }();
    return interval;
}
} // namespace

PresentThread::PresentThread(std::shared_ptr<Vk::Device> device)
    : m_device(std::move(device))
    , m_thread([this] { run(); })
{
}

PresentThread::~PresentThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_handedOver.notify_one();
    m_thread.join();
}

void PresentThread::present(VkSwapchainKHR swapchain, uint32_t imageIndex, VkSemaphore waitSemaphore)
{
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [this] { return !m_pending; });
    m_pending = Presentation { swapchain, imageIndex, waitSemaphore };
    m_queueTaken = false;
    m_handedOver.notify_one();
    m_progress.wait(lock, [this] { return m_queueTaken || !m_pending; });
}

void PresentThread::finish()
{
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [this] { return !m_pending; });
}

void PresentThread::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // A presentation handed over before the end is still made.
        m_handedOver.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending)
            return;
        const Presentation presentation = *m_pending;
        std::unique_lock queue(m_device->queueMutex());
        m_queueTaken = true;
        m_progress.notify_all();
        lock.unlock();
        VkPresentInfoKHR info {};
        info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &presentation.waitSemaphore;
        info.swapchainCount = 1;
        info.pSwapchains = &presentation.swapchain;
        info.pImageIndices = &presentation.imageIndex;
        // An out-of-date swapchain shows up at the next acquisition, which rebuilds it.
        const VkResult presented = vkQueuePresentKHR(m_device->getPresentQueue().inner(), &info);
        queue.unlock();
        if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR) {
            const uint64_t count = ++m_presented;
            if (const uint64_t interval = presentedLogInterval(); interval != 0 && count % interval == 0)
                Log::info(formatString("Presented $+ frames.", count));
        }
        lock.lock();
        m_pending.reset();
        m_progress.notify_all();
    }
}

} // namespace quarrytide
