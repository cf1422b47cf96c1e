#pragma once
// The size of the world's 3D targets and the rule that decides when the world display rebuilds its
// render objects: plain values, checked without a GPU.

#include <cstdint>

#include <glm/vec2.hpp>

namespace quarrytide {

// (window × resolution) / 100 per axis, an unsigned 32-bit product truncated by the division. A
// resolution below 1 reads as 1; a non-empty axis stays within 1 and maxImageSide (the device's
// largest 2D image). An empty window axis gives 0: nothing is drawn then.
glm::uvec2 computeRenderExtent(glm::uvec2 window, int32_t resolution, uint32_t maxImageSide);

// The window extent and resolution that the render objects were built for.
class RenderObjectsBuildState {
public:
    // Whether the objects must be (re)built before this frame is drawn. The first non-empty
    // frame builds. A changed extent rebuilds unless it is empty (a minimised window), which
    // rebuilds nothing until a non-empty extent comes back; a changed resolution rebuilds.
    bool needsRebuild(glm::uvec2 windowExtent, int32_t resolution);

    glm::uvec2 getBuiltExtent() const { return builtExtent; }
    int32_t getBuiltResolution() const { return builtResolution; }

private:
    bool built = false;
    glm::uvec2 builtExtent { 0 };
    int32_t builtResolution = 0;
};

} // namespace quarrytide
