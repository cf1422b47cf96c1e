#include "render/GraphicsContext.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include <glm/common.hpp>

#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/SdlFunctions.h"
#include "foundation/Utilities.h"
#include "foundation/Version.h"
#include "render/AssetTasks.h"
#include "render/IndexedUnitCube.h"
#include "render/MaterialGpu.h"
#include "render/PipelineCache.h"
#include "render/VkAllocator.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"

namespace quarrytide {

CommandQueue<GraphicsContext> GraphicsContext::m_asyncCommandQueue;
std::atomic<int32_t> GraphicsContext::m_numPendingSubmissions { 0 };

namespace {
constexpr int iconSize = 64;
// The window icon as RGBA pixels; anything but a readable 64 x 64 image stops the program, since
// the window and the loading screen both need exactly that many pixels.
std::vector<uint8_t> loadIcon()
{
    const std::string path = formatString("$+/logo.png", envVars.assetsDir);
    const std::optional<Bitmap> icon = Bitmap::fromFile(path);
    if (!icon)
        crash(formatString("Failed to load the window icon `$+`!", path));
    if (icon->getSize() != glm::uvec2(iconSize, iconSize))
        crash(formatString("The window icon `$+` is $+ x $+ pixels; it must be $+ x $+!", path, icon->getSize().x,
            icon->getSize().y, iconSize, iconSize));
    const uint8_t* const first = icon->data();
    return std::vector<uint8_t>(first, first + iconSize * iconSize * 4);
}

void setWindowIcon(SDL_Window* window, std::vector<uint8_t>& pixels)
{
    SDL_Surface* surface = sdl::SDL_CreateRGBSurfaceFrom(
        pixels.data(), iconSize, iconSize, 32, iconSize * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (!surface)
        return;
    sdl::SDL_SetWindowIcon(window, surface);
    sdl::SDL_FreeSurface(surface);
}

// LeakSanitizer looks for leaks at exit, after the instance has unloaded the driver: memory that
// only Mesa's software driver's own globals still hold would then look leaked. Keeping that
// driver loaded keeps it reachable; other drivers are untouched.
void keepSoftwareDriverLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
} // namespace

glm::ivec2 GraphicsContext::firstWindowSize(glm::ivec2 usableArea)
{
    const glm::ivec2 initial { initialWindowWidth, initialWindowHeight };
    if (usableArea.x <= 0 || usableArea.y <= 0)
        return initial;
    return glm::min(initial, usableArea);
}

std::unique_ptr<GraphicsContext> GraphicsContext::create(ValidationLayers validation)
{
    std::vector<uint8_t> iconPixels = loadIcon();
    const std::string title = formatString("Quarrytide $+", Version::ofThisBuild);
    // Without a window manager nothing keeps a window inside the screen, so it starts no larger
    // than the part of the display that is free.
    SDL_Rect usable {};
    if (sdl::SDL_GetDisplayUsableBounds(0, &usable) != 0)
        usable = {};
    const glm::ivec2 first = firstWindowSize({ usable.w, usable.h });
    SDL_Window* const window = sdl::SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        first.x, first.y, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
    if (!window) {
        // Running without a display is a fact of the machine, not a fault of the program.
        Log::error(formatString("Failed to create the window: $+", sdl::SDL_GetError()));
        return nullptr;
    }
    const glm::ivec2 minimum = glm::min(glm::ivec2(minimumWindowWidth, minimumWindowHeight), first);
    sdl::SDL_SetWindowMinimumSize(window, minimum.x, minimum.y);
    setWindowIcon(window, iconPixels);
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(window, validation, std::move(iconPixels)));
}

std::unique_ptr<GraphicsContext> GraphicsContext::createHeadless()
{
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(nullptr, ValidationLayers::Off, {}));
}

GraphicsContext::GraphicsContext(SDL_Window* window, ValidationLayers validation, std::vector<uint8_t> iconPixels)
    : m_window(window)
    , m_validationLayers(validation)
{
    if (window) {
        sdl::SDL_GetWindowSize(window, &m_windowWidth, &m_windowHeight);
        m_windowedWidth = m_windowWidth;
        m_windowedHeight = m_windowHeight;
    }
    m_vkInstance = std::make_shared<Vk::Instance>(window, validation);
    if (window)
        m_surface = std::make_shared<Vk::Surface>(window, m_vkInstance);
    m_device = std::make_shared<Vk::Device>(m_vkInstance, m_surface);
    if (window)
        PipelineCache::open(*m_device);
    keepSoftwareDriverLoaded();
    m_shaderModules = std::make_unique<Vk::ShaderModules>(m_device);
    m_transferManager.init(m_device);
    createSharedLayouts();
    m_commandPool = std::make_shared<Vk::CommandPool>(
        m_device, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, *m_device->getQueueFamilies().graphicsFamily);
    m_samplers = std::make_unique<Vk::SharedSamplers>(m_device);
    if (window)
        uploadBuiltInMaterials(iconPixels);
}

void GraphicsContext::createSharedLayouts()
{
    m_materialLayout = Vk::DescriptorSetLayout::Builder()
                           .addBinding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                           .addBinding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                           .addBinding(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                           .addBinding(3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                           .addBinding(4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
                           .addBinding(5, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT)
                           .build(m_device);
    // The world passes read the octree and the voxel palette as texel buffers: the software driver
    // turns a storage-buffer read at varying addresses into a branching loop over the lanes, and
    // a texel fetch into one gather (in a function call). Where the device reads buffers by
    // address, binding 1 of either set holds the buffer's address: the terrain's fragment shader
    // reads the words through it, in its own code (see Vk::bindWordBuffer).
    m_voxelPaletteDescriptorSetLayout
        = Vk::DescriptorSetLayout::Builder()
              .addBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1,
                  VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)
              .addBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
              .build(m_device);
    // The terrain's vertex shader descends the octree to the camera's leaf once for every pixel,
    // and marches the player's carried light's shadow ray toward the sky once (reading the palette
    // and the block leaf table too). Bindings 2 and 3 hold the block leaf table
    // (VoxelTree::blockLeafTable) the same way.
    m_voxelTreeDescriptorSetLayout
        = Vk::DescriptorSetLayout::Builder()
              .addBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1,
                  VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)
              .addBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
              .addBinding(2, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1,
                  VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)
              .addBinding(3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT)
              .build(m_device);
    m_arrayDescriptorSetLayout
        = Vk::DescriptorSetLayout::Builder()
              .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                  VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT)
              .build(m_device);
    m_svoUpdatePipeline = Vk::Pipeline::ComputeBuilder()
                              .addDescriptorSetLayout(m_arrayDescriptorSetLayout)
                              .addDescriptorSetLayout(m_arrayDescriptorSetLayout)
                              .addPushConstantRange(0, 16, VK_SHADER_STAGE_COMPUTE_BIT)
                              .build(m_device, *m_shaderModules->comp_svoUpdate);
}

void GraphicsContext::uploadBuiltInMaterials(const std::vector<uint8_t>& iconPixels)
{
    static const uint8_t whitePixel[4] = { 255, 255, 255, 255 };
    Vk::CommandBuffer upload(m_device, m_commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    upload.reset(0);
    upload.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    Material& icon = Material::internalGameIcon;
    icon.clear();
    icon.setImage(iconSize, iconSize, iconPixels);
    recordMaterialUpload(*this, upload, icon);
    Material& white = Material::white;
    white.clear();
    white.setImage(1, 1, whitePixel);
    recordMaterialUpload(*this, upload, white);
    m_unitCube = std::make_unique<IndexedUnitCube>(m_device, upload);
    upload.end();
    upload.submit(nullptr);
    m_device->waitIdle();
    finalizeMaterialUpload(icon);
    finalizeMaterialUpload(white);
    m_unitCube->finalize();
}

GraphicsContext::~GraphicsContext()
{
    // Uploads still posted were recorded on this device: finish them now, so none is left for a
    // later context to submit.
    while (m_window && m_asyncCommandQueue.processNextCommand(*this))
        --m_numPendingSubmissions;
    m_device->waitIdle();
    // The static assets and the built-in materials hold GPU objects of this device: they go first,
    // then what this context made, in the reverse order of its making, and the device last.
    if (m_window) {
        releaseRenderAssets();
        Material::internalGameIcon.gpuData.reset();
        Material::white.gpuData.reset();
    }
    m_unitCube.reset();
    m_samplers.reset();
    m_commandPool.reset();
    m_svoUpdatePipeline.reset();
    m_arrayDescriptorSetLayout.reset();
    m_voxelPaletteDescriptorSetLayout.reset();
    m_voxelTreeDescriptorSetLayout.reset();
    m_materialLayout.reset();
    m_transferManager.release();
    m_shaderModules.reset();
    if (m_window)
        PipelineCache::close(*m_device);
    m_device.reset();
    m_surface.reset();
    m_vkInstance.reset();
    if (m_window)
        sdl::SDL_DestroyWindow(m_window);
}

void GraphicsContext::waitForDevice() const { m_device->waitIdle(); }

std::shared_ptr<Vk::CommandBuffer> GraphicsContext::createAsyncCommandBuffer() const
{
    auto pool = std::make_shared<Vk::CommandPool>(m_device,
        VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        *m_device->getQueueFamilies().graphicsFamily);
    return std::make_shared<Vk::CommandBuffer>(m_device, std::move(pool), VK_COMMAND_BUFFER_LEVEL_PRIMARY);
}

uint64_t GraphicsContext::getTotalVramUsage() const
{
    uint64_t total = 0;
    for (const Vk::HeapBudget& heap : m_device->getAllocator().getHeapBudgets())
        total += heap.allocationBytes;
    return total;
}

void GraphicsContext::onNextFrame(std::function<void(GraphicsContext&)> closure)
{
    ++m_numPendingSubmissions;
    m_asyncCommandQueue.add(std::move(closure));
}

void GraphicsContext::runPostedClosures()
{
    // Each closure may wait for an upload, so a long queue is worked off faster without letting
    // one frame stall on all of it.
    const int32_t pending = m_numPendingSubmissions.load();
    const int budget = pending <= 20 ? 1 : pending <= 100 ? 2 : pending <= 200 ? 4 : 8;
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < budget; ++run) {
        if (!m_asyncCommandQueue.processNextCommand(*this))
            break;
        --m_numPendingSubmissions;
    }
    m_lastPostedClosuresMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void GraphicsContext::runAllPostedClosures()
{
    while (m_numPendingSubmissions.load() > 0) {
        runPostedClosures();
        std::this_thread::yield();
    }
}

void GraphicsContext::centerMouse() { sdl::SDL_WarpMouseInWindow(m_window, m_windowWidth / 2, m_windowHeight / 2); }

void GraphicsContext::onResized()
{
    sdl::SDL_GetWindowSize(m_window, &m_windowWidth, &m_windowHeight);
    ++m_windowChanges;
}

void GraphicsContext::onMinimised(bool minimised)
{
    if (m_minimised == minimised)
        return;
    m_minimised = minimised;
    sdl::SDL_GetWindowSize(m_window, &m_windowWidth, &m_windowHeight);
    ++m_windowChanges;
}

void GraphicsContext::toggleFullscreen()
{
    m_fullscreen = !m_fullscreen;
    if (m_fullscreen) {
        // Read from SDL, as the window may have been resized since the last resize event.
        sdl::SDL_GetWindowSize(m_window, &m_windowedWidth, &m_windowedHeight);
        sdl::SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        sdl::SDL_GetWindowSize(m_window, &m_windowWidth, &m_windowHeight);
    } else {
        sdl::SDL_SetWindowFullscreen(m_window, 0);
        m_windowWidth = m_windowedWidth;
        m_windowHeight = m_windowedHeight;
        sdl::SDL_SetWindowSize(m_window, m_windowWidth, m_windowHeight);
    }
    ++m_windowChanges;
}

} // namespace quarrytide
