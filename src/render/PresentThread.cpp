#include "render/PresentThread.h"

#include "render/VkCore.h"

namespace quarrytide {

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
        vkQueuePresentKHR(m_device->getPresentQueue().inner(), &info);
        queue.unlock();
        lock.lock();
        m_pending.reset();
        m_progress.notify_all();
    }
}

} // namespace quarrytide
