/*
 * Turns the world display's present state into the commands of one frame. Both ways in, draw and
 * marchAhead, store the frame loop, snapshot player, world and settings into frameInputs and
 * derive the camera from that snapshot before a stage begins. A full draw then walks the world
 * while the stages' buffers are open, and encodes the stages in the order the constructor listed
 * them. Matrices, frustum and the mapped frame record are state shared through the getters, and
 * hold the last snapshot's values until the next one.
 */
#include "view/FrameDrawer.h"

#include <cstring>
#include <optional>

#include <glm/ext/matrix_transform.hpp>

#include "entities/Entity.h"
#include "entities/Player.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/CombineStage.h"
#include "view/LightingStage.h"
#include "view/ModelStage.h"
#include "view/ParticlesStage.h"
#include "view/TerrainStage.h"
#include "view/WorldDisplay.h"
#include "view/WorldPainter.h"
#include "view/WorldRenderObjects.h"
#include "view/WorldScene.h"
#include "world/World.h"

namespace quarrytide {

// The painter receives this drawer while its buffer, pool and stages are still unmade.
FrameDrawer::FrameDrawer(WorldDisplay& display, GraphicsContext& context,
    const std::shared_ptr<Vk::DescriptorPool>& first, const std::shared_ptr<Vk::DescriptorPool>& second)
    : display(display)
    , context(context)
    , painter(std::make_unique<WorldPainter>(display, *this))
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    // Host-coherent memory lets setCamera write the record with a plain memcpy and no flush.
    frameUniformBuffer = std::make_shared<Vk::Buffer>(device, sizeof(FrameUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    frameDescriptorSet = std::make_shared<Vk::DescriptorSet>(device, first, *display.getSetLayouts().frameSetLayout);
    frameDescriptorSet->setUniformBuffer(0, *frameUniformBuffer, 0, sizeof(FrameUniforms));
    commandPool = std::make_shared<Vk::CommandPool>(device,
        VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        *device->getQueueFamilies().graphicsFamily);
    // The order of the push_backs is the order of the passes in the frame, so a stage added or
    // moved here moves its pass too. The list holds bare pointers; the unique_ptr members own the
    // stages.
    terrainStage = std::make_unique<TerrainStage>(*this, frameDescriptorSet);
    stages.push_back(terrainStage.get());
    modelStage = std::make_unique<ModelStage>(*this, frameDescriptorSet);
    stages.push_back(modelStage.get());
    particlesStage = std::make_unique<ParticlesStage>(*this, frameDescriptorSet);
    stages.push_back(particlesStage.get());
    lightingStage = std::make_unique<LightingStage>(*this, frameDescriptorSet, first);
    stages.push_back(lightingStage.get());
    combineStage = std::make_unique<CombineStage>(*this, second);
    stages.push_back(combineStage.get());
}

FrameDrawer::~FrameDrawer()
{
    // Left to the compiler, the stages would go last, since they are declared before the painter,
    // the command pool and the frame record. Resetting them here, in the reverse of their making,
    // ends them while all of those still exist.
    combineStage.reset();
    lightingStage.reset();
    particlesStage.reset();
    modelStage.reset();
    terrainStage.reset();
}

WorldRenderObjects& FrameDrawer::getRenderObjects() const { return display.getRenderObjects(); }

// Needs a frame loop, which is null until the first draw or marchAhead stores one.
Vk::CommandBuffer& FrameDrawer::getPrimaryCommandBuffer() const { return frames->cmdbuf(); }

const FrameUniforms& FrameDrawer::getFrameRecord() const
{
    return *static_cast<const FrameUniforms*>(frameUniformBuffer->hostdata());
}

std::shared_ptr<Vk::CommandBuffer> FrameDrawer::createStageCommandBuffer()
{
    // Secondary level, so a stage can record during the world walk and have its commands executed
    // from the primary buffer later.
    return std::make_shared<Vk::CommandBuffer>(context.getDevice(), commandPool, VK_COMMAND_BUFFER_LEVEL_SECONDARY);
}

void FrameDrawer::setModelMatrix(const glm::mat4& model)
{
    // The shift stands on the left, so it applies after the model's own placement. With the camera
    // 4 blocks along +y from the eye, eyeFromCamera is (0, -4, 0), and a model at (0, 1, 0) from
    // the eye lands at (0, -3, 0) from the camera.
    modelStage->setModelMatrix(glm::translate(glm::mat4(1.0f), eyeFromCamera) * model);
}

void FrameDrawer::writeStageDebugLines(std::ostream& out) const
{
    for (const DrawStage* stage : stages)
        out << "  " << stage->getName() << ": " << stage->getAverageTime() << "ms\n";
    out.flush();
}

FrameInputs FrameDrawer::gatherFrameInputs() const
{
    Player& player = *display.getPlayer();
    World& world = *display.getWorld();
    FrameInputs inputs;
    inputs.eyePosition = player.getEyePos();
    inputs.playerZ = player.position.z;
    inputs.cameraTransform = player.getCameraTransform();
    inputs.skyboxTransform = player.getSkyboxTransform();
    inputs.thirdPerson = display.inThirdPersonView();
    if (inputs.thirdPerson)
        inputs.thirdPersonDistance = player.getThirdPersonViewDistance();
    inputs.ambientColor = world.getAmbientColor();
    inputs.skyColor = world.getSkyColor();
    inputs.solarAngle = world.getSolarAngle();
    inputs.timeMs = display.getFrameTime();
    inputs.gpuDebugMode = display.getGpuDebugMode();
    inputs.settings = display.getRenderSettings();
    inputs.renderExtent = display.getRenderExtent();
    const WorldRenderObjects& objects = getRenderObjects();
    inputs.windowSize = glm::ivec2(objects.windowExtent);
    const VkExtent2D shown = frames->swapchain().getExtent();
    // Objects made for another size or format are still drawn with for a while. The swapchain's
    // extent then sets the aspect: with objects for 800x600 and a 1600x600 swapchain,
    // makeFrameCamera uses 2.67 and not 1.33.
    if (!objects.fitsSwapchain({ shown.width, shown.height }, frames->swapchain().getImageFormat()))
        inputs.shownScaledTo = glm::ivec2(shown.width, shown.height);
    return inputs;
}

void FrameDrawer::draw(FrameLoop& frames)
{
    // Stored first, because gatherFrameInputs asks it for the swapchain.
    this->frames = &frames;
    frameInputs = gatherFrameInputs();
    // The camera before the stages begin their frame: the combine stage works out from it where
    // the sun can be lit.
    setCamera();
    for (DrawStage* stage : stages)
        stage->initFrame();
    drawWorld();
    // Every entity and model of the frame is drawn now: the terrain's record learns the carried
    // light and the pixels it leaves to the lighting pass (the frame is not submitted yet).
    if (const std::optional<LightingStage::LightSource> light = lightingStage->getCarriedLight())
        terrainStage->setCarriedLight(
            { light->position, light->radius, light->color, 0.0f, modelStage->getCoveredPixels() });
    for (DrawStage* stage : stages)
        stage->encodeInto(frames.cmdbuf());
}

bool FrameDrawer::marchAhead(FrameLoop& frames, uint32_t bands)
{
    // Only where the terrain holds hits and the scene tells its octree's changes.
    if (!getRenderObjects().heldHitSet || !getRenderObjects().beamPipeline || !display.getScene().voxelTreeUploads)
        return true;
    this->frames = &frames;
    frameInputs = gatherFrameInputs();
    setCamera();
    // Set before the stage begins its frame and put back to 0 once it is encoded, so that the next
    // full draw does not take itself for a band.
    terrainStage->marchAheadInBands(bands);
    terrainStage->initFrame();
    terrainStage->encodeInto(frames.cmdbuf());
    terrainStage->marchAheadInBands(0);
    const WorldRenderObjects::HeldHitHistory& held = getRenderObjects().heldHits;
    // The count lives in the render objects and not in this drawer, so it carries on when the
    // display's other drawer records the next band.
    return held.aheadBands >= bands;
}

void FrameDrawer::setCamera()
{
    const FrameCamera camera = makeFrameCamera(frameInputs);
    projection = camera.projection;
    view = camera.view;
    frustum = camera.frustum;
    eyeFromCamera = camera.eyeFromCamera;
    // Overwrites the whole record in place, so the GPU must be done with this drawer's previous
    // frame by now.
    std::memcpy(frameUniformBuffer->hostdata(), &camera.uniforms, sizeof(FrameUniforms));
}

void FrameDrawer::drawWorld()
{
    // Has to run between the stages' initFrame and encodeInto, as the draws made here go into the
    // stages' open buffers.
    World& world = *display.getWorld();
    world.updateBeltAnimations(*painter);
    display.drawScene(*this);
    world.drawBelts(*painter);
    drawEntities();
    combineStage->updateData();
}

void FrameDrawer::drawEntities()
{
    WorldPainter& into = *painter;
    display.getWorld()->forEachEntity([&into](const std::shared_ptr<Entity>& entity) { entity->draw(into); });
}

} // namespace quarrytide
