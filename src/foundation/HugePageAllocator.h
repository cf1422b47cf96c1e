#pragma once
// An allocator for large arrays that are touched at scattered places many times a second (the
// particle list): blocks of 2 MiB and more are aligned to 2 MiB and offered to the kernel as
// transparent huge pages, so that scattered writes cost far fewer address translations. Smaller
// blocks come from the ordinary heap.

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace quarrytide {

template <typename T> class HugePageAllocator {
public:
    using value_type = T;

    static constexpr size_t hugePageBytes = size_t(2) << 20;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept { }

    T* allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (bytes < hugePageBytes)
            return static_cast<T*>(::operator new(bytes));
        const size_t rounded = roundedToHugePages(bytes);
        void* const memory = ::operator new(rounded, std::align_val_t(hugePageBytes));
        // Advice only: without huge pages the block still works, with ordinary pages.
        madvise(memory, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(memory);
    }

    void deallocate(T* pointer, size_t count) noexcept
    {
        if (count * sizeof(T) < hugePageBytes) {
            ::operator delete(pointer);
            return;
        }
        ::operator delete(pointer, roundedToHugePages(count * sizeof(T)), std::align_val_t(hugePageBytes));
    }

    static size_t roundedToHugePages(size_t bytes)
    {
        return (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    }

    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

} // namespace quarrytide
