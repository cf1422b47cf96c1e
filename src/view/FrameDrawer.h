#pragma once
// Draws the 3D world into one frame in flight. The world display keeps two, one per frame in
// flight, each with what that frame writes while the GPU may still read the other's: the frame
// record in host-visible memory with its descriptor set, a command pool for the stage buffers
// and the five draw stages. A frame: every stage begins its buffer, the world is walked (the
// record is filled, the chunk window and the entities record their draws into the stages, the
// combine draw last), then every stage replays its buffer in its pass, in the order terrain,
// models, particles, lighting, combine: each later pass reads what the earlier ones wrote.
// Main thread only.

#include <memory>
#include <ostream>
#include <vector>

#include <glm/mat4x4.hpp>

#include "view/FrameRecords.h"

namespace quarrytide {

class CombineStage;
class DrawStage;
class FrameLoop;
class GraphicsContext;
class LightingStage;
class ModelStage;
class ParticlesStage;
class TerrainStage;
class WorldDisplay;
class WorldPainter;
struct WorldRenderObjects;

namespace Vk {
class Buffer;
class CommandBuffer;
class CommandPool;
class DescriptorPool;
class DescriptorSet;
}

class FrameDrawer {
public:
    // first gives the frame set and the entity-light set, second the combine set.
    FrameDrawer(WorldDisplay& display, GraphicsContext& context, const std::shared_ptr<Vk::DescriptorPool>& first,
        const std::shared_ptr<Vk::DescriptorPool>& second);
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;

    // Records the five passes into the frame being recorded.
    void draw(FrameLoop& frames);
    // Records the terrain pass alone, marching the next of `bands` bands of rows of the frame the
    // world would draw now and holding their hits (TerrainStage::marchAheadInBands), into a frame
    // that shows something else. True once the last band is written from the view of the first,
    // so that a first frame drawn next reads them instead of marching every ray, or once the
    // camera moved in between, which ends the march without held hits.
    bool marchAhead(FrameLoop& frames, uint32_t bands);
    // Calls draw on every entity of the world.
    void drawEntities();
    // What the world's objects draw through during this drawer's frames.
    WorldPainter& getPainter() const { return *painter; }
    std::shared_ptr<Vk::CommandBuffer> createStageCommandBuffer();
    // The model's matrix places it relative to the player's eye; the drawer moves it to the camera.
    void setModelMatrix(const glm::mat4& model);
    // "  <name>: <average GPU ms>ms" per stage, in the stream's current number format.
    void writeStageDebugLines(std::ostream& out) const;

    WorldDisplay& getDisplay() const { return display; }
    GraphicsContext& getContext() const { return context; }
    WorldRenderObjects& getRenderObjects() const;
    // Valid while draw runs.
    FrameLoop& getFrames() const { return *frames; }
    Vk::CommandBuffer& getPrimaryCommandBuffer() const;
    const FrameInputs& getFrameInputs() const { return frameInputs; }
    const FrameUniforms& getFrameRecord() const;
    const Frustum& getFrustum() const { return frustum; }
    const std::vector<DrawStage*>& getStages() const { return stages; }

    std::unique_ptr<TerrainStage> terrainStage;
    std::unique_ptr<ModelStage> modelStage;
    std::unique_ptr<ParticlesStage> particlesStage;
    std::unique_ptr<LightingStage> lightingStage;
    std::unique_ptr<CombineStage> combineStage;
    glm::mat4 projection { 1.0f };
    glm::mat4 view { 1.0f };

private:
    // The frame's matrices, frustum and frame record, from the frame's inputs.
    void setCamera();
    void drawWorld();
    FrameInputs gatherFrameInputs() const;

    WorldDisplay& display;
    GraphicsContext& context;
    std::unique_ptr<WorldPainter> painter;
    std::shared_ptr<Vk::Buffer> frameUniformBuffer;
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
    std::shared_ptr<Vk::CommandPool> commandPool;
    std::vector<DrawStage*> stages;
    FrameLoop* frames = nullptr;
    FrameInputs frameInputs;
    Frustum frustum;
    // The eye seen from the camera: zero but in third person.
    glm::vec3 eyeFromCamera { 0.0f };
};

} // namespace quarrytide
