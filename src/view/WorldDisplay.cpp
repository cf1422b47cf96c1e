#include "view/WorldDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>

#include "audio/AudioManager.h"
#include "blocks/BlockRegistry.h"
#include "controllers/Controller.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/SdlFunctions.h"
#include "foundation/Utilities.h"
#include "render/AssetTasks.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/PipelineCache.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "render/VoxelPalette.h"
#include "screens/MessageDisplay.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ShutdownDisplay.h"
#include "sprites/VoxelTree.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/EquipmentOverlays.h"
#include "ui/ItemSlots.h"
#include "ui/TextField.h"
#include "ui/Widget.h"
#include "ui/WidgetPlatform.h"
#include "view/ChatOverlay.h"
#include "view/ChunkWindow.h"
#include "view/DriverShaderWarmup.h"
#include "view/FrameDrawer.h"
#include "view/MapOverlay.h"
#include "view/PauseMenu.h"
#include "view/WorldRenderObjects.h"
#include "world/World.h"

namespace quarrytide {

std::shared_ptr<Vk::DescriptorSetLayout> WorldDisplay::worldModelDescriptorSetLayout;
std::shared_ptr<Vk::DescriptorSetLayout> WorldDisplay::modelDescriptorSetLayout;
TestHold WorldDisplay::graphicsBuildHold;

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
        constexpr uint32_t air = 0x80000000u;
        const uint32_t nodes[8] = { air, air, air, air, air, air, air, air };
        // Transparent, no light, no jitter, refractive index 26 / 255 × 10 (about 1).
        const uint32_t palette[5] = { 0, 0, 0, 26u << 16, 0 };
        treeSet = VoxelTree::makeHostSet(context.getDevice(), *context.voxelTreeDescriptorSetLayout(), nodes);
        paletteSet = Vk::makeHostWordSet(
            context.getDevice(), *context.voxelPaletteDescriptorSetLayout(), palette, sizeof(palette));
    }

    std::shared_ptr<Vk::DescriptorSet> treeSet;
    std::shared_ptr<Vk::DescriptorSet> paletteSet;
};

// Render objects being built on a thread of their own, which holds what it reads (the layouts and
// the objects it takes pipelines over from). The counter and the flag are declared first, so that
// they outlive the future, whose end waits for the thread; a build let go is abandoned first, and
// so ends before its next pipeline.
struct WorldDisplay::PendingBuild {
    ~PendingBuild() { abandoned = true; }

    // The objects once the build has ended, taken from the future at most once.
    const std::shared_ptr<WorldRenderObjects>* takeIfBuilt()
    {
        if (objects.valid() && objects.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            built = objects.get();
        return objects.valid() ? nullptr : &built;
    }
    bool hasEnded() const
    {
        return !objects.valid() || objects.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    std::atomic<uint32_t> pipelinesBuilt { 0 };
    std::atomic<bool> abandoned { false };
    glm::uvec2 extent { 0 };
    // The window extent, swapchain format and resolution the build is for.
    glm::uvec2 windowExtent { 0 };
    VkFormat format = VK_FORMAT_UNDEFINED;
    int32_t resolution = 0;
    std::future<std::shared_ptr<WorldRenderObjects>> objects;
    std::shared_ptr<WorldRenderObjects> built;
};

// Draws of the pipelines of objects rebuilt inside a world, a few a frame in a submission of their
// own, before the objects are put in (DriverShaderWarmup::FirstFramePrimer): each submission holds
// what it draws with until its fence has passed, and the next is recorded only then.
struct WorldDisplay::RebuildPriming {
    std::shared_ptr<WorldRenderObjects> objects;
    std::shared_ptr<DriverShaderWarmup::FirstFramePrimer> primer;
    std::shared_ptr<Vk::CommandBuffer> commands;
    std::shared_ptr<Vk::Fence> fence;
};

// The world's layouts and a build of render objects for them, made ahead of the next world
// display or kept from the last one, on the device they were made on; and the builds nobody waits
// for any more, which end alone and go once they have (they read the context, so the last of them
// are joined with its other assets).
struct WorldDisplay::PreparedGraphics {
    std::mutex mutex;
    const Vk::Device* device = nullptr;
    std::shared_ptr<WorldSetLayouts> layouts;
    std::unique_ptr<PendingBuild> build;
    std::vector<std::unique_ptr<PendingBuild>> left;
};

const TestHold& WorldDisplay::fileHoldOfBuilds()
{
    static const TestHold fromFile = holdWhileFileExists(buildHoldFileVariable);
    return fromFile;
}

WorldDisplay::PreparedGraphics& WorldDisplay::preparedGraphics()
{
    static PreparedGraphics prepared;
    return prepared;
}

// Ends the builds still running, each before its next pipeline: they read the context.
void WorldDisplay::releasePreparedGraphics()
{
    DriverShaderWarmup::finish();
    PreparedGraphics& prepared = preparedGraphics();
    const std::lock_guard lock(prepared.mutex);
    for (const std::unique_ptr<PendingBuild>& build : prepared.left)
        build->abandoned = true;
    if (prepared.build)
        prepared.build->abandoned = true;
    prepared.left.clear();
    prepared.build.reset();
    prepared.layouts.reset();
    prepared.device = nullptr;
}

void WorldDisplay::leaveBuild(std::unique_ptr<PendingBuild> build)
{
    if (!build)
        return;
    build->abandoned = true;
    PreparedGraphics& prepared = preparedGraphics();
    const std::lock_guard lock(prepared.mutex);
    prepared.left.push_back(std::move(build));
    addRenderAssetRelease(&releasePreparedGraphics);
}

void WorldDisplay::dropEndedBuilds()
{
    PreparedGraphics& prepared = preparedGraphics();
    const std::lock_guard lock(prepared.mutex);
    std::erase_if(prepared.left, [](const std::unique_ptr<PendingBuild>& build) { return build->hasEnded(); });
}

void WorldDisplay::prepareGraphics(FrameLoop& frames, const WorldRenderSettings& settings)
{
    GraphicsContext& context = frames.context();
    const VkExtent2D window = frames.swapchain().getExtent();
    if (window.width == 0 || window.height == 0)
        return;
    PreparedGraphics& prepared = preparedGraphics();
    const std::lock_guard lock(prepared.mutex);
    if (prepared.build)
        return;
    prepared.device = context.getDevice().get();
    prepared.layouts = std::make_shared<WorldSetLayouts>(context.getDevice(), modelDescriptorSetLayout);
    prepared.build = launchGraphicsBuild(context, prepared.layouts, frames.swapchain().getImageFormat(),
        { window.width, window.height }, settings.framebufferResolution, false, nullptr, true);
    addRenderAssetRelease(&releasePreparedGraphics);
    // A software rasteriser compiles the same pipelines' shaders once more at their first draw:
    // that happens beside the window, before the world's first frame (see drawEntering).
    DriverShaderWarmup::start(*context.getDevice(), warmupTargetOf(*prepared.build));
}

void WorldDisplay::adoptPreparedGraphics(GraphicsContext& context)
{
    PreparedGraphics& prepared = preparedGraphics();
    const std::lock_guard lock(prepared.mutex);
    if (!prepared.build || prepared.device != context.getDevice().get())
        return;
    setLayouts = std::move(prepared.layouts);
    pendingBuild = std::move(prepared.build);
    prepared.device = nullptr;
    // The build stands for one asked for by this display: a window or resolution that differs by
    // now rebuilds once it is in, as a change would.
    buildState.needsRebuild(pendingBuild->windowExtent, pendingBuild->resolution);
}

void WorldDisplay::keepGraphicsForNextDisplay()
{
    if (!graphicsContext || !setLayouts || (!renderObjects && !pendingBuild))
        return;
    PreparedGraphics& prepared = preparedGraphics();
    const std::lock_guard lock(prepared.mutex);
    if (prepared.build)
        return;
    addRenderAssetRelease(&releasePreparedGraphics);
    prepared.device = graphicsContext->getDevice().get();
    prepared.layouts = std::move(setLayouts);
    // A rebuild still running (the window changed just before) goes on for the next display.
    if (pendingBuild) {
        prepared.build = std::move(pendingBuild);
        return;
    }
    auto build = std::make_unique<PendingBuild>();
    build->pipelinesBuilt = WorldRenderObjects::pipelineCount(
        renderObjects->referencePath, graphicsContext->getDevice()->hasFragmentStores());
    build->extent = renderExtent;
    build->windowExtent = buildState.getBuiltExtent();
    build->format = renderObjects->swapchainFormat;
    build->resolution = buildState.getBuiltResolution();
    std::promise<std::shared_ptr<WorldRenderObjects>> ready;
    ready.set_value(std::move(renderObjects));
    build->objects = ready.get_future();
    prepared.build = std::move(build);
}

WorldDisplay::WorldDisplay(std::shared_ptr<World> world, std::shared_ptr<Player> player,
    std::function<WorldRenderSettings()> settingsSource, WorldDisplayHooks hooks)
    : world(std::move(world))
    , player(std::move(player))
    , hooks(std::move(hooks))
    , inputManager(*this)
    , settingsSource(std::move(settingsSource))
    , entering(this->hooks.loadingScreen)
    , enterStartTicks(sdl::SDL_GetTicks64())
{
    registerMapOverlays();
    // The chat's lines fade by the GUI's clock, so they are stamped with it too.
    if (this->player)
        this->player->chatClock = [] { return IWidgetPlatform::current().getTicks(); };
    auto window = std::make_unique<ChunkWindow>(*this->world, this->player);
    chunkWindow = window.get();
    // Chunks are linked for longer while the device still draws the frames handed to it.
    chunkWindow->setDeviceBusy([this] { return currentFrames && !currentFrames->isNextSlotFree(); });
    this->world->setObserver(std::move(window));
    this->world->onWindowInitDone();
    scene.draw = [this](FrameDrawer& drawer) {
        if (!worldClosed && !fatalErrorReported)
            chunkWindow->draw(drawer);
    };
}

WorldDisplay::~WorldDisplay()
{
    sdl::SDL_SetRelativeMouseMode(SDL_FALSE);
    // The leaf table's upload reads the context and the atlas: it makes and copies the table, and
    // waits for nothing.
    if (leafTableUpload.valid())
        leafTableUpload.wait();
    // A build still running holds what it reads; the next display takes it, or it ends alone.
    if (hooks.loadingScreen)
        keepGraphicsForNextDisplay();
    leaveBuild(std::move(pendingBuild));
    // The frames still on the device read the render objects and the world: at most the two in
    // flight are waited for.
    if (graphicsContext)
        graphicsContext->getDevice()->waitIdle();
    hudWidgets.clear();
    // The overlay may refer to this display's fields (the chat text), so it goes first.
    setWidget(nullptr);
    frameDrawers[0].reset();
    frameDrawers[1].reset();
    // A software device gives the targets' memory back page by page: the frame loop does it on a
    // thread of its own instead of the window's.
    if (renderObjects && currentFrames && !framesLifetime.expired())
        currentFrames->holdLargeResource(std::move(renderObjects));
    renderObjects.reset();
    closeWorld();
}

void WorldDisplay::draw(FrameLoop& frames)
{
    // A display that is leaving draws nothing more of the world: the frames that did are let
    // finish before the world is closed (see fastUpdate).
    if (!player || leaving)
        return;
    prepareFrame(frames);
    if (entering && drawEntering(frames))
        return;
    if (renderExtent.x == 0 || renderExtent.y == 0 || !renderObjects)
        return;
    FrameDrawer& drawer = *frameDrawers[frames.getThisFrameIndex()];
    drawer.draw(frames);
    if (!firstWorldFrame)
        firstWorldFrame = frames.getFrameNumber();
    if (!drawer.getFrameInputs().shownScaledTo) {
        drawOverlays(frames.beginGui());
        frames.endGui();
        return;
    }
    // The objects are of another window size while their rebuild runs: the composite they drew
    // is stretched over the whole window, under the overlays.
    frames.clearGui(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    IGuiPainter& painter = frames.beginGui();
    painter.setScale(1);
    const Material& picture = *renderObjects->compositePicture;
    painter.drawMaterial(picture, 0, 0, picture.width(), picture.height(), 0, 0, painter.getVirtualWidth(),
        painter.getVirtualHeight(), IGuiPainter::opaqueWhite);
    drawOverlays(painter);
    frames.endGui();
}

void WorldDisplay::checkWorldShown()
{
    if (worldShown || !firstWorldFrame || !currentFrames || !currentFrames->isPresented(*firstWorldFrame))
        return;
    markWorldShown();
}

void WorldDisplay::markWorldShown()
{
    if (worldShown)
        return;
    worldShown = true;
    worldShownTicks = sdl::SDL_GetTicks64();
    // A cover over every line received until now: as after a closed overlay, they count their age
    // from here, so a line written while the loading screen showed is still read in the world.
    const uint32_t now = IWidgetPlatform::current().getTicks();
    chatCovers.push_back({ now - static_cast<uint32_t>(std::numeric_limits<int32_t>::max()), now });
    if (hooks.loadingScreen)
        Log::info(formatString(
            "The world is shown after $+ s", static_cast<double>(sdl::SDL_GetTicks64() - enterStartTicks) / 1000.0));
}

void WorldDisplay::allowLaterShaders()
{
    if (!worldShown || laterShadersAllowed)
        return;
    if (!chunkWindow->getBoxCompleteSeconds() && sdl::SDL_GetTicks64() - worldShownTicks < laterShadersWaitMs)
        return;
    laterShadersAllowed = true;
    DriverShaderWarmup::onWorldShown();
}

uint32_t WorldDisplay::getFrameTime() const { return fixedFrameTime.value_or(sdl::SDL_GetTicks()); }

DriverShaderWarmup::Target WorldDisplay::warmupTargetOf(const PendingBuild& build)
{
    return { build.format, build.windowExtent, build.extent };
}

DriverShaderWarmup::Target WorldDisplay::warmupTargetOf(const WorldRenderObjects& objects)
{
    return { objects.swapchainFormat, objects.windowExtent, objects.extent };
}

bool WorldDisplay::warmsShadersBesideWindow(GraphicsContext& context) const
{
    return hooks.loadingScreen && !referencePath && context.getDevice()->isSoftware();
}

DriverShaderWarmup::Warmth WorldDisplay::warmthFor(GraphicsContext& context, const DriverShaderWarmup::Target& target)
{
    // The warm-up serves the newest objects asked for; asking again for the same target starts
    // nothing.
    DriverShaderWarmup::start(*context.getDevice(), target, laterShadersAllowed);
    return DriverShaderWarmup::warmthFor(target);
}

bool WorldDisplay::isPendingBuildWarm(FrameLoop& frames)
{
    GraphicsContext& context = frames.context();
    if (!renderObjects || !warmsShadersBesideWindow(context))
        return true;
    const DriverShaderWarmup::Warmth warmth = warmthFor(context, warmupTargetOf(*pendingBuild));
    // Behind the loading screen the first frame's shaders are enough: its frames draw them once
    // each before the world is shown (primeFirstFrame). Inside a world, every shader the objects
    // made is compiled beside the window and then drawn once by the window's device, so that no
    // frame drawn with them meets a shader that is not in; the present objects draw meanwhile,
    // however long that takes.
    if (entering)
        return warmth != DriverShaderWarmup::Warmth::Cold;
    return warmth == DriverShaderWarmup::Warmth::Whole && primeRebuild(frames);
}

bool WorldDisplay::primeRebuild(FrameLoop& frames)
{
    const std::shared_ptr<WorldRenderObjects>& built = pendingBuild->built;
    if (rebuildPriming && rebuildPriming->objects != built)
        rebuildPriming.reset();
    if (rebuildPriming && rebuildPriming->fence && !rebuildPriming->fence->wait(0))
        return false;
    GraphicsContext& context = frames.context();
    if (!rebuildPriming) {
        rebuildPriming = std::make_unique<RebuildPriming>();
        rebuildPriming->objects = built;
        rebuildPriming->primer = std::make_shared<DriverShaderWarmup::FirstFramePrimer>(
            context, *built, *setLayouts, nullptr, DriverShaderWarmup::FirstFramePrimer::Pipelines::Made);
    }
    DriverShaderWarmup::FirstFramePrimer& primer = *rebuildPriming->primer;
    if (primer.isDone())
        return true;
    auto commands = context.createAsyncCommandBuffer();
    commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    for (int pipeline = 0; pipeline < primedPipelinesPerFrame && primer.primeNext(*commands); ++pipeline) { }
    commands->end();
    auto fence = std::make_shared<Vk::Fence>(context.getDevice(), 0);
    commands->submit(fence.get());
    rebuildPriming->commands = std::move(commands);
    rebuildPriming->fence = std::move(fence);
    return false;
}

bool WorldDisplay::areFirstFrameShadersWarm(FrameLoop& frames)
{
    GraphicsContext& context = frames.context();
    if (!renderObjects || !warmsShadersBesideWindow(context))
        return true;
    // Objects for another size are on their way: the warm-up serves those, and they take these'
    // place before anything is drawn with them.
    if (pendingBuild)
        return false;
    return warmthFor(context, warmupTargetOf(*renderObjects)) != DriverShaderWarmup::Warmth::Cold;
}

void WorldDisplay::prepareFrame(FrameLoop& frames)
{
    currentFrames = &frames;
    framesLifetime = frames.getLifetime();
    dropEndedBuilds();
    renderSettings = checkRenderSettings(settingsSource ? settingsSource() : WorldRenderSettings {}, lastSettingsRead);
    if (!setLayouts)
        createSetLayouts(frames.context());
    // Objects rebuilt for another size replace the present ones once a software device's shaders
    // for them are compiled beside the window (the present ones draw meanwhile); see
    // isPendingBuildWarm.
    if (pendingBuild && pendingBuild->takeIfBuilt() && isPendingBuildWarm(frames))
        installGraphicsBuild(frames);
    // A change while a build runs is seen once that build is in.
    if (pendingBuild)
        return;
    const VkExtent2D extent = frames.swapchain().getExtent();
    // A swapchain of another format cannot take the combine pass these objects were made for.
    const bool pathChanged = renderObjects
        && (renderObjects->referencePath != referencePath
            || renderObjects->swapchainFormat != frames.swapchain().getImageFormat());
    if (!buildState.needsRebuild({ extent.width, extent.height }, renderSettings.framebufferResolution) && !pathChanged)
        return;
    if (hooks.loadingScreen)
        startGraphicsBuild(frames);
    else
        recreateGraphicsObjects(frames);
}

void WorldDisplay::createSetLayouts(GraphicsContext& context)
{
    graphicsContext = &context;
    if (hooks.loadingScreen) {
        adoptPreparedGraphics(context);
        leafTableUpload = std::async(std::launch::async, [&context, &atlas = blockRegistry.getAtlasNodes()] {
            return VoxelTree::uploadBlockLeafTable(context, atlas);
        });
    }
    // Models allocate their sets in the class-wide layout once the loading screen has made it. The
    // layouts taken over with a build running are left as they are: that build reads them.
    if (!setLayouts)
        setLayouts = std::make_shared<WorldSetLayouts>(context.getDevice(), modelDescriptorSetLayout);
    emptyScene = std::make_unique<EmptyScene>(context);
    // The window's octree refers to the registry's palette, so both are drawn only together: until
    // the palette is on the GPU every ray sees air.
    if (!scene.voxelTreeSet) {
        scene.voxelTreeSet = [this](Vk::CommandBuffer&) -> const Vk::DescriptorSet& {
            if (!getVoxelPaletteDescSet(blockRegistry.getAtlas()))
                return *emptyScene->treeSet;
            return chunkWindow->getVoxelTree().getDescSet(*currentFrames);
        };
        scene.voxelTreeUploads = [this] { return chunkWindow->getVoxelTree().getUploadCount(); };
        scene.voxelTreeChangesSince
            = [this](uint64_t upload) { return chunkWindow->getVoxelTree().changesSince(upload); };
    }
    if (!scene.voxelPaletteSet)
        scene.voxelPaletteSet = [this]() -> const Vk::DescriptorSet& {
            const Vk::DescriptorSet* palette = getVoxelPaletteDescSet(blockRegistry.getAtlas());
            return palette ? *palette : *emptyScene->paletteSet;
        };
}

void WorldDisplay::recreateGraphicsObjects(FrameLoop& frames)
{
    if (pendingBuild)
        installGraphicsBuild(frames);
    startGraphicsBuild(frames);
    if (pendingBuild)
        installGraphicsBuild(frames);
}

void WorldDisplay::startGraphicsBuild(FrameLoop& frames)
{
    GraphicsContext& context = frames.context();
    const uint32_t maxSide = context.getDevice()->getProperties().limits.maxImageDimension2D;
    const glm::uvec2 windowExtent = buildState.getBuiltExtent();
    const glm::uvec2 extent = computeRenderExtent(windowExtent, renderSettings.framebufferResolution, maxSide);
    // An empty window (minimised) builds nothing, and the present objects stay for its restore.
    if (extent.x == 0 || extent.y == 0)
        return;
    // The present objects lend their pipelines that depend on neither extent; they stay until
    // the new ones are in.
    pendingBuild = launchGraphicsBuild(context, setLayouts, frames.swapchain().getImageFormat(), windowExtent,
        renderSettings.framebufferResolution, referencePath, renderObjects, hooks.loadingScreen);
    // The shaders of the terrain and combine passes are specialised to the extent: a software
    // device compiles new ones for each size, beside the window when the loop enters worlds behind
    // the loading screen (the tests' synchronous path draws at once).
    if (warmsShadersBesideWindow(context))
        DriverShaderWarmup::start(*context.getDevice(), warmupTargetOf(*pendingBuild), laterShadersAllowed);
}

std::unique_ptr<WorldDisplay::PendingBuild> WorldDisplay::launchGraphicsBuild(GraphicsContext& context,
    std::shared_ptr<const WorldSetLayouts> layouts, VkFormat format, glm::uvec2 windowExtent, int32_t resolution,
    bool referencePath, std::shared_ptr<const WorldRenderObjects> previous, bool keepCache)
{
    const uint32_t maxSide = context.getDevice()->getProperties().limits.maxImageDimension2D;
    const glm::uvec2 extent = computeRenderExtent(windowExtent, resolution, maxSide);
    auto build = std::make_unique<PendingBuild>();
    build->extent = extent;
    build->windowExtent = windowExtent;
    build->format = format;
    build->resolution = resolution;
    build->objects = std::async(std::launch::async,
        [&context, layouts = std::move(layouts), format, extent, windowExtent, referencePath,
            previous = std::move(previous), counter = &build->pipelinesBuilt, abandoned = &build->abandoned, keepCache,
            held = graphicsBuildHold ? graphicsBuildHold : fileHoldOfBuilds()] {
            waitWhileHeld(held, *abandoned);
            if (*abandoned)
                return std::shared_ptr<WorldRenderObjects>();
            auto made = std::make_shared<WorldRenderObjects>(context, *layouts, format, extent, windowExtent,
                referencePath, previous.get(), counter, WorldRenderObjects::PipelineSet::All, abandoned);
            // The client keeps the cache at once, so that a run that ends abruptly still starts
            // warm next time.
            if (keepCache && made->isComplete())
                PipelineCache::save(*context.getDevice());
            return made;
        });
    return build;
}

void WorldDisplay::installGraphicsBuild(FrameLoop& frames)
{
    GraphicsContext& context = frames.context();
    // The tools' synchronous path waits for the build here; the loop's comes once it has ended.
    if (pendingBuild->objects.valid())
        pendingBuild->built = pendingBuild->objects.get();
    std::shared_ptr<WorldRenderObjects> built = std::move(pendingBuild->built);
    renderExtent = pendingBuild->extent;
    pendingBuild.reset();
    rebuildPriming.reset();
    // The frames still on the device draw with the present objects and drawers: this frame holds
    // them until its slot comes round, after the frame before it has been drawn too.
    for (std::unique_ptr<FrameDrawer>& drawer : frameDrawers)
        if (drawer)
            frames.holdResource(std::shared_ptr<FrameDrawer>(std::move(drawer)));
    if (renderObjects)
        frames.holdLargeResource(std::move(renderObjects));
    renderObjects = std::move(built);
    firstFramePrimer.reset();
    firstFramePrimed = false;
    marchedAhead = false;
    for (std::unique_ptr<FrameDrawer>& drawer : frameDrawers)
        drawer = std::make_unique<FrameDrawer>(
            *this, context, renderObjects->frameDrawerPool, renderObjects->combineStagePool);
    ++graphicsBuilds;
    Log::info(formatString("World render targets: $+ x $+ ($+% of $+ x $+).", renderExtent.x, renderExtent.y,
        renderSettings.framebufferResolution, buildState.getBuiltExtent().x, buildState.getBuiltExtent().y));
}

std::pair<uint32_t, uint32_t> WorldDisplay::getEnteringProgress() const
{
    const bool stores = graphicsContext && graphicsContext->getDevice()->hasFragmentStores();
    const uint32_t pipelines = WorldRenderObjects::pipelineCount(referencePath, stores);
    uint32_t done = renderObjects ? pipelines : 0;
    if (!renderObjects && pendingBuild)
        done = std::min(pendingBuild->pipelinesBuilt.load(), pipelines);
    done += treeUploaded ? 1 : 0;
    // Until the chunk window's first update, the chunks are counted as the whole cube around the
    // player.
    constexpr uint32_t cubeSide = 2 * ChunkWindow::nearbyRadius + 1;
    const std::optional<std::pair<uint32_t, uint32_t>> chunks = chunkWindow->getFirstChunks();
    const uint32_t chunkCount = chunks ? chunks->first : cubeSide * cubeSide * cubeSide;
    done += chunks ? chunks->first - chunks->second : 0;
    // The shaders' warm-up counts as warmupSteps more, in proportion to the draws of its first
    // batch done (it compiles them one by one).
    const auto [warmed, toWarm] = DriverShaderWarmup::getFirstBatchProgress();
    if (DriverShaderWarmup::isFirstFrameReady())
        done += warmupSteps;
    else if (toWarm != 0)
        done += std::min(warmed, toWarm) * warmupSteps / toWarm;
    // On a software rasteriser, the first frame's pipelines drawn beside the loading screen and
    // the bands of its march ahead count as enteringFinishingSteps more between them, in proportion to
    // what is drawn; elsewhere neither is drawn.
    if (!graphicsContext || !graphicsContext->getDevice()->isSoftware() || referencePath)
        return { done + enteringFinishingSteps, pipelines + 1 + warmupSteps + chunkCount + enteringFinishingSteps };
    double finished = 0.0;
    if (firstFramePrimed)
        finished += 0.5;
    else if (firstFramePrimer && firstFramePrimer->totalCount() != 0)
        finished += 0.5 * static_cast<double>(firstFramePrimer->drawnCount())
            / static_cast<double>(firstFramePrimer->totalCount());
    if (marchedAhead)
        finished += 0.5;
    else if (renderObjects && renderObjects->heldHits.aheadFrom)
        finished += 0.5 * static_cast<double>(renderObjects->heldHits.aheadBands) / marchAheadBands;
    done += static_cast<uint32_t>(finished * enteringFinishingSteps);
    return { done, pipelines + 1 + warmupSteps + chunkCount + enteringFinishingSteps };
}

// The steps: the block leaf table put on the device by a thread of its own (once per run: later
// worlds find it there), then the octree's first upload, which binds it; the pipelines on their
// thread (or made ahead, see prepareGraphics); and the chunks around the player that the chunk
// window streams in from its updates meanwhile. The world is drawn once all of those are in: a
// first frame whose rays find no ground nearby marches them through the whole view box, which
// held a software device for a third of a second or more. On a software rasteriser, the loading
// frames then draw the first frame's pipelines (primeFirstFrame) and march its rays in bands
// (marchAhead), so that the first frame finds its shaders loaded and its hits held.
bool WorldDisplay::drawEntering(FrameLoop& frames)
{
    if (leafTableUpload.valid() && leafTableUpload.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        leafTableGeneration = leafTableUpload.get();
    const bool leafTableReady
        = !leafTableUpload.valid() && frames.context().transfers().hasGenerationPassed(leafTableGeneration);
    // The scene's own octree, when it draws one: the first getDescSet records its upload into this
    // frame, and each later one what changed since, as the world's frames do. It goes up in the
    // first frames of entering, while it is small: a whole tree grown meanwhile took seconds to copy.
    if (leafTableReady && getVoxelPaletteDescSet(blockRegistry.getAtlas())) {
        chunkWindow->getVoxelTree().getDescSet(frames);
        treeUploaded = true;
    }
    const std::optional<std::pair<uint32_t, uint32_t>> chunks = chunkWindow->getFirstChunks();
    // This frame draws the world; it is shown once presented (checkWorldShown). On a software
    // rasteriser it waits for the shaders' warm-up beside the window, however long that takes: the
    // window's device would otherwise compile them on its only queue, and every present would wait
    // behind it. Once the warm-up has them in the driver's cache, the loading frames draw the first
    // frame's pipelines once each, a few a frame.
    const bool primed = areFirstFrameShadersWarm(frames) && primeFirstFrame(frames);
    if (renderObjects && treeUploaded && chunks && chunks->second == 0 && primed && marchAhead(frames)) {
        entering = false;
        return false;
    }
    const auto [done, count] = getEnteringProgress();
    PreloaderDisplay::drawProgressFrame(frames, done, count);
    return true;
}

bool WorldDisplay::primeFirstFrame(FrameLoop& frames)
{
    if (!renderObjects || referencePath || !frames.context().getDevice()->isSoftware() || firstFramePrimed)
        return true;
    if (!firstFramePrimer)
        firstFramePrimer = std::make_shared<DriverShaderWarmup::FirstFramePrimer>(
            frames.context(), *renderObjects, *setLayouts, frames.getGuiPipeline());
    bool drew = false;
    for (int pipeline = 0; pipeline < primedPipelinesPerFrame && firstFramePrimer->primeNext(frames.cmdbuf());
         ++pipeline)
        drew = true;
    if (drew) {
        frames.holdResource(firstFramePrimer);
        return false;
    }
    firstFramePrimer.reset();
    firstFramePrimed = true;
    return true;
}

bool WorldDisplay::marchAhead(FrameLoop& frames)
{
    if (!renderObjects || referencePath || !frames.context().getDevice()->isSoftware() || marchedAhead)
        return true;
    marchedAhead = frameDrawers[frames.getThisFrameIndex()]->marchAhead(frames, marchAheadBands);
    return false;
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
    WidgetDisplay::fastUpdate();
    if (leaving) {
        finishLeaving();
        return;
    }
    if (worldClosed)
        return;
    checkWorldShown();
    allowLaterShaders();
    relativeMouseWanted = !isWidgetSet();
    sdl::SDL_SetRelativeMouseMode(relativeMouseWanted ? SDL_TRUE : SDL_FALSE);
    if (checkFatalError())
        return;
    followViewDistanceSetting();
    chunkWindow->update();
    if (closeOverlayRequested) {
        closeOverlayRequested = false;
        setWidget(nullptr);
    }
    // Nothing held before the overlay opened stays held while it is up.
    if (isWidgetSet())
        player->controlFlags = 0;
    AudioManager::updateListener(
        glm::vec3(player->getEyePos()), player->velocity, player->getForwardVector(), player->getUpVector());
}

void WorldDisplay::followViewDistanceSetting()
{
    if (!settingsSource)
        return;
    const WorldRenderSettings read = settingsSource();
    const glm::ivec2 distances(read.horizontalViewDistance, read.verticalViewDistance);
    if (viewDistanceSetting && *viewDistanceSetting != distances)
        player->setViewDistance(distances.x, distances.y);
    viewDistanceSetting = distances;
}

void WorldDisplay::update()
{
    if (worldClosed || leaving)
        return;
    world->update();
    inputManager.onTickDone();
    WidgetDisplay::update();
}

bool WorldDisplay::checkFatalError()
{
    if (fatalErrorReported)
        return true;
    const std::string error = world->getFatalError();
    if (error.empty())
        return false;
    fatalErrorReported = true;
    // A kick or a server's shutdown is no failure, and the world logged its reason already.
    if (!world->isFatalErrorAnnounced())
        Log::error(formatString("The world stopped: $+", error));
    relativeMouseWanted = false;
    sdl::SDL_SetRelativeMouseMode(SDL_FALSE);
    beginLeaving(error);
    return true;
}

void WorldDisplay::onQuit()
{
    if (worldClosed)
        return;
    if (leaving) {
        quitWhileLeaving = true;
        return;
    }
    Log::info("Closing world...");
    beginLeaving(std::nullopt);
}

void WorldDisplay::endProgramOnceSaved()
{
    quitWhileLeaving = true;
    if (!leaving && !worldClosed) {
        Log::info("Closing world...");
        beginLeaving(std::nullopt);
    }
}

void WorldDisplay::beginLeaving(std::optional<std::string> error)
{
    leaving = true;
    stopError = std::move(error);
    // Queued chunk loads and grid-node tasks see the flag and skip their work from now on.
    world->setClosing();
    lastFrameOfWorld = currentFrames ? std::optional(currentFrames->getFrameNumber()) : std::nullopt;
    finishLeaving();
}

void WorldDisplay::finishLeaving()
{
    // What the world and its chunk window free on closing (chunks' nodes, lights, entities' models)
    // the frames recorded until now may still read: the world closes once every one of them has
    // passed its fence. The device draws them meanwhile; nothing here waits for it.
    if (worldClosed || (lastFrameOfWorld && currentFrames && !currentFrames->isFrameDone(*lastFrameOfWorld)))
        return;
    closeWorld();
    // The shutdown screen takes this display's place and waits until the world is saved; a
    // display that is not on screen (a tool's, a benchmark's) has nothing to hand over. After a
    // fatal error, its message waits under the shutdown screen, which pops itself once the world
    // is saved.
    if (Display::navStack.empty() || Display::navStack.top().get() != this)
        return;
    // Replacing this display ends it: what follows uses copies.
    const std::shared_ptr<World> closing = world;
    const bool quit = quitWhileLeaving;
    if (!stopError)
        Display::setCurrent<ShutdownDisplay>(closing);
    else {
        Display::setCurrent<MessageDisplay>(*stopError);
        Display::navPush<ShutdownDisplay>(closing);
    }
    if (!quit)
        return;
    if (auto* const shutdown = dynamic_cast<ShutdownDisplay*>(Display::navStack.top().get()))
        shutdown->endProgramOnceSaved();
}

void WorldDisplay::closeWorld()
{
    if (worldClosed)
        return;
    worldClosed = true;
    // Queued chunk loads and grid-node tasks see the flag and skip their work.
    world->setClosing();
    chunkWindow->purge();
    world->close();
}

namespace {
// Whether a text input is the one character the key types, in either case.
bool isTextOfKey(const char* text, SDL_Keycode key)
{
    const std::string typed(text);
    if (typed.empty())
        return false;
    uint64_t pos = 0;
    uint32_t character = utf8read(typed, pos);
    if (pos != typed.size())
        return false;
    if (character >= 'A' && character <= 'Z')
        character += 'a' - 'A';
    return character == static_cast<uint32_t>(key);
}
} // namespace

void WorldDisplay::onEvent(SDL_Event& event)
{
    recordModifiers(event);
    // The text of the key that opened the chat follows its press; a release or another key's
    // press first means the key made none.
    if (const std::optional<SDL_Keycode> opener = chatOpeningKey) {
        if (event.type == SDL_TEXTINPUT || event.type == SDL_KEYDOWN
            || (event.type == SDL_KEYUP && event.key.keysym.sym == *opener))
            chatOpeningKey.reset();
        if (event.type == SDL_TEXTINPUT && isTextOfKey(event.text.text, *opener))
            return;
    }
    const bool overlayBefore = isWidgetSet();
    inputManager.onEvent(event);
    // The press that opened the chat goes no further: the field did not exist when it was made.
    if (!overlayBefore && chatOpeningKey)
        return;
    const bool noOverlay = !isWidgetSet();
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (!noOverlay)
            break;
        if (event.motion.xrel != 0 || event.motion.yrel != 0) {
            const double sensitivity = hooks.cameraSensitivity ? hooks.cameraSensitivity() : 10;
            player->yaw = static_cast<float>(player->yaw + event.motion.xrel * 0.0001 * sensitivity);
            const double pitch = player->pitch + event.motion.yrel * 0.0001 * sensitivity;
            player->pitch = std::clamp(static_cast<float>(pitch), -Player::quarterTurn, Player::quarterTurn);
        }
        return;
    case SDL_MOUSEWHEEL:
        if (isChatOpen()) {
            scrollChat(event.wheel.y * chatRowsPerWheelStep);
            return;
        }
        if (!noOverlay)
            break;
        {
            const int step = (event.wheel.y > 0) - (event.wheel.y < 0);
            player->onSetHUD(std::clamp(player->getSelectedSlot() - step, 0, 9) + 1);
        }
        return;
    case SDL_MOUSEBUTTONDOWN:
        if (!noOverlay)
            break;
        if (event.button.button == rightButton)
            player->onRightClick();
        else if (event.button.button == leftButton)
            inputManager.pressControlFlags(Player::dig);
        return;
    case SDL_MOUSEBUTTONUP:
        if (!noOverlay)
            break;
        if (event.button.button == leftButton)
            inputManager.releaseControlFlags(Player::dig);
        return;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            onEscape();
            return;
        }
        if (isChatOpen() && (event.key.keysym.sym == SDLK_PAGEUP || event.key.keysym.sym == SDLK_PAGEDOWN)) {
            // A page keeps one row of the last one in view.
            const int page = std::max(chatRowsShown - 1, 1);
            scrollChat(event.key.keysym.sym == SDLK_PAGEUP ? page : -page);
            return;
        }
        if (noOverlay && event.key.keysym.sym >= SDLK_0 && event.key.keysym.sym <= SDLK_9) {
            player->onSetHUD(event.key.keysym.sym - SDLK_0);
            return;
        }
        if (noOverlay && event.key.keysym.sym == SDLK_SLASH && event.key.repeat == 0) {
            chatText = "/";
            openChatOverlayFromKey(SDLK_SLASH);
            return;
        }
        break;
    default:
        break;
    }
    WidgetDisplay::onEvent(event);
}

void WorldDisplay::onEscape()
{
    // An open popup (a pin's name, a menu) goes first; the panel under it stays.
    if (Widget::popup) {
        Widget::closePopup();
        return;
    }
    if (isWidgetSet()) {
        // A panel waiting for an answer it must have cannot be closed by Escape.
        auto* const panel = dynamic_cast<Controller*>(player->getController());
        if (panel && panel->isBusy())
            return;
        setWidget(nullptr);
        return;
    }
    Widget* const menu = makePauseMenu(*this);
    centerMouse();
    setWidget(menu);
}

void WorldDisplay::centerMouse()
{
    if (graphicsContext)
        graphicsContext->centerMouse();
}

void WorldDisplay::setOverlayWidget(Widget* widget)
{
    if (widget && !isWidgetSet())
        centerMouse();
    setWidget(widget);
}

void WorldDisplay::openChatOverlay()
{
    Widget* const overlay = new ChatOverlay(
        chatText, player->chatHistory, [this] { submitChat(); }, chatFieldLeft());
    chatScroll = 0;
    if (!isWidgetSet())
        centerMouse();
    setWidget(overlay);
}

void WorldDisplay::openChatOverlayFromKey(SDL_Keycode key)
{
    openChatOverlay();
    chatOpeningKey = key;
}

bool WorldDisplay::isChatOpen() const { return dynamic_cast<const ChatOverlay*>(getWidget()) != nullptr; }

void WorldDisplay::scrollChat(int rows)
{
    // Clamped at the next draw, which knows how many rows there are.
    chatScroll = std::max(chatScroll + rows, 0);
}

namespace {
// Control bytes (below 0x20, and 0x7F) taken out of a typed line, so a pasted colour escape or
// line break cannot make it look like a line of the system.
std::string withoutControlBytes(const std::string& text)
{
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            clean += c;
    return clean;
}
} // namespace

void WorldDisplay::submitChat()
{
    if (chatText.empty())
        return;
    player->sendChat(withoutControlBytes(chatText));
    closeOverlayRequested = true;
    std::vector<std::string>& history = player->chatHistory;
    if (!history.empty() && history.back() == chatText)
        return;
    if (history.size() >= Player::maxChatLines)
        history.erase(history.begin());
    history.push_back(chatText);
}

void WorldDisplay::drawHud(IGuiPainter& painter)
{
    // An open panel owns the screen where it lies: a HUD layer that would show a widget under one
    // of the panel's (the corner map under the map panel) waits until the panel closes. Both are
    // known by where they were drawn last; a panel not drawn yet hides the whole HUD for its first
    // frame.
    std::vector<ShownRectangle> panel;
    if (isWidgetSet()) {
        if (getWidget()->getCurrentSize() == glm::ivec2(0, 0))
            return;
        appendShownLeaves(*getWidget(), panel);
    }
    const glm::ivec2 screen = painter.getVirtualSize();
    for (const std::unique_ptr<Widget>& layer : hudWidgets) {
        layer->onResize(screen);
        if (!panel.empty()) {
            std::vector<ShownRectangle> shown;
            appendShownLeaves(*layer, shown);
            const auto overlapsPanel = [&](const ShownRectangle& part) {
                return std::any_of(
                    panel.begin(), panel.end(), [&](const ShownRectangle& other) { return part.overlaps(other); });
            };
            if (std::any_of(shown.begin(), shown.end(), overlapsPanel))
                continue;
        }
        const IGuiPainter::Saved saved = painter.save();
        layer->setAbsPos(painter.getAbsPos({ 0, 0 }));
        layer->draw(painter);
    }
}

void WorldDisplay::buildHud()
{
    std::vector<Widget*> slots;
    for (int slot = 0; slot < Player::numHotbarSlots; ++slot)
        slots.push_back(new ItemView(player.get(), slot));
    hudWidgets.emplace_back(new Row(new Center(new Column(slots))));
    for (int worn = 0; worn < 4; ++worn) {
        const int slot = Player::firstEquipmentSlot + worn;
        hudWidgets.emplace_back(
            new Builder<Item*>([this, slot] { return player->slots[static_cast<size_t>(slot)].item; },
                [this, worn](Item* const&) -> Widget* {
                    if (Widget* overlay = createEquipmentOverlay(*player, worn))
                        return overlay;
                    return makeSpacer();
                }));
    }
}

} // namespace quarrytide
