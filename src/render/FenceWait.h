#pragma once
// The main thread's wait for one submission of its own (an upload that a loading task recorded):
// a fence that has not passed within the frame loop's freeze limit means the GPU has stopped or
// the device is lost, and waiting on would hang the window, so the program stops with the freeze
// text. Render-internal header.

#include <cstdint>

#include "render/FrameLoop.h"

namespace quarrytide {

namespace Vk {
class Fence;
}

inline constexpr const char* gpuFreezeText
    = "GPU freeze detected: A single frame has been rendering for more than 10s!";
inline constexpr uint64_t freezeLimitNanoseconds = uint64_t { FrameLoop::freezeLimitMs } * 1'000'000;

// Returns once the fence has signalled; stops the program with gpuFreezeText when it has not
// within the limit (tests pass a shorter one).
void waitWithinFreezeLimit(const Vk::Fence& fence, uint64_t limitNanoseconds = freezeLimitNanoseconds);

} // namespace quarrytide
