#pragma once
// An event that only the host sets: transfer commands recorded behind it stay on the GPU until the
// test opens it, so "not yet run" is a state the test controls while frames go on. Releasing it
// opens it first and waits for the device, so nothing is left waiting on a destroyed event.

#include <memory>

#include <vulkan/vulkan.h>

#include "render/VkCore.h"

namespace quarrytide {

class HostGate {
public:
    explicit HostGate(std::shared_ptr<Vk::Device> gateDevice)
        : device(std::move(gateDevice))
    {
        VkEventCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        if (vkCreateEvent(device->inner(), &info, nullptr, &event) != VK_SUCCESS)
            event = VK_NULL_HANDLE;
    }
    ~HostGate() { release(); }
    HostGate(const HostGate&) = delete;
    HostGate& operator=(const HostGate&) = delete;

    bool isValid() const { return event != VK_NULL_HANDLE; }
    // Makes the transfers recorded after this point wait until the gate opens.
    void holdTransfers(VkCommandBuffer commands) const
    {
        vkCmdWaitEvents(commands, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0,
            nullptr, 0, nullptr);
    }
    void open() const { vkSetEvent(device->inner(), event); }
    void release()
    {
        if (event == VK_NULL_HANDLE)
            return;
        open();
        device->waitIdle();
        vkDestroyEvent(device->inner(), event, nullptr);
        event = VK_NULL_HANDLE;
    }

private:
    std::shared_ptr<Vk::Device> device;
    VkEvent event = VK_NULL_HANDLE;
};

} // namespace quarrytide
