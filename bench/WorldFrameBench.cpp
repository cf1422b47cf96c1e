// The world frame on the software driver (run the program under xvfb-run): the CPU time of
// recording one frame's five passes with 100 models, 1,000 block lights and 256 entity lights,
// and the GPU time of the terrain and combine passes at 160 x 90, with occlusion and shadows on
// and off, over a flat world with pillars.

#include <SDL2/SDL.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "app/ClientMainLoop.h"
#include "entities/ItemEntity.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "items/Item.h"
#include "render/CubemapAnimation.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "sprites/VoxelTree.h"
#include "view/ChunkWindow.h"
#include "view/DrawStage.h"
#include "view/FrameDrawer.h"
#include "view/LightingStage.h"
#include "view/ModelStage.h"
#include "view/ParticlesStage.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

namespace {
using BenchClock = std::chrono::steady_clock;
constexpr uint32_t mappedMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

struct WorldFrameGraphics {
    std::filesystem::path assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

void writeSolid(const std::filesystem::path& path, uint8_t r, uint8_t g, uint8_t b)
{
    std::filesystem::create_directories(path.parent_path());
    Bitmap image({ 4, 4 }, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            image.setColor({ x, y }, r, g, b, 255);
    image.writeToPNG(path.string());
}

// A window of 160 x 90 with the sky cube maps loaded.
WorldFrameGraphics* worldFrameGraphics()
{
    static WorldFrameGraphics graphics = [] {
        WorldFrameGraphics made;
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return made;
        made.assets = std::filesystem::temp_directory_path() / ("quarrytide-world-bench-" + std::to_string(getpid()));
        writeSolid(made.assets / "logo.png", 255, 255, 255);
        Bitmap logo({ 64, 64 }, nullptr);
        logo.writeToPNG((made.assets / "logo.png").string());
        for (const char* cubemap : { "sky", "sunmap" })
            for (const char* face : Cubemap::faceFiles)
                writeSolid(made.assets / "cubemaps" / cubemap / face, 64, 96, 160);
        envVars.assetsDir = made.assets.string();
        const QuietStdout quiet;
        made.context = GraphicsContext::create();
        if (!made.context)
            return made;
        SDL_SetWindowSize(made.context->getWindow(), 160, 90);
        made.context->onResized();
        made.frames = std::make_unique<FrameLoop>(*made.context);
        static std::atomic<uint32_t> progress { 0 };
        Cubemap::sky.load(*made.context, progress);
        Cubemap::sunmap.load(*made.context, progress);
        made.context->runAllPostedClosures();
        return made;
    }();
    return graphics.frames ? &graphics : nullptr;
}

// A storage buffer in the array layout with its set.
struct ArraySet {
    ArraySet(GraphicsContext& context, const Vk::DescriptorSetLayout& layout, const void* data, uint64_t size)
    {
        const std::shared_ptr<Vk::Device>& device = context.getDevice();
        buffer = std::make_shared<Vk::Buffer>(device, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, mappedMemory);
        std::memcpy(buffer->hostdata(), data, size);
        pool = Vk::DescriptorPool::Builder().addDescriptorType(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1).build(device, 1);
        set = std::make_shared<Vk::DescriptorSet>(device, pool, layout);
        set->setStorageBuffer(0, *buffer, 0, size);
    }
    std::shared_ptr<Vk::Buffer> buffer;
    std::shared_ptr<Vk::DescriptorPool> pool;
    std::shared_ptr<Vk::DescriptorSet> set;
};

// Flat ground below z = 0 with a row of pillars ahead, in the octree layout the terrain reads.
std::vector<uint32_t> groundWithPillars()
{
    constexpr uint32_t air = 0x80000000u;
    constexpr uint32_t ground = 0x80000000u | 1u;
    std::vector<uint32_t> nodes(8, air);
    for (uint32_t k = 4; k < 8; ++k)
        nodes[k] = ground;
    const auto set = [&nodes](glm::uvec3 position, uint32_t ref) {
        uint32_t node = 0;
        for (int level = 14; level >= 0; --level) {
            const glm::uvec3 bits = (position >> static_cast<uint32_t>(level)) & 1u;
            const uint32_t k = bits.x | (bits.y << 1) | (bits.z << 2);
            if (level == 0) {
                nodes[node * 8 + k] = ref;
                return;
            }
            uint32_t child = nodes[node * 8 + k];
            if (child & air) {
                const uint32_t index = static_cast<uint32_t>(nodes.size() / 8);
                nodes.insert(nodes.end(), 8, child);
                nodes[node * 8 + k] = index;
                child = index;
            }
            node = child;
        }
    };
    for (uint32_t pillar = 0; pillar < 8; ++pillar)
        for (uint32_t z = 0; z < 40; ++z)
            set({ 16 * pillar, 64, z }, ground);
    return nodes;
}

struct BenchScene {
    explicit BenchScene(GraphicsContext& context)
        : tree(VoxelTree::makeHostSet(context.getDevice(), *context.voxelTreeDescriptorSetLayout(), treeNodes))
        , palette(Vk::makeHostWordSet(
              context.getDevice(), *context.voxelPaletteDescriptorSetLayout(), paletteWords, sizeof(paletteWords)))
    {
    }
    WorldScene scene() const
    {
        return { [this](Vk::CommandBuffer&) -> const Vk::DescriptorSet& { return *tree; },
            [this]() -> const Vk::DescriptorSet& { return *palette; }, {}, {}, {} };
    }
    std::vector<uint32_t> treeNodes = groundWithPillars();
    const uint32_t paletteWords[10] = { 0, 0, 0, 26u << 16, 0, 0x50A030FFu, 0x00000028u, 0x0A141E00u, 0, 0 };
    std::shared_ptr<Vk::DescriptorSet> tree;
    std::shared_ptr<Vk::DescriptorSet> palette;
};

// A world display over a new empty world, its player at (0.5, 0.5, 1) looking level.
struct BenchWorldDisplay {
    explicit BenchWorldDisplay(WorldRenderSettings renderSettings)
    {
        benchWorld::prepareProcess();
        const std::string path = benchWorld::createEmptyWorldFile(directory);
        auto world = std::make_shared<benchWorld::BenchWorld>(path, clock);
        // Unnamed, as a single-player world's player is: no font is loaded for a name tag.
        const std::shared_ptr<Player> player = world->addPlayer("");
        player->position = { 0.5, 0.5, 1.0 };
        display = std::make_shared<WorldDisplay>(world, player, [renderSettings] { return renderSettings; });
    }
    ~BenchWorldDisplay()
    {
        display->onQuit();
        display.reset();
        benchWorld::waitForPool();
        std::filesystem::remove_all(directory);
    }

    std::string directory;
    std::shared_ptr<std::atomic<uint32_t>> clock = std::make_shared<std::atomic<uint32_t>>(0);
    std::shared_ptr<WorldDisplay> display;
};

class ScriptDisplay : public Display {
public:
    std::function<void(FrameLoop&)> script;
    void draw(FrameLoop& frame) override { script(frame); }
    void update() override { }
};
} // namespace

// The CPU time of FrameDrawer::draw: five stages begun, the frame record filled, 100 model draws,
// one array of 1,000 block lights and 256 entity lights recorded, the five passes replayed.
static void BM_FrameDrawerRecording(benchmark::State& state)
{
    WorldFrameGraphics* graphics = worldFrameGraphics();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    GraphicsContext& context = *graphics->context;
    FrameLoop& frames = *graphics->frames;
    WorldRenderSettings renderSettings;
    renderSettings.framebufferResolution = 100;
    BenchWorldDisplay world(renderSettings);
    BenchScene benchScene(context);
    const std::vector<uint8_t> modelWords(64, 0);
    const std::vector<LightingStage::LightSource> lights(
        1000, LightingStage::LightSource({ 0, 0, 1000 }, { 1, 1, 1 }, 0));
    std::unique_ptr<ArraySet> models;
    const ArraySet lightArray(context, *context.arrayDescriptorSetLayout(), lights.data(), lights.size() * 32);
    WorldScene scene = benchScene.scene();
    scene.draw = [&](FrameDrawer& drawer) {
        for (int model = 0; model < 100; ++model) {
            drawer.setModelMatrix(glm::mat4(1.0f));
            drawer.modelStage->drawModel(models->set, glm::uvec3(0u));
        }
        drawer.lightingStage->drawLightArray(*lightArray.set, 1000);
        for (int light = 0; light < 256; ++light)
            drawer.lightingStage->addEntityLight(lights[light]);
    };
    world.display->setScene(scene);
    double seconds = 0;
    Display::navPush<ScriptDisplay>();
    auto& script = static_cast<ScriptDisplay&>(*Display::getCurrent());
    script.script = [&](FrameLoop& given) {
        const QuietStdout quiet;
        world.display->prepareFrame(given);
        if (!models)
            models = std::make_unique<ArraySet>(
                context, *world.display->getSetLayouts().modelSetLayout, modelWords.data(), modelWords.size());
        FrameDrawer& drawer = *world.display->getFrameDrawer(given.getThisFrameIndex());
        const auto start = BenchClock::now();
        drawer.draw(given);
        seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        given.beginGui();
        given.endGui();
    };
    for (auto _ : state) {
        while (!drawFrame(frames)) { }
        state.SetIterationTime(seconds);
    }
    context.getDevice()->waitIdle();
    Display::navStack.pop();
    state.SetLabel("CPU time of FrameDrawer::draw at 160 x 90");
}
BENCHMARK(BM_FrameDrawerRecording)->UseManualTime()->Unit(benchmark::kMicrosecond);

// GPU times per pass (stage timestamps, averaged) at 160 x 90; argument 1: occlusion and shadows
// on, 0: both off. The terrain's ratio of on to off should stay under 4.
// Shows the display and times it per frame over 20 presented frames an iteration; each stage's
// average GPU time becomes a counter.
void timeFramesOnScreen(benchmark::State& state, WorldFrameGraphics& graphics, BenchWorldDisplay& world)
{
    Display::navStack.push(world.display);
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const QuietStdout quiet;
        for (int frame = 0; frame < 20;)
            frame += drawFrame(*graphics.frames) ? 1 : 0;
        state.SetIterationTime(std::chrono::duration<double>(BenchClock::now() - start).count() / 20);
    }
    graphics.context->getDevice()->waitIdle();
    for (const DrawStage* stage : world.display->getFrameDrawer(0)->getStages())
        state.counters[stage->getName() + "Ms"] = stage->getAverageTime();
    Display::navStack.pop();
}

// The world passes' frames over the bench scene with the 3D targets at the given resolution
// (percent of the window); the argument turns occlusion and shadows on.
static void timeWorldPasses(benchmark::State& state, int framebufferResolution)
{
    WorldFrameGraphics* graphics = worldFrameGraphics();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    WorldRenderSettings renderSettings;
    renderSettings.ambientOcclusion = state.range(0) != 0;
    renderSettings.shadows = state.range(0) != 0;
    renderSettings.framebufferResolution = framebufferResolution;
    BenchWorldDisplay world(renderSettings);
    BenchScene benchScene(*graphics->context);
    world.display->setScene(benchScene.scene());
    timeFramesOnScreen(state, *graphics, world);
    state.SetLabel(state.range(0) ? "occlusion and shadows on; time per frame" : "occlusion and shadows off");
}

static void BM_WorldPassesGpuTime(benchmark::State& state)
{
    timeWorldPasses(state, WorldRenderSettings {}.framebufferResolution);
}
BENCHMARK(BM_WorldPassesGpuTime)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(benchShort::iterations(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same frames with the 3D targets at 400 % of the 160 x 90 window (640 x 360), so the passes'
// per-pixel work outweighs their fixed costs; argument as above.
static void BM_WorldPassesGpuTimeAt640x360(benchmark::State& state) { timeWorldPasses(state, 400); }
BENCHMARK(BM_WorldPassesGpuTimeAt640x360)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The combine pass's GPU time (god rays, fog, FXAA) over the bench scene in a 640 x 360 window,
// occlusion and shadows off. Arguments: 0 on the usual path, 1 on the reference path (every
// god-ray tap gathered at full resolution, FXAA's taps through the sampler); FXAA on (1) or off
// (0); the god-ray samples.
static void BM_CombinePassGpuTime(benchmark::State& state)
{
    WorldFrameGraphics* graphics = worldFrameGraphics();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    SDL_SetWindowSize(graphics->context->getWindow(), 640, 360);
    graphics->context->onResized();
    WorldRenderSettings renderSettings;
    renderSettings.ambientOcclusion = false;
    renderSettings.shadows = false;
    renderSettings.fxaa = state.range(1) != 0;
    renderSettings.godRaySamples = static_cast<int32_t>(state.range(2));
    BenchWorldDisplay world(renderSettings);
    world.display->setReferencePath(state.range(0) != 0);
    BenchScene benchScene(*graphics->context);
    world.display->setScene(benchScene.scene());
    timeFramesOnScreen(state, *graphics, world);
    SDL_SetWindowSize(graphics->context->getWindow(), 160, 90);
    graphics->context->onResized();
    state.SetLabel(std::string(state.range(0) ? "reference path" : "usual path") + (state.range(1) ? ", FXAA" : "")
        + ", god-ray samples " + std::to_string(state.range(2)));
}
BENCHMARK(BM_CombinePassGpuTime)
    ->Args({ 0, 1, 40 })
    ->Args({ 1, 1, 40 })
    ->Args({ 0, 0, 40 })
    ->Args({ 1, 0, 40 })
    ->Args({ 0, 1, 0 })
    ->Args({ 1, 1, 0 })
    ->Args({ 0, 0, 0 })
    ->Args({ 1, 0, 0 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The CPU time of recording what 100 players and 1,000 dropped items draw into a frame: their
// models (avatars, icons, selectors) and their lights. Only the frame's own recording of the
// entities is timed, from inside the frame.
static void BM_EntityRecording(benchmark::State& state)
{
    WorldFrameGraphics* graphics = worldFrameGraphics();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    GraphicsContext& context = *graphics->context;
    FrameLoop& frames = *graphics->frames;
    WorldDisplay::initStaticObjects(context);
    const VoxelSprite builtInPlayer = VoxelSprite::player;
    VoxelSprite::player = VoxelSprite({ 8, 8, 16 });
    VoxelSprite::player.fill({ 200, 150, 100, 255 });
    WorldRenderSettings renderSettings;
    BenchWorldDisplay world(renderSettings);
    auto& bench = static_cast<benchWorld::BenchWorld&>(*world.display->getWorld());
    for (int i = 1; i < 100; ++i) {
        const std::shared_ptr<Player> player = bench.addPlayer("");
        player->position = { 0.5 + (i % 10) * 2.0, 4.5 + (i / 10) * 2.0, 1.0 };
        player->yaw = static_cast<float>(i);
    }
    std::vector<uint8_t> pixels(8 * 8 * 4, 180);
    static Material icon;
    icon.setImage(8, 8, pixels);
    static BasicItem item("main:benchIcon", "Icon", icon);
    for (int i = 0; i < 1000; ++i)
        bench.spawn<ItemEntity>(
            glm::dvec3(-10.0 + (i % 40) * 0.5, 3.0 + (i / 40) * 0.5, 0.3), glm::vec3(0.0f), ItemStack(item));
    BenchScene benchScene(context);
    WorldScene scene = benchScene.scene();
    double seconds = 0;
    scene.draw = [&seconds](FrameDrawer& drawer) {
        const auto start = BenchClock::now();
        drawer.drawEntities();
        seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    };
    world.display->setScene(scene);
    Display::navStack.push(world.display);
    {
        const QuietStdout quiet;
        for (int frame = 0; frame < 3;)
            frame += drawFrame(frames) ? 1 : 0;
    }
    for (auto _ : state) {
        const QuietStdout quiet;
        while (!drawFrame(frames)) { }
        state.SetIterationTime(seconds);
    }
    context.getDevice()->waitIdle();
    Display::navStack.pop();
    VoxelSprite::player = builtInPlayer;
    WorldDisplay::materialModels.clear();
    state.SetLabel("CPU time of recording 100 players and 1,000 dropped items");
}
BENCHMARK(BM_EntityRecording)->Iterations(benchShort::iterations(10))->UseManualTime()->Unit(benchmark::kMicrosecond);

// GPU stage times at 160 x 90 over the ground with pillars, the chunk window drawing: argument 0
// with no particles, 2 with 10,000 live particles in one instanced draw (1,000 block lights are
// BM_BlockLightsGpuTime's). The counters give each stage's average.
static void BM_LightsAndParticlesGpuTime(benchmark::State& state)
{
    WorldFrameGraphics* graphics = worldFrameGraphics();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    WorldRenderSettings renderSettings;
    BenchWorldDisplay world(renderSettings);
    BenchScene benchScene(*graphics->context);
    ChunkWindow& window = world.display->getChunkWindow();
    WorldScene scene = benchScene.scene();
    scene.draw = [&window](FrameDrawer& drawer) { window.draw(drawer); };
    world.display->setScene(scene);
    uint32_t seed = 12345;
    const auto random = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    if (state.range(0) == 2) {
        // Live while emitted, so each one takes a new slot; the records are then put in place.
        ParticlesStage::Particle particle;
        particle.deathTime = 0xFFFFFFFFu;
        for (int i = 0; i < 10000; ++i)
            window.emitParticle(particle);
        for (uint64_t i = 0; i < 10000; ++i) {
            const glm::vec3 at(random(-10, 10), random(1, 20), random(0, 4));
            particle.origin = glm::uvec3(glm::ivec3(glm::floor(at * 8.0f)));
            particle.velocity = glm::vec4(random(-0.1f, 0.1f), random(-0.1f, 0.1f), random(0, 0.1f), 0);
            particle.startColor = { 1, 0.6f, 0.2f, 1 };
            particle.endColor = { 0.2f, 0.2f, 0.2f, 0 };
            particle.startSize = particle.endSize = 0.05f;
            particle.birthTime = SDL_GetTicks();
            particle.deathTime = particle.birthTime + 100000000u;
            window.getParticles().replace(i, particle);
        }
    }
    timeFramesOnScreen(state, *graphics, world);
    state.SetLabel(state.range(0) == 2 ? "10,000 particles" : "no particles");
}
BENCHMARK(BM_LightsAndParticlesGpuTime)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(benchShort::iterations(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The lighting stage's GPU time at 160 x 90 with 1,000 block lights scattered over 40 x 40 x 4
// blocks around and ahead of the player, side by side with the same frame without them (the
// reference: only the player's own carried light, a full-screen quad), over the ground with
// pillars. Argument: shadow rays on (1) or off (0). A light frame with shadows takes seconds on
// the software driver, so each world draws only five frames; the counters are the stage's average
// over the drawn frames of the first frame drawer, and their ratio.
static void BM_BlockLightsGpuTime(benchmark::State& state)
{
    WorldFrameGraphics* graphics = worldFrameGraphics();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    WorldRenderSettings renderSettings;
    renderSettings.shadows = state.range(0) != 0;
    BenchScene benchScene(*graphics->context);
    // The lighting stage's average and the wall time per frame of five frames of the display.
    const auto lightingOf = [&](BenchWorldDisplay& world, double& secondsPerFrame) {
        ChunkWindow& window = world.display->getChunkWindow();
        WorldScene scene = benchScene.scene();
        scene.draw = [&window](FrameDrawer& drawer) { window.draw(drawer); };
        world.display->setScene(scene);
        Display::navStack.push(world.display);
        constexpr int frameCount = 5;
        const auto start = BenchClock::now();
        {
            const QuietStdout quiet;
            for (int frame = 0; frame < frameCount;)
                frame += drawFrame(*graphics->frames) ? 1 : 0;
        }
        graphics->context->getDevice()->waitIdle();
        secondsPerFrame = std::chrono::duration<double>(BenchClock::now() - start).count() / frameCount;
        Display::navStack.pop();
        for (const DrawStage* stage : world.display->getFrameDrawer(0)->getStages())
            if (stage->getName() == "Lighting")
                return stage->getAverageTime();
        return 0.0;
    };
    for (auto _ : state) {
        double referenceSeconds = 0.0;
        double referenceMs = 0.0;
        {
            BenchWorldDisplay reference(renderSettings);
            referenceMs = lightingOf(reference, referenceSeconds);
        }

        BenchWorldDisplay lit(renderSettings);
        uint32_t seed = 12345;
        const auto random = [&seed](float low, float high) {
            seed = seed * 1664525u + 1013904223u;
            return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 1000; ++i) {
            const glm::vec3 at(random(-20, 20), random(0, 40), random(0.2f, 4));
            lit.display->getChunkWindow().addBlockLight(LightingStage::LightSource(
                glm::uvec3(glm::ivec3(glm::floor(at * 8.0f))), { random(0, 1), random(0, 1), random(0, 1) }, 0.1f));
        }
        double litSeconds = 0.0;
        const double litMs = lightingOf(lit, litSeconds);
        state.SetIterationTime(litSeconds);
        state.counters["LightingNoneMs"] = referenceMs;
        state.counters["Lighting1000Ms"] = litMs;
        state.counters["LightingRatio"] = referenceMs > 0.0 ? litMs / referenceMs : 0.0;
        state.counters["FrameNoneMs"] = referenceSeconds * 1000.0;
    }
    state.SetLabel(state.range(0) ? "shadows on; time per frame with 1,000 lights" : "shadows off");
}
BENCHMARK(BM_BlockLightsGpuTime)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace quarrytide
