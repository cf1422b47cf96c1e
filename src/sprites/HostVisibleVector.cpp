/*
 * Keeps the array's elements in a mapped buffer and swaps that buffer out on hand-over.
 * appendElement gives out the next slot, growing first when the buffer is full; unpack puts a
 * spare or a new buffer in place and lists the filled one as a spare. A spare's use count tells
 * whether its taker still holds it, so a copy of the pointer kept anywhere holds back its reuse.
 */
#include "sprites/HostVisibleVector.h"

#include <cstring>
#include <utility>

#include "render/VkObjects.h"

namespace quarrytide {

HostVisibleStorage::HostVisibleStorage(std::shared_ptr<Vk::Device> device, uint32_t usage, uint64_t elementSize)
    : device(std::move(device))
    , usage(usage)
    , elementSize(elementSize)
{
    buffer = makeBuffer();
    mapped = static_cast<uint8_t*>(buffer->hostdata());
}

HostVisibleStorage::~HostVisibleStorage() = default;

std::shared_ptr<Vk::Buffer> HostVisibleStorage::makeBuffer() const
{
    return std::make_shared<Vk::Buffer>(device, capacity * elementSize, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
}

void HostVisibleStorage::grow()
{
    capacity *= 2;
    std::shared_ptr<Vk::Buffer> grown = makeBuffer();
    uint8_t* const grownBytes = static_cast<uint8_t*>(grown->hostdata());
    // Only filled elements move: growing at 128 of 128 copies 128 into a buffer with room for 256.
    std::memcpy(grownBytes, mapped, count * elementSize);
    buffer = std::move(grown);
    mapped = grownBytes;
}

std::shared_ptr<Vk::Buffer> HostVisibleStorage::reuseOrMakeBuffer()
{
    const uint64_t bytes = capacity * elementSize;
    // Spares of an earlier, smaller capacity are of no more use once let go.
    std::erase_if(spares, [bytes](const std::shared_ptr<Vk::Buffer>& spare) {
        // A count of 1 means that only this list holds the spare. One of the wrong size that is
        // still in use stays listed until a later call finds it let go.
        return spare.use_count() == 1 && spare->getSize() != bytes;
    });
    for (auto spare = spares.begin(); spare != spares.end(); ++spare) {
        if (spare->use_count() != 1)
            continue;
        std::shared_ptr<Vk::Buffer> reused = std::move(*spare);
        spares.erase(spare);
        return reused;
    }
    return makeBuffer();
}

std::shared_ptr<Vk::Buffer> HostVisibleStorage::unpack()
{
    // The replacement is chosen before the filled buffer joins the spares, so the array cannot get
    // back the buffer it is handing over.
    std::shared_ptr<Vk::Buffer> filled = std::exchange(buffer, reuseOrMakeBuffer());
    mapped = static_cast<uint8_t*>(buffer->hostdata());
    if (count > 0)
        filled->flush(0, count * elementSize);
    count = 0;
    spares.push_back(filled);
    return filled;
}

uint8_t* HostVisibleStorage::appendElement()
{
    while (count >= capacity)
        grow();
    return mapped + elementSize * count++;
}

} // namespace quarrytide
