/*
 * Gathers copies from several threads into one submission at a time. record appends to the current
 * command buffer under the mutex and returns that batch's generation; sync, once the previous
 * batch's fence has passed, swaps the two buffers and submits the filled one. init must run before
 * either.
 */
#include "render/TransferManager.h"

#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"

namespace quarrytide {

void TransferManager::release()
{
    m_fence.reset();
    for (int index = 0; index < 2; ++index) {
        m_commandBuffers[index].reset();
        m_commandPools[index].reset();
    }
    m_device.reset();
}

void TransferManager::init(std::shared_ptr<Vk::Device> device)
{
    m_device = std::move(device);
    for (int index = 0; index < 2; ++index) {
        m_commandPools[index] = std::make_shared<Vk::CommandPool>(
            m_device, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, *m_device->getQueueFamilies().graphicsFamily);
        m_commandBuffers[index]
            = std::make_shared<Vk::CommandBuffer>(m_device, m_commandPools[index], VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    }
    m_commandBuffers[m_current]->begin(0);
}

int32_t TransferManager::addTransfer(const Vk::Buffer& source, const Vk::Buffer& destination, uint64_t size)
{
    return record([&](Vk::CommandBuffer& commands) {
        commands.transitionBufferToTransferDst(destination);
        commands.copyBuffer(source, 0, destination, 0, size);
        commands.transitionBufferToShaderRead(destination);
    });
}

int32_t TransferManager::record(const std::function<void(Vk::CommandBuffer&)>& commands)
{
    // Held while the callback runs, so the callback must not call record or addTransfer itself.
    const std::lock_guard lock(m_mutex);
    commands(*m_commandBuffers[m_current]);
    m_hasTransfers = true;
    return m_generation;
}

void TransferManager::sync()
{
    if (m_fence) {
        if (!m_fence->wait(0))
            return;
        m_fence.reset();
        // A copy in the first batch gets generation 1; the sync that submits it moves m_generation
        // to 2, and a later one that finds the fence passed makes this 1, so
        // hasGenerationPassed(1) turns true.
        ++m_completedGeneration;
    }
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_hasTransfers)
        return;
    m_hasTransfers = false;
    Vk::CommandBuffer& batch = *m_commandBuffers[m_current];
    m_current = 1 - m_current;
    // This buffer's last batch has passed its fence above, so it may be reset.
    m_commandBuffers[m_current]->reset(0);
    m_commandBuffers[m_current]->begin(0);
    ++m_generation;
    // Recorders now write to the other buffer, so the batch can be ended and submitted without the
    // lock.
    lock.unlock();
    batch.end();
    m_fence = std::make_shared<Vk::Fence>(m_device, 0);
    batch.submit(m_fence.get());
}

} // namespace quarrytide
