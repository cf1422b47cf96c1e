/*
 * Turns a fence wait that runs out of time into a program stop.
 */
#include "render/FenceWait.h"

#include "foundation/Log.h"
#include "render/VkObjects.h"

namespace quarrytide {

void waitWithinFreezeLimit(const Vk::Fence& fence, uint64_t limitNanoseconds)
{
    if (!fence.wait(limitNanoseconds))
        crash(gpuFreezeText);
}

} // namespace quarrytide
