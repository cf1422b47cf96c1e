/*
 * Turns window size and resolution into a render size, and remembers the last inputs to decide on
 * rebuilds.
 */
#include "view/RenderExtent.h"

#include <algorithm>

namespace quarrytide {

namespace {
uint32_t scaleAxis(uint32_t window, uint32_t resolution, uint32_t maxImageSide)
{
    // Must come before the clamp, which would raise 0 to 1.
    if (window == 0)
        return 0;
    // 1921 at 50 gives 96050 / 100 = 960. The inner max keeps the upper bound from falling below
    // the lower one.
    return std::clamp<uint32_t>(window * resolution / 100u, 1u, std::max(maxImageSide, 1u));
}
} // namespace

glm::uvec2 computeRenderExtent(glm::uvec2 window, int32_t resolution, uint32_t maxImageSide)
{
    const uint32_t used = static_cast<uint32_t>(std::max(resolution, 1));
    return { scaleAxis(window.x, used, maxImageSide), scaleAxis(window.y, used, maxImageSide) };
}

// Answering true also records the new values, so the caller must rebuild then: the same question
// next time gives false.
bool RenderObjectsBuildState::needsRebuild(glm::uvec2 windowExtent, int32_t resolution)
{
    const bool empty = windowExtent.x == 0 || windowExtent.y == 0;
    if (!built || windowExtent != builtExtent) {
        // An empty extent is stored too, so 800x600, 0x0, 800x600 rebuilds on return.
        builtExtent = windowExtent;
        if (empty)
            return false;
        built = true;
        builtResolution = resolution;
        return true;
    }
    if (empty)
        return false;
    if (resolution == builtResolution)
        return false;
    builtResolution = resolution;
    return true;
}

} // namespace quarrytide
