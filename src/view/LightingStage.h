#pragma once
// The lighting stage: point lights, each drawn as one quad, added into the light target. Block
// lights come from the chunk window's array; entity lights (the player's, items held) are stored
// per frame, at most 256, in host memory that the stage owns.

#include <cstdint>
#include <memory>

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
    // One point light as the lighting shaders read it (32 bytes, array stride 32).
    struct LightSource {
        LightSource() = default;
        // Clamps each colour component into [0, 1]; the radius in blocks grows with the brightest
        // component plus the flicker.
        LightSource(glm::uvec3 position, glm::vec3 color, float variance);

        // In eighths of a block, wrapping.
        glm::uvec3 position { 0 };
        uint32_t radius = 0;
        glm::vec3 color { 0.0f };
        float variance = 0.0f;
    };
    static constexpr uint32_t maxEntityLights = 256;

    LightingStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet,
        const std::shared_ptr<Vk::DescriptorPool>& pool);
    ~LightingStage() override;

    // Ignored once 256 are stored this frame.
    void addEntityLight(const LightSource& light);
    // Draws count lights of an array (a set in the array layout), one instanced quad each.
    void drawLightArray(const Vk::DescriptorSet& lightSet, uint32_t count);
    uint64_t getEntityLightCount() const { return entityLightCount; }

protected:
    void onFrameBegins() override;
    void onFrameEnds() override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    std::shared_ptr<Vk::Buffer> entityLightBuffer;
    std::shared_ptr<Vk::DescriptorSet> entityLightSet;
    uint64_t entityLightCount = 0;
};
static_assert(sizeof(LightingStage::LightSource) == 32);

} // namespace quarrytide
