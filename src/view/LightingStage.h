#pragma once
// The frame drawer's lighting stage: it adds the block lights of the chunk window and the
// entities' lights into the light target. Its light record is the shader's storage-buffer layout.

#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

namespace quarrytide {

class LightingStage {
public:
    // One point light (stride 32 bytes; the vertex shader reads a uvec4 and a vec4).
    struct LightSource {
        // Eighths of a block (world coordinates x 8, wrapping).
        glm::uvec3 position { 0u };
        // Reach in blocks: pixels farther away are not lit.
        uint32_t radius = 0;
        // Each component in [0, 1].
        glm::vec3 color { 0.0f };
        // Amplitude of the flicker.
        float variance = 0.0f;

        LightSource() = default;
        // Clamps the colour into [0, 1] and derives the radius from the brightest component m:
        // ceil(sqrt((m + variance) * 256 * 3.2) / 1.6), 0 when m + variance is negative.
        LightSource(glm::uvec3 position, glm::vec3 color, float variance);

        bool operator==(const LightSource&) const = default;
    };
};

static_assert(sizeof(LightingStage::LightSource) == 32);
static_assert(offsetof(LightingStage::LightSource, radius) == 12);
static_assert(offsetof(LightingStage::LightSource, color) == 16);
static_assert(offsetof(LightingStage::LightSource, variance) == 28);

}  // namespace quarrytide
