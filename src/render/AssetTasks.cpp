/*
 * Builds the list of deferred loads for the rendering core's art and drops that art's GPU side
 * again at the end. The add functions only append closures to the caller's vector, so nothing is
 * read or uploaded until a task is called with its counter. Releasing runs the registered
 * functions first, then goes through the same static assets the tasks fill, and the block and
 * fluid registries too.
 */
#include "render/AssetTasks.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "blocks/BlockRegistry.h"
#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Material.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/MaterialLoading.h"

namespace quarrytide {

void addMaterialAndAnimationTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks)
{
    // The tasks run after this function has returned, so each one carries its own copy of the
    // pointer rather than anything from this call's frame.
    GraphicsContext* const on = &context;
    for (Material* material : Material::catalogue())
        tasks.push_back([on, material](std::atomic<uint32_t>& counter) { loadMaterial(*on, *material, counter); });
    for (Animation* animation : { &Animation::logo, &Animation::pinging })
        tasks.push_back([on, animation](std::atomic<uint32_t>& counter) { animation->load(*on, counter); });
}

void addCubemapTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks)
{
    GraphicsContext* const on = &context;
    for (Cubemap* cubemap : { &Cubemap::sky, &Cubemap::sunmap })
        tasks.push_back([on, cubemap](std::atomic<uint32_t>& counter) { cubemap->load(*on, counter); });
}

void addPictureTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks)
{
    addMaterialAndAnimationTasks(context, tasks);
    addCubemapTasks(context, tasks);
}

void addFontTask(GraphicsContext& context, std::vector<LoadingTask>& tasks)
{
    GraphicsContext* const on = &context;
    tasks.push_back([on](std::atomic<uint32_t>& counter) { Font::generic.load(*on, "generic", counter); });
}

void addRenderAssetTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks)
{
    addPictureTasks(context, tasks);
    addFontTask(context, tasks);
}

namespace {
// Never destroyed: a graphics context with static storage (a tool's or a benchmark's) is destroyed
// at exit after a list made on first use, and its destructor still walks the list. Loader threads
// and the thread that opens a world register too, so the list has a lock.
struct RegisteredReleases {
    std::mutex mutex;
    std::vector<void (*)()> functions;
};

// The list is made on the first call, whichever thread makes it, so registering does not depend on
// the order in which statics are initialized.
RegisteredReleases& registeredReleases()
{
    static RegisteredReleases* const releases = new RegisteredReleases();
    return *releases;
}
} // namespace

void addRenderAssetRelease(void (*release)())
{
    RegisteredReleases& releases = registeredReleases();
    const std::lock_guard lock(releases.mutex);
    // The search and the append share one lock, otherwise two threads registering the same
    // function could both miss it and add it twice.
    if (std::find(releases.functions.begin(), releases.functions.end(), release) == releases.functions.end())
        releases.functions.push_back(release);
}

void releaseRenderAssets()
{
    // The functions are called from a copy with the lock released: one that registers another
    // function would otherwise block on the mutex its own thread holds. The list itself is kept,
    // so a later call runs them again.
    std::vector<void (*)()> functions;
    {
        RegisteredReleases& releases = registeredReleases();
        const std::lock_guard lock(releases.mutex);
        functions = releases.functions;
    }
    for (void (*release)() : functions)
        release();
    for (Material* material : Material::catalogue())
        material->gpuData.reset();
    Font::generic.sheet.gpuData.reset();
    for (Cubemap* cubemap : { &Cubemap::sky, &Cubemap::sunmap }) {
        // The view was created from the image, so it is dropped first.
        cubemap->view.reset();
        cubemap->image.reset();
    }
    for (Animation* animation : { &Animation::logo, &Animation::pinging })
        for (const auto& frame : animation->frames)
            frame->gpuData.reset();
    blockRegistry.forEachBlock([](Block& block) {
        block.icon.gpuData.reset();
        block.itemModel.reset();
    });
    blockRegistry.getAtlas().paletteGpu.reset();
    fluidRegistry.forEachFluid([](Fluid* fluid) { fluid->material.gpuData.reset(); });
}

} // namespace quarrytide
