#pragma once
// A growable array kept directly in a host-visible Vulkan buffer, which shaders read without a
// staging copy. The memory need not be coherent: unpack() flushes what was written before it
// hands the filled buffer over and starts again on another one, so the GPU never reads a buffer
// that is still being written. A buffer handed over comes back for reuse once whoever took it
// (the frame that reads it) has let it go: a fresh buffer of a large array costs a page fault
// every 4 KiB of its first writes, which every frame of a world streaming in would pay again.
// Main thread only.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace quarrytide {

namespace Vk {
class Buffer;
class Device;
}

// The untyped core: capacity elements of one size in one buffer, the first count of them filled.
class HostVisibleStorage {
public:
    static constexpr uint64_t initialCapacity = 128;

    HostVisibleStorage(std::shared_ptr<Vk::Device> device, uint32_t usage, uint64_t elementSize);
    ~HostVisibleStorage();
    HostVisibleStorage(const HostVisibleStorage&) = delete;
    HostVisibleStorage& operator=(const HostVisibleStorage&) = delete;

    // Doubles the capacity: a new buffer takes the filled elements, the old one is dropped.
    void grow();
    // Flushes the filled elements and returns their buffer; the array is empty afterwards, on a
    // buffer of the same capacity: one handed over before and let go since, or a new one.
    std::shared_ptr<Vk::Buffer> unpack();
    // Buffers handed over that may come back for reuse.
    size_t getSpareCount() const { return spares.size(); }

    uint64_t size() const { return count; }
    uint64_t getCapacity() const { return capacity; }
    const std::shared_ptr<Vk::Buffer>& getBuffer() const { return buffer; }

protected:
    // The element at index count, made room for (growing when full); count grows by one.
    uint8_t* appendElement();
    uint8_t* bytes() const { return mapped; }

private:
    std::shared_ptr<Vk::Buffer> makeBuffer() const;
    // A buffer of the capacity that only the spares still hold, else a new one.
    std::shared_ptr<Vk::Buffer> reuseOrMakeBuffer();

    std::shared_ptr<Vk::Device> device;
    std::shared_ptr<Vk::Buffer> buffer;
    uint32_t usage = 0;
    uint64_t elementSize = 0;
    uint64_t capacity = initialCapacity;
    uint64_t count = 0;
    uint8_t* mapped = nullptr;
    std::vector<std::shared_ptr<Vk::Buffer>> spares;
};

template <typename T> class HostVisibleVector : public HostVisibleStorage {
    static_assert(std::is_trivially_copyable_v<T>, "the GPU reads the elements as raw bytes");

public:
    HostVisibleVector(std::shared_ptr<Vk::Device> device, uint32_t usage)
        : HostVisibleStorage(std::move(device), usage, sizeof(T))
    {
    }

    void push_back(const T& element) { *reinterpret_cast<T*>(appendElement()) = element; }
    // The filled elements, in the mapped buffer; valid until the next push_back, grow or unpack.
    T* data() { return reinterpret_cast<T*>(bytes()); }
    const T* data() const { return reinterpret_cast<const T*>(bytes()); }
    T& operator[](uint64_t index) { return data()[index]; }
    const T& operator[](uint64_t index) const { return data()[index]; }
};

} // namespace quarrytide
