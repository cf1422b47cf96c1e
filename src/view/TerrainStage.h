#pragma once
// The terrain stage: the whole voxel world in one draw of two triangles whose fragment shader
// ray-marches the octree into the G-buffer and the depth target. Its own record (set 2) carries
// the sky's rotation and colour beside the two sky cube maps.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "view/DrawStage.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

namespace Vk {
class Buffer;
class CommandBuffer;
class DescriptorPool;
class DescriptorSet;
}

class TerrainStage : public DrawStage {
public:
    // The tail of the terrain's record, after TerrainUniforms (see TerrainRecord.glsl): off the
    // reference path, the light the terrain adds into its light target itself, in place of the
    // lighting pass's draw over the whole window.
    struct CarriedLight {
        // Eighths of a block; radius 0 stands for no such light.
        glm::uvec3 position { 0u };
        uint32_t radius = 0;
        glm::vec3 color { 0.0f };
        float padding = 0.0f;
        // The pixels, from (x, y) up to (z, w) not included, where the terrain leaves it out.
        glm::uvec4 leftOut { 0u };
    };

    TerrainStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet);
    ~TerrainStage() override;

    // Writes the tail of this frame's record; the frame must not have been submitted yet (the
    // terrain's draw is recorded before the entities that name the light are drawn). Each frame
    // starts without a light.
    void setCarriedLight(const CarriedLight& light);

    // Makes this frame's pass, if drawn at all, march one band of rows of `bands` and write the
    // held hits there: the next band of the march ahead (WorldRenderObjects::HeldHitHistory), or
    // its first where none was begun; where the view changed since the first, it draws nothing
    // and ends the march. 0 draws a whole frame.
    void marchAheadInBands(uint32_t bands) { aheadBands = bands; }

    // Whether a software device draws every frame with the pipeline of the held hits' code (see
    // onFrameEnds); tests switch it off to draw such frames with the other pipeline.
    static inline bool softwareDrawsWithHeldCode = true;

protected:
    void onFrameBegins() override;
    // Binds the octree (recording its pending uploads into the primary buffer, before the pass)
    // and the palette, and records the draw.
    void onFrameEnds() override;
    // Off the reference path: the beam pass, before the terrain pass, from the sets bound there.
    void beforePass(Vk::CommandBuffer& primary) override;

private:
    // Chooses what this frame's terrain pass does with the held hits (WorldRenderObjects::heldHits)
    // from what the frame is drawn from (frameSource), writes it into the record and returns it.
    WorldRenderObjects::HeldHitMode chooseHeldHitMode();
    // The band of the march ahead this frame writes: its scissor, and the history of the bands.
    void chooseAheadBand();
    // Brings the held hits' images to this frame's terrain pass.
    void recordHeldHitBarriers(Vk::CommandBuffer& primary);

    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    std::shared_ptr<Vk::DescriptorPool> descriptorPool;
    std::shared_ptr<Vk::Buffer> uniformBuffer;
    std::shared_ptr<Vk::DescriptorSet> descriptorSet;
    // The octree's and the palette's sets of this frame, for the beam pass.
    const Vk::DescriptorSet* treeSet = nullptr;
    const Vk::DescriptorSet* paletteSet = nullptr;
    // The beam target this frame's beam pass writes and the terrain pass reads.
    uint32_t beamTarget = 0;
    // What this frame is drawn from, and what its terrain pass does with the held hits.
    WorldRenderObjects::BeamSource frameSource;
    WorldRenderObjects::HeldHitMode heldHitMode = WorldRenderObjects::HeldHitMode::none;
    // The bands of the march ahead, while this frame writes one of them.
    uint32_t aheadBands = 0;
};

static_assert(sizeof(TerrainStage::CarriedLight) == 48);
static_assert(offsetof(TerrainStage::CarriedLight, color) == 16 && offsetof(TerrainStage::CarriedLight, leftOut) == 32);

} // namespace quarrytide
