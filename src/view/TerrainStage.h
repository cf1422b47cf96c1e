#pragma once
// The terrain stage: the whole voxel world in one draw of two triangles whose fragment shader
// ray-marches the octree into the G-buffer and the depth target. Its own record (set 2) carries
// the sky's rotation and colour beside the two sky cube maps.

#include <memory>

#include "view/DrawStage.h"

namespace quarrytide {

namespace Vk {
class Buffer;
class CommandBuffer;
class DescriptorPool;
class DescriptorSet;
}

class TerrainStage : public DrawStage {
public:
    TerrainStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet);
    ~TerrainStage() override;

protected:
    void onFrameBegins() override;
    // Binds the octree (recording its pending uploads into the primary buffer, before the pass)
    // and the palette, and records the draw.
    void onFrameEnds() override;
    // Off the reference path: the beam pass, before the terrain pass, from the sets bound there.
    void beforePass(Vk::CommandBuffer& primary) override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    std::shared_ptr<Vk::DescriptorPool> descriptorPool;
    std::shared_ptr<Vk::Buffer> uniformBuffer;
    std::shared_ptr<Vk::DescriptorSet> descriptorSet;
    // The octree's and the palette's sets of this frame, for the beam pass.
    const Vk::DescriptorSet* treeSet = nullptr;
    const Vk::DescriptorSet* paletteSet = nullptr;
    // The beam target this frame's beam pass writes and the terrain pass reads.
    uint32_t beamTarget = 0;
};

} // namespace quarrytide
