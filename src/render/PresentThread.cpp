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

uint64_t PresentThread::present(const Presentation& presentation)
{
    uint64_t ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_pending.push_back(presentation);
        ticket = ++m_handedOverCount;
    }
    m_handedOver.notify_one();
    return ticket;
}

bool PresentThread::isDone(uint64_t ticket) const
{
    const std::lock_guard lock(m_mutex);
    return m_doneCount >= ticket;
}

bool PresentThread::waitUntilDone(uint64_t ticket, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_progress.wait_until(lock, deadline, [&] { return m_doneCount >= ticket; });
}

void PresentThread::finish()
{
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [this] { return m_pending.empty(); });
}

void PresentThread::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // Presentations handed over before the end are still made.
        m_handedOver.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
        if (m_pending.empty())
            return;
        const Presentation presentation = m_pending.front();
        lock.unlock();
        make(presentation);
        lock.lock();
        m_pending.pop_front();
        ++m_doneCount;
        m_progress.notify_all();
    }
}

void PresentThread::make(const Presentation& presentation)
{
    // Only a lost device fails the wait; its frames are never shown, and the frame loop's freeze
    // check ends the program.
    if (vkWaitForFences(m_device->inner(), 1, &presentation.drawn, VK_TRUE, UINT64_MAX) != VK_SUCCESS)
        return;
    VkPresentInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &presentation.waitSemaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &presentation.swapchain;
    info.pImageIndices = &presentation.imageIndex;
    VkResult presented = VK_SUCCESS;
    {
        const std::lock_guard queue(m_device->queueMutex());
        // An out-of-date swapchain shows up at the next acquisition, which rebuilds it.
        presented = vkQueuePresentKHR(m_device->getPresentQueue().inner(), &info);
    }
    if (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR)
        return;
    // Counted and logged before the frame is published as presented: whatever another thread
    // does once it sees the frame presented (logs the world as shown) comes after this line.
    const uint64_t count = ++m_presented;
    if (const uint64_t interval = presentedLogInterval(); interval != 0 && count % interval == 0)
        Log::info(formatString("Presented $+ frames.", count));
    m_lastPresentedFrame = presentation.frameNumber;
}

} // namespace quarrytide
