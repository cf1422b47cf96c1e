#pragma once
// The device's memory allocator: buffers and images with their memory, placed inside larger
// device allocations so that thousands of small objects cost a handful of vkAllocateMemory
// calls (drivers allow as few as 4096 live allocations). Large objects get memory of their own.
// Callable from any thread: the main thread and loader threads create and destroy objects
// concurrently, so every operation takes the allocator's one mutex, and every Vulkan call on a
// device memory object (allocate, bind, map, flush, unmap) runs under it. A block that no object
// lies in any more is taken out of the lists under it and freed after: giving a large block back
// takes long (a software driver unmaps it page by page), and no other thread can reach it.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quarrytide::Vk {

struct MemoryBlock;

// One placed object: its memory, where in it, and how large. Made and deleted by the allocator.
struct Allocation {
    MemoryBlock* block = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    bool mapped = false;
};

struct HeapBudget {
    uint64_t blockBytes = 0; // bytes of device allocations made by this allocator
    uint64_t allocationBytes = 0; // bytes of objects placed in them
    uint64_t usage = 0; // the heap's usage as the driver reports it, or blockBytes
    uint64_t budget = 0; // what the process may use, as reported, or 80 % of the heap
};

class Allocator {
public:
    struct Limits {
        VkDeviceSize bufferImageGranularity = 1;
        VkDeviceSize nonCoherentAtomSize = 1;
        // Every block is allocated for device-address buffers too (bufferDeviceAddress enabled).
        bool deviceAddresses = false;
    };

    // budgetQuery, when given, is vkGetPhysicalDeviceMemoryProperties2KHR of an instance with
    // VK_EXT_memory_budget enabled on the device.
    Allocator(VkPhysicalDevice physicalDevice, VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
        Limits limits, PFN_vkGetPhysicalDeviceMemoryProperties2KHR budgetQuery);
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Each returns the object with its memory bound, or false (nothing is left behind).
    bool createBuffer(
        const VkBufferCreateInfo& info, VkMemoryPropertyFlags required, VkBuffer& buffer, Allocation*& allocation);
    bool createImage(
        const VkImageCreateInfo& info, VkMemoryPropertyFlags required, VkImage& image, Allocation*& allocation);
    // A buffer bound to the memory of another object's allocation (a linear image's, so that shaders
    // read its texels as words), or false where the buffer cannot lie there. The buffer owns no
    // memory: it goes with vkDestroyBuffer, before the allocation does.
    bool createBufferOver(const VkBufferCreateInfo& info, const Allocation* over, VkBuffer& buffer);
    void destroyBuffer(VkBuffer buffer, Allocation* allocation);
    void destroyImage(VkImage image, Allocation* allocation);

    // The allocation's first byte, or null when its memory cannot be mapped.
    void* map(Allocation* allocation);
    void unmap(Allocation* allocation);
    // Makes host writes of the byte range visible; needed only for memory that is not coherent.
    void flush(const Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);

    std::vector<HeapBudget> getHeapBudgets();
    // Live vkAllocateMemory allocations made by this allocator.
    uint32_t getDeviceMemoryCount();
    // The memory type an allocation was placed in.
    uint32_t getMemoryType(const Allocation* allocation) const;

    // Size of the shared blocks of a heap of that size; objects larger than half of it get
    // memory of their own.
    static VkDeviceSize blockSizeForHeap(VkDeviceSize heapSize);

private:
    // allocate, allocateOfType, newBlock, releaseLocked and freeBlock expect the caller to hold
    // the mutex.
    Allocation* allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required);
    // Places the object and binds it; a failed bind gives the memory back.
    Allocation* allocateAndBind(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
        const std::function<bool(VkDeviceMemory, VkDeviceSize)>& bind);
    Allocation* allocateOfType(uint32_t type, VkDeviceSize size, VkDeviceSize alignment);
    MemoryBlock* newBlock(uint32_t type, VkDeviceSize size, bool dedicated);
    void release(Allocation* allocation);
    // Returns the block to free when the allocation was the last one in it, taken out of the
    // lists and counts.
    std::unique_ptr<MemoryBlock> releaseLocked(Allocation* allocation);
    void freeBlock(MemoryBlock* block);

    VkPhysicalDevice m_physicalDevice;
    VkDevice m_device;
    VkPhysicalDeviceMemoryProperties m_properties;
    Limits m_limits;
    PFN_vkGetPhysicalDeviceMemoryProperties2KHR m_budgetQuery;
    std::mutex m_mutex;
    std::vector<std::vector<std::unique_ptr<MemoryBlock>>> m_blocks; // per memory type
    std::vector<uint64_t> m_heapBlockBytes;
    std::vector<uint64_t> m_heapAllocationBytes;
    uint32_t m_deviceMemoryCount = 0;
};

} // namespace quarrytide::Vk
