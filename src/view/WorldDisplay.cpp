#include "view/WorldDisplay.h"

#include <cstring>

#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "render/AssetTasks.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VoxelPalette.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "view/ChunkWindow.h"
#include "view/FrameDrawer.h"
#include "view/WorldRenderObjects.h"
#include "world/World.h"

namespace quarrytide {

std::shared_ptr<Vk::DescriptorSetLayout> WorldDisplay::worldModelDescriptorSetLayout;
std::shared_ptr<Vk::DescriptorSetLayout> WorldDisplay::modelDescriptorSetLayout;

namespace {
void releaseStaticObjects()
{
    WorldDisplay::worldModelDescriptorSetLayout.reset();
    WorldDisplay::modelDescriptorSetLayout.reset();
    WorldDisplay::materialModels.clear();
}
} // namespace

void WorldDisplay::initStaticObjects(GraphicsContext& context)
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    worldModelDescriptorSetLayout = Vk::DescriptorSetLayout::Builder()
                                        .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT)
                                        .build(device);
    modelDescriptorSetLayout = Vk::DescriptorSetLayout::Builder()
                                   .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)
                                   .build(device);
    addRenderAssetRelease(&releaseStaticObjects);
}

// An octree whose root holds only air and a palette of air alone: what the terrain pass reads
// until the world's own octree and palette are handed in. Every ray shows the sky.
struct WorldDisplay::EmptyScene {
    explicit EmptyScene(GraphicsContext& context)
    {
        const std::shared_ptr<Vk::Device>& device = context.getDevice();
        constexpr uint32_t hostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        constexpr uint32_t air = 0x80000000u;
        const uint32_t nodes[8] = { air, air, air, air, air, air, air, air };
        // Transparent, no light, no jitter, refractive index 26 / 255 × 10 (about 1).
        const uint32_t palette[5] = { 0, 0, 0, 26u << 16, 0 };
        tree = std::make_shared<Vk::Buffer>(device, sizeof(nodes), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, hostMemory);
        std::memcpy(tree->hostdata(), nodes, sizeof(nodes));
        colours = std::make_shared<Vk::Buffer>(device, sizeof(palette), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, hostMemory);
        std::memcpy(colours->hostdata(), palette, sizeof(palette));
        pool = Vk::DescriptorPool::Builder().addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2).build(device, 2);
        treeSet = std::make_shared<Vk::DescriptorSet>(device, pool, *context.arrayDescriptorSetLayout());
        treeSet->setStorageBuffer(0, *tree, 0, sizeof(nodes));
        paletteSet = std::make_shared<Vk::DescriptorSet>(device, pool, *context.voxelPaletteDescriptorSetLayout());
        paletteSet->setStorageBuffer(0, *colours, 0, sizeof(palette));
    }

    std::shared_ptr<Vk::Buffer> tree;
    std::shared_ptr<Vk::Buffer> colours;
    std::shared_ptr<Vk::DescriptorPool> pool;
    std::shared_ptr<Vk::DescriptorSet> treeSet;
    std::shared_ptr<Vk::DescriptorSet> paletteSet;
};

WorldDisplay::WorldDisplay(
    std::shared_ptr<World> world, std::shared_ptr<Player> player, std::function<WorldRenderSettings()> settingsSource)
    : world(std::move(world))
    , player(std::move(player))
    , settingsSource(std::move(settingsSource))
{
    auto window = std::make_unique<ChunkWindow>(*this->world, this->player);
    chunkWindow = window.get();
    this->world->setObserver(std::move(window));
    this->world->onWindowInitDone();
    scene.draw = [this](FrameDrawer& drawer) {
        if (!worldClosed && !fatalErrorReported)
            chunkWindow->draw(drawer);
    };
}

WorldDisplay::~WorldDisplay()
{
    if (graphicsContext)
        graphicsContext->getDevice()->waitIdle();
    frameDrawers[0].reset();
    frameDrawers[1].reset();
    renderObjects.reset();
    closeWorld();
}

void WorldDisplay::draw(FrameLoop& frames)
{
    if (!player)
        return;
    prepareFrame(frames);
    if (renderExtent.x == 0 || renderExtent.y == 0 || !renderObjects)
        return;
    frameDrawers[frames.getThisFrameIndex()]->draw(frames);
    // The overlays draw here; until they exist the GUI pass is empty.
    frames.beginGui();
    frames.endGui();
}

void WorldDisplay::prepareFrame(FrameLoop& frames)
{
    currentFrames = &frames;
    renderSettings = checkRenderSettings(settingsSource ? settingsSource() : WorldRenderSettings {}, lastSettingsRead);
    if (!setLayouts)
        createSetLayouts(frames.context());
    const VkExtent2D extent = frames.swapchain().getExtent();
    if (buildState.needsRebuild({ extent.width, extent.height }, renderSettings.framebufferResolution))
        recreateGraphicsObjects(frames);
}

void WorldDisplay::createSetLayouts(GraphicsContext& context)
{
    graphicsContext = &context;
    setLayouts = std::make_unique<WorldSetLayouts>(context.getDevice());
    // Models allocate their sets in the class-wide layout once the loading screen has made it.
    if (modelDescriptorSetLayout)
        setLayouts->modelSetLayout = modelDescriptorSetLayout;
    emptyScene = std::make_unique<EmptyScene>(context);
    // The window's octree refers to the registry's palette, so both are drawn only together: until
    // the palette is on the GPU every ray sees air.
    if (!scene.voxelTreeSet)
        scene.voxelTreeSet = [this](Vk::CommandBuffer&) -> const Vk::DescriptorSet& {
            if (!getVoxelPaletteDescSet(blockRegistry.getAtlas()))
                return *emptyScene->treeSet;
            return chunkWindow->getVoxelTree().getDescSet(*currentFrames);
        };
    if (!scene.voxelPaletteSet)
        scene.voxelPaletteSet = [this]() -> const Vk::DescriptorSet& {
            const Vk::DescriptorSet* palette = getVoxelPaletteDescSet(blockRegistry.getAtlas());
            return palette ? *palette : *emptyScene->paletteSet;
        };
}

void WorldDisplay::recreateGraphicsObjects(FrameLoop& frames)
{
    GraphicsContext& context = frames.context();
    const uint32_t maxSide = context.getDevice()->getProperties().limits.maxImageDimension2D;
    renderExtent = computeRenderExtent(buildState.getBuiltExtent(), renderSettings.framebufferResolution, maxSide);
    context.getDevice()->waitIdle();
    frameDrawers[0].reset();
    frameDrawers[1].reset();
    renderObjects.reset();
    if (renderExtent.x == 0 || renderExtent.y == 0)
        return;
    renderObjects = std::make_unique<WorldRenderObjects>(
        context, *setLayouts, frames.swapchain().getImageFormat(), renderExtent);
    for (std::unique_ptr<FrameDrawer>& drawer : frameDrawers)
        drawer = std::make_unique<FrameDrawer>(
            *this, context, renderObjects->frameDrawerPool, renderObjects->combineStagePool);
    ++graphicsBuilds;
    Log::info(formatString("World render targets: $+ x $+ ($+% of $+ x $+).", renderExtent.x, renderExtent.y,
        renderSettings.framebufferResolution, buildState.getBuiltExtent().x, buildState.getBuiltExtent().y));
}

FrameDrawer* WorldDisplay::getFrameDrawer(int frameIndex) const { return frameDrawers[frameIndex & 1].get(); }

FrameDrawer* WorldDisplay::getCurrentFrameDrawer() const
{
    return currentFrames ? getFrameDrawer(currentFrames->getThisFrameIndex()) : nullptr;
}

void WorldDisplay::drawScene(FrameDrawer& drawer)
{
    if (scene.draw)
        scene.draw(drawer);
}

void WorldDisplay::fastUpdate()
{
    if (worldClosed || checkFatalError())
        return;
    chunkWindow->update();
}

void WorldDisplay::update()
{
    if (worldClosed)
        return;
    world->update();
    checkFatalError();
}

bool WorldDisplay::checkFatalError()
{
    const std::string error = world->getFatalError();
    if (error.empty())
        return false;
    if (!fatalErrorReported) {
        fatalErrorReported = true;
        Log::error(formatString("The world stopped: $+", error));
        // Nothing is linked any more: the chunks give back their octree nodes and lights.
        chunkWindow->purge();
    }
    return true;
}

void WorldDisplay::onQuit()
{
    closeWorld();
    Display::onQuit();
}

void WorldDisplay::closeWorld()
{
    if (worldClosed)
        return;
    worldClosed = true;
    chunkWindow->purge();
    world->setClosing();
    world->close();
}

}  // namespace quarrytide
