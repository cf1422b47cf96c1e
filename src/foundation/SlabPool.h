#pragma once
// An allocator for objects made and dropped by the tens of thousands, such as the chunks a view
// jump requests at once: blocks of one size are carved from slabs of 64 and kept on a free list
// when they are given back, so making one costs a lock and a pointer swap instead of a search of
// the general heap. Blocks may be given back on any thread. Slabs are kept until the process
// ends; their blocks serve the next objects of the same size.
//
// For std::allocate_shared: SlabAllocator<T> rebinds to the shared pointer's control block, and
// every allocate(1) of one type takes a block of that type's pool. Arrays go to the general heap.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace quarrytide {

template <size_t Size, size_t Align> class SlabPool {
public:
    static constexpr size_t blocksPerSlab = 64;

    static SlabPool& get()
    {
        // Never destroyed: blocks may be given back while the process's statics go.
        static SlabPool* const pool = new SlabPool();
        return *pool;
    }

    void* take()
    {
        const std::lock_guard lock(mutex);
        if (!freeList)
            addSlab();
        FreeBlock* const block = freeList;
        freeList = block->next;
        return block;
    }

    void giveBack(void* pointer)
    {
        auto* const block = static_cast<FreeBlock*>(pointer);
        const std::lock_guard lock(mutex);
        block->next = freeList;
        freeList = block;
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr size_t align = Align > alignof(FreeBlock) ? Align : alignof(FreeBlock);
    static constexpr size_t blockSize
        = ((Size > sizeof(FreeBlock) ? Size : sizeof(FreeBlock)) + align - 1) / align * align;

    SlabPool() = default;

    void addSlab()
    {
        std::byte* const slab
            = static_cast<std::byte*>(::operator new(blockSize* blocksPerSlab, std::align_val_t(align)));
        slabs.push_back(slab);
        // Threaded so that the slab's first block is taken first.
        for (size_t i = blocksPerSlab; i-- > 0;) {
            auto* const block = reinterpret_cast<FreeBlock*>(slab + i * blockSize);
            block->next = freeList;
            freeList = block;
        }
    }

    std::mutex mutex;
    FreeBlock* freeList = nullptr;
    std::vector<std::byte*> slabs;
};

template <typename T> class SlabAllocator {
public:
    using value_type = T;

    SlabAllocator() noexcept = default;
    template <typename U> SlabAllocator(const SlabAllocator<U>&) noexcept { }

    T* allocate(size_t count)
    {
        if (count != 1 || bypassPools)
            return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(alignof(T))));
        return static_cast<T*>(SlabPool<sizeof(T), alignof(T)>::get().take());
    }

    void deallocate(T* pointer, size_t count) noexcept
    {
        if (count != 1 || bypassPools) {
            ::operator delete(pointer, std::align_val_t(alignof(T)));
            return;
        }
        SlabPool<sizeof(T), alignof(T)>::get().giveBack(pointer);
    }

    template <typename U> bool operator==(const SlabAllocator<U>&) const noexcept { return true; }

private:
    // Under AddressSanitizer every object comes from the general heap, whose freed blocks the
    // sanitizer holds back and watches: a block reused from a free list would hide a use of a
    // freed chunk from it.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool bypassPools = true;
#else
    static constexpr bool bypassPools = false;
#endif
};

} // namespace quarrytide
