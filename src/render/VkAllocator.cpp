/*
 * Creates buffers and images together with their memory by carving ranges out of shared blocks
 * kept in one list per memory type. A create call makes the Vulkan object, asks for its memory
 * requirements, walks the memory types, takes room from an existing or new block and binds under
 * the mutex. Releasing runs the path backwards: the range merges into its neighbours, and a block
 * left without objects is freed or kept as a spare. Host mapping is done per block and counted, so
 * objects sharing a block share one mapping. Per-heap byte totals change along with the blocks and
 * objects and feed the budget report.
 */
#include "render/VkAllocator.h"

#include <algorithm>

#include "render/VkRecord.h"

namespace quarrytide::Vk {

// One vkAllocateMemory allocation with the free ranges inside it (offset to size, merged with
// their neighbours on release). A dedicated block holds exactly one object.
struct MemoryBlock {
    uint32_t memoryType = 0;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    bool dedicated = false;
    // Keyed by offset, so neighbours in the map are neighbours in memory. Two ranges in it never
    // touch or overlap, because giveBack merges those that would.
    std::map<VkDeviceSize, VkDeviceSize> freeRanges;
    // Counts the Allocation records pointing here; the block may leave the lists only once this is
    // zero.
    uint32_t liveAllocations = 0;
    // Host address of the block's first byte, or null while unmapped. It is set exactly while
    // mapCount, the number of allocations currently mapped, is above zero.
    void* mapped = nullptr;
    uint32_t mapCount = 0;
};

namespace {
// Divides instead of masking, so the alignment need not be a power of two, but it must not be
// zero. With alignment 64, 100 becomes 128 and 128 stays 128.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Finds room in the block's free ranges (first fit) and carves the object out of it.
std::optional<VkDeviceSize> carve(MemoryBlock& block, VkDeviceSize size, VkDeviceSize alignment)
{
    for (auto it = block.freeRanges.begin(); it != block.freeRanges.end(); ++it) {
        // The pair is copied, not referenced, because the entry is erased below while start and
        // length are still needed.
        const auto [start, length] = *it;
        const VkDeviceSize offset = alignUp(start, alignment);
        if (offset + size > start + length)
            continue;
        // What is left on either side goes back as free ranges. Taking 50 bytes at alignment 64
        // from the range 100 to 300 places the object at 128 and leaves 100 to 128 and 178 to 300.
        block.freeRanges.erase(it);
        if (offset > start)
            block.freeRanges.emplace(start, offset - start);
        if (offset + size < start + length)
            block.freeRanges.emplace(offset + size, start + length - offset - size);
        return offset;
    }
    return std::nullopt;
}

// Takes exactly the offset and size that carve handed out. The following range is merged first,
// then the preceding one takes in the result: with 0 to 64 and 128 to 192 free, returning 64 to
// 128 first gives 64 to 192, then 0 to 192.
void giveBack(MemoryBlock& block, VkDeviceSize offset, VkDeviceSize size)
{
    auto it = block.freeRanges.emplace(offset, size).first;
    const auto next = std::next(it);
    if (next != block.freeRanges.end() && it->first + it->second == next->first) {
        it->second += next->second;
        block.freeRanges.erase(next);
    }
    if (it != block.freeRanges.begin()) {
        const auto previous = std::prev(it);
        if (previous->first + previous->second == it->first) {
            previous->second += it->second;
            block.freeRanges.erase(it);
        }
    }
}
} // namespace

VkDeviceSize Allocator::blockSizeForHeap(VkDeviceSize heapSize)
{
    constexpr VkDeviceSize largeBlock = 64ull << 20;
    // Small heaps (a few hundred MB of device-local memory on some integrated parts) are split
    // finer, so one half-empty block does not hold an eighth of the heap.
    if (heapSize >= 1ull << 30)
        return largeBlock;
    // An eighth of the heap, rounded up to a whole MiB: 256 MiB gives 32 MiB and 100 MiB gives 13
    // MiB. The outer maximum keeps a heap size of zero from giving a block size of zero.
    return std::max<VkDeviceSize>(alignUp(heapSize / 8, 1ull << 20), 1ull << 20);
}

Allocator::Allocator(VkPhysicalDevice physicalDevice, VkDevice device,
    const VkPhysicalDeviceMemoryProperties& properties, Limits limits,
    PFN_vkGetPhysicalDeviceMemoryProperties2KHR budgetQuery)
    : m_physicalDevice(physicalDevice)
    , m_device(device)
    , m_properties(properties)
    , m_limits(limits)
    , m_budgetQuery(budgetQuery)
    , m_blocks(properties.memoryTypeCount)
    , m_heapBlockBytes(properties.memoryHeapCount, 0)
    , m_heapAllocationBytes(properties.memoryHeapCount, 0)
{
}

// Takes no lock, so no other thread may still be using the allocator. Objects should be destroyed
// beforehand: an Allocation that outlives this points at a deleted MemoryBlock.
Allocator::~Allocator()
{
    for (auto& blocks : m_blocks) {
        for (auto& block : blocks)
            freeBlock(block.get());
    }
}

// The buffer has to exist before its memory can be chosen, since Vulkan reports requirements per
// object. If no memory can be bound, the buffer is destroyed again and both outputs end up null;
// if vkCreateBuffer itself fails, allocation is left as it was.
bool Allocator::createBuffer(
    const VkBufferCreateInfo& info, VkMemoryPropertyFlags required, VkBuffer& buffer, Allocation*& allocation)
{
    if (vkCreateBuffer(m_device, &info, nullptr, &buffer) != VK_SUCCESS)
        return false;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
    allocation = allocateAndBind(requirements, required, [&](VkDeviceMemory memory, VkDeviceSize offset) {
        return vkBindBufferMemory(m_device, buffer, memory, offset) == VK_SUCCESS;
    });
    if (allocation)
        return true;
    vkDestroyBuffer(m_device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    return false;
}

bool Allocator::createBufferOver(const VkBufferCreateInfo& info, const Allocation* over, VkBuffer& buffer)
{
    if (vkCreateBuffer(m_device, &info, nullptr, &buffer) != VK_SUCCESS)
        return false;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
    bool bound = false;
    // The buffer must fit in the allocation's size, accept its offset within the block and allow
    // the block's memory type. A block of type 3, for instance, needs bit 8 in memoryTypeBits.
    if (requirements.size <= over->size && over->offset % requirements.alignment == 0
        && (requirements.memoryTypeBits & (1u << over->block->memoryType)) != 0) {
        const std::lock_guard lock(m_mutex);
        // The new buffer is not counted in liveAllocations, so it does not keep the block alive;
        // the allocation underneath has to outlive it.
        bound = vkBindBufferMemory(m_device, buffer, over->block->memory, over->offset) == VK_SUCCESS;
    }
    if (bound)
        return true;
    vkDestroyBuffer(m_device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    return false;
}

bool Allocator::createImage(
    const VkImageCreateInfo& info, VkMemoryPropertyFlags required, VkImage& image, Allocation*& allocation)
{
    if (vkCreateImage(m_device, &info, nullptr, &image) != VK_SUCCESS)
        return false;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(m_device, image, &requirements);
    allocation = allocateAndBind(requirements, required, [&](VkDeviceMemory memory, VkDeviceSize offset) {
        return vkBindImageMemory(m_device, image, memory, offset) == VK_SUCCESS;
    });
    if (allocation)
        return true;
    vkDestroyImage(m_device, image, nullptr);
    image = VK_NULL_HANDLE;
    return false;
}

// The bind callback runs with the mutex held, and the mutex is not recursive, so the callback must
// not call a method of this class that locks.
Allocation* Allocator::allocateAndBind(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
    const std::function<bool(VkDeviceMemory, VkDeviceSize)>& bind)
{
    // Binding reads the device memory object, which another thread may be mapping: Vulkan wants
    // every use of one memory object kept apart, so binding happens under the lock too.
    const std::lock_guard lock(m_mutex);
    Allocation* const allocation = allocate(requirements, required);
    if (!allocation || bind(allocation->block->memory, allocation->offset))
        return allocation;
    // The failed object was counted as placed, so it is released the usual way, which may empty
    // its block. The block is then freed with the lock still held.
    if (const std::unique_ptr<MemoryBlock> emptied = releaseLocked(allocation))
        freeBlock(emptied.get());
    return nullptr;
}

// The handle goes first: once the range is released, another thread may place a new object in it
// at once. The allocation must not be null, as releasing reads through it.
void Allocator::destroyBuffer(VkBuffer buffer, Allocation* allocation)
{
    vkDestroyBuffer(m_device, buffer, nullptr);
    release(allocation);
}

void Allocator::destroyImage(VkImage image, Allocation* allocation)
{
    vkDestroyImage(m_device, image, nullptr);
    release(allocation);
}

// Tries the memory types in index order and moves on to the next match when one has no room.
// Vulkan orders the types so that, among those suiting a request, an earlier one is at least as
// good.
Allocation* Allocator::allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required)
{
    for (uint32_t type = 0; type < m_properties.memoryTypeCount; ++type) {
        if (!(requirements.memoryTypeBits & (1u << type)))
            continue;
        const VkMemoryPropertyFlags flags = m_properties.memoryTypes[type].propertyFlags;
        if ((flags & required) != required)
            continue;
        // Buffers and images share blocks, so every object keeps the granularity apart from its
        // neighbours; flushes of non-coherent memory are whole atoms, so an object there owns
        // whole atoms.
        VkDeviceSize alignment = std::max(requirements.alignment, m_limits.bufferImageGranularity);
        // Taking the larger value satisfies both limits because Vulkan makes these alignments
        // powers of two.
        if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && !(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
            alignment = std::max(alignment, m_limits.nonCoherentAtomSize);
        // The size is rounded as well, so the object's end is aligned too: 1000 bytes at alignment
        // 1024 take 1024.
        if (Allocation* allocation = allocateOfType(type, alignUp(requirements.size, alignment), alignment))
            return allocation;
    }
    return nullptr;
}

Allocation* Allocator::allocateOfType(uint32_t type, VkDeviceSize size, VkDeviceSize alignment)
{
    const uint32_t heap = m_properties.memoryTypes[type].heapIndex;
    const VkDeviceSize blockSize = blockSizeForHeap(m_properties.memoryHeaps[heap].size);
    MemoryBlock* chosen = nullptr;
    std::optional<VkDeviceSize> offset;
    // With 64 MiB blocks, objects up to 32 MiB share; a larger one skips straight to a dedicated
    // block.
    if (size <= blockSize / 2) {
        for (auto& block : m_blocks[type]) {
            if (!block->dedicated && (offset = carve(*block, size, alignment))) {
                chosen = block.get();
                break;
            }
        }
        if (!chosen && (chosen = newBlock(type, blockSize, false)))
            offset = carve(*chosen, size, alignment);
    }
    // Large objects get memory of their own, and so do small ones when the heap has no room for
    // one more shared block.
    if (!chosen && (chosen = newBlock(type, size, true)))
        offset = carve(*chosen, size, 1);
    if (!chosen || !offset)
        return nullptr;
    ++chosen->liveAllocations;
    // Counts the rounded size, the same value releaseLocked subtracts later through
    // allocation->size.
    m_heapAllocationBytes[heap] += size;
    return new Allocation { chosen, *offset, size, false };
}

MemoryBlock* Allocator::newBlock(uint32_t type, VkDeviceSize size, bool dedicated)
{
    auto info = makeRecord<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = size;
    info.memoryTypeIndex = type;
    auto flags = makeRecord<VkMemoryAllocateFlagsInfoKHR>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO_KHR);
    // Vulkan requires this flag on memory that a buffer with device-address usage is bound to. A
    // shared block may receive such a buffer at any time, so it is set for the block as a whole.
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT_KHR;
    if (m_limits.deviceAddresses)
        info.pNext = &flags;
    VkDeviceMemory memory;
    if (vkAllocateMemory(m_device, &info, nullptr, &memory) != VK_SUCCESS)
        return nullptr;
    auto block = std::make_unique<MemoryBlock>();
    block->memoryType = type;
    block->memory = memory;
    block->size = size;
    block->dedicated = dedicated;
    block->freeRanges.emplace(0, size);
    ++m_deviceMemoryCount;
    m_heapBlockBytes[m_properties.memoryTypes[type].heapIndex] += size;
    // The list holds pointers, so the returned address stays valid when the vector grows or other
    // blocks are erased; Allocation::block relies on that.
    return m_blocks[type].emplace_back(std::move(block)).get();
}

void Allocator::release(Allocation* allocation)
{
    // Declared outside the locked scope, so the block's record survives the unlock and
    // vkFreeMemory does not hold up other threads.
    std::unique_ptr<MemoryBlock> emptied;
    {
        const std::lock_guard lock(m_mutex);
        emptied = releaseLocked(allocation);
    }
    if (emptied)
        freeBlock(emptied.get());
}

std::unique_ptr<MemoryBlock> Allocator::releaseLocked(Allocation* allocation)
{
    MemoryBlock* const block = allocation->block;
    // An object released while still mapped gives up its share of the block's mapping, and the
    // last share unmaps the block.
    if (allocation->mapped && --block->mapCount == 0) {
        vkUnmapMemory(m_device, block->memory);
        block->mapped = nullptr;
    }
    m_heapAllocationBytes[m_properties.memoryTypes[block->memoryType].heapIndex] -= allocation->size;
    giveBack(*block, allocation->offset, allocation->size);
    delete allocation;
    if (--block->liveAllocations > 0)
        return nullptr;
    // One empty shared block per memory type stays as a spare: an object created and destroyed in
    // a loop while every other block is full would otherwise allocate and free a whole block each
    // time. A second empty block goes at once.
    auto& blocks = m_blocks[block->memoryType];
    const auto emptySharedBlocks = std::count_if(
        blocks.begin(), blocks.end(), [](const auto& held) { return !held->dedicated && held->liveAllocations == 0; });
    // The block's own count is already zero, so it is included: 1 means it is the only empty
    // shared block and stays, 2 means a spare exists already. Dedicated blocks are not kept.
    if (!block->dedicated && emptySharedBlocks == 1)
        return nullptr;
    --m_deviceMemoryCount;
    m_heapBlockBytes[m_properties.memoryTypes[block->memoryType].heapIndex] -= block->size;
    const auto found
        = std::find_if(blocks.begin(), blocks.end(), [block](const auto& held) { return held.get() == block; });
    std::unique_ptr<MemoryBlock> emptied = std::move(*found);
    blocks.erase(found);
    return emptied;
}

void Allocator::freeBlock(MemoryBlock* block)
{
    // Blocks from releaseLocked arrive unmapped, because their last mapped allocation cleared the
    // mapping. This matters for the destructor, which can meet blocks still mapped.
    if (block->mapped)
        vkUnmapMemory(m_device, block->memory);
    vkFreeMemory(m_device, block->memory, nullptr);
}

void* Allocator::map(Allocation* allocation)
{
    const std::lock_guard lock(m_mutex);
    MemoryBlock* const block = allocation->block;
    // Mapping an allocation again returns the same address without counting it twice, so a single
    // unmap undoes any number of map calls.
    if (allocation->mapped)
        return static_cast<char*>(block->mapped) + allocation->offset;
    if (!(m_properties.memoryTypes[block->memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return nullptr;
    // Vulkan does not allow a memory object to be mapped twice, so the whole block is mapped once
    // and each allocation gets the base address plus its offset.
    if (!block->mapped && vkMapMemory(m_device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped) != VK_SUCCESS) {
        block->mapped = nullptr;
        return nullptr;
    }
    ++block->mapCount;
    allocation->mapped = true;
    return static_cast<char*>(block->mapped) + allocation->offset;
}

void Allocator::unmap(Allocation* allocation)
{
    const std::lock_guard lock(m_mutex);
    MemoryBlock* const block = allocation->block;
    if (!allocation->mapped)
        return;
    allocation->mapped = false;
    if (--block->mapCount == 0) {
        vkUnmapMemory(m_device, block->memory);
        block->mapped = nullptr;
    }
}

// The offset counts from the start of the allocation, not of the block. Vulkan requires the memory
// to be mapped during the call.
void Allocator::flush(const Allocation* allocation, VkDeviceSize offset, VkDeviceSize size)
{
    const std::lock_guard lock(m_mutex);
    const MemoryBlock* const block = allocation->block;
    const VkMemoryPropertyFlags flags = m_properties.memoryTypes[block->memoryType].propertyFlags;
    if (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)
        return;
    // The object owns whole atoms (see allocate), so widening the range to atoms stays inside it.
    const VkDeviceSize atom = m_limits.nonCoherentAtomSize;
    // Also keeps the subtraction in the next step from wrapping around, as the sizes are unsigned.
    if (offset >= allocation->size)
        return;
    const VkDeviceSize end = offset + std::min(size, allocation->size - offset); // size may be VK_WHOLE_SIZE
    const VkDeviceSize start = allocation->offset + offset / atom * atom;
    auto range = makeRecord<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = block->memory;
    range.offset = start;
    // With atom 64 and an allocation at 256, flushing 10 bytes at offset 70 gives start 320 and an
    // end of 336 rounded to 384, so 64 bytes are flushed.
    range.size = std::min(alignUp(allocation->offset + end, atom), block->size) - start;
    vkFlushMappedMemoryRanges(m_device, 1, &range);
}

std::vector<HeapBudget> Allocator::getHeapBudgets()
{
    const std::lock_guard lock(m_mutex);
    std::vector<HeapBudget> budgets(m_properties.memoryHeapCount);
    auto reported = makeRecord<VkPhysicalDeviceMemoryBudgetPropertiesEXT>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT);
    auto properties
        = makeRecord<VkPhysicalDeviceMemoryProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2);
    // The query fills the chained structure, whose arrays are indexed by heap like the allocator's
    // own totals.
    properties.pNext = &reported;
    if (m_budgetQuery)
        m_budgetQuery(m_physicalDevice, &properties);
    for (uint32_t heap = 0; heap < m_properties.memoryHeapCount; ++heap) {
        HeapBudget& budget = budgets[heap];
        budget.blockBytes = m_heapBlockBytes[heap];
        budget.allocationBytes = m_heapAllocationBytes[heap];
        if (m_budgetQuery) {
            budget.usage = reported.heapUsage[heap];
            budget.budget = reported.heapBudget[heap];
            continue;
        }
        budget.usage = budget.blockBytes;
        // Divides first, so the result is rounded down: 1009 bytes would give 800.
        budget.budget = m_properties.memoryHeaps[heap].size / 10 * 8;
    }
    return budgets;
}

uint32_t Allocator::getDeviceMemoryCount()
{
    const std::lock_guard lock(m_mutex);
    return m_deviceMemoryCount;
}

// Needs no lock, because a block's memory type is set in newBlock and does not change afterwards.
uint32_t Allocator::getMemoryType(const Allocation* allocation) const { return allocation->block->memoryType; }

} // namespace quarrytide::Vk
