#pragma once
// The lighting stage: point lights, each drawn as one quad (off the reference path depth-tested
// against the terrain, see vert_light.vert), added into the light target. Block
// lights come from the chunk window's array; entity lights (the player's, items held) are stored
// per frame, at most 256, in host memory that the stage owns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <glm/vec3.hpp>

#include "view/DrawStage.h"

namespace quarrytide {

namespace Vk {
class Buffer;
class DescriptorPool;
class DescriptorSet;
}

class LightingStage : public DrawStage {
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
    static constexpr uint32_t maxEntityLights = 256;

    LightingStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet,
        const std::shared_ptr<Vk::DescriptorPool>& pool);
    ~LightingStage() override;

    // Ignored once 256 are stored this frame, and off the reference path a light that adds
    // nothing (no colour, no flicker).
    void addEntityLight(const LightSource& light);
    // Draws count lights of an array (a set in the array layout), one instanced quad each.
    void drawLightArray(const Vk::DescriptorSet& lightSet, uint32_t count);
    uint64_t getEntityLightCount() const { return entityLightCount; }
    // Off the reference path, the first entity light of the frame whose square covers the whole
    // window (the camera stands close to it) and whose colour does not flicker: the player's
    // carried light. The terrain pass adds it into its light target itself (TerrainStage's
    // carried light), but for the pixels the model pass may cover, where this stage draws it
    // clipped to them; the rest of its full-window draw, which costs the software rasteriser the
    // same for every pixel covered, is spared. It keeps its place among the entity lights, whose
    // flicker phases follow their instance numbers.
    std::optional<LightSource> getCarriedLight() const;

protected:
    void onFrameBegins() override;
    // Binds the octree, the palette and the array for the draws that follow.
    void bindLightArray(const Vk::DescriptorSet& lightSet);
    void onFrameEnds() override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    std::shared_ptr<Vk::Buffer> entityLightBuffer;
    std::shared_ptr<Vk::DescriptorSet> entityLightSet;
    uint64_t entityLightCount = 0;
    // The carried light's index among this frame's entity lights.
    std::optional<uint32_t> carriedLight;
};
static_assert(sizeof(LightingStage::LightSource) == 32);
static_assert(offsetof(LightingStage::LightSource, radius) == 12);
static_assert(offsetof(LightingStage::LightSource, color) == 16);
static_assert(offsetof(LightingStage::LightSource, variance) == 28);

} // namespace quarrytide
