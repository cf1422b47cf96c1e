#include "render/AssetTasks.h"

#include "foundation/Material.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/MaterialLoading.h"

namespace quarrytide {

void addRenderAssetTasks(std::vector<LoadingTask>& tasks)
{
    for (Material* material : Material::catalogue())
        tasks.push_back([material](std::atomic<uint32_t>& counter) { loadMaterial(*material, counter); });
    tasks.push_back([](std::atomic<uint32_t>& counter) { Font::generic.load("generic", counter); });
    for (Cubemap* cubemap : { &Cubemap::sky, &Cubemap::sunmap })
        tasks.push_back([cubemap](std::atomic<uint32_t>& counter) { cubemap->load(counter); });
    for (Animation* animation : { &Animation::logo, &Animation::pinging })
        tasks.push_back([animation](std::atomic<uint32_t>& counter) { animation->load(counter); });
}

void releaseRenderAssets()
{
    for (Material* material : Material::catalogue())
        material->gpuData.reset();
    Font::generic.sheet.gpuData.reset();
    for (Cubemap* cubemap : { &Cubemap::sky, &Cubemap::sunmap }) {
        cubemap->view.reset();
        cubemap->image.reset();
    }
    for (Animation* animation : { &Animation::logo, &Animation::pinging })
        for (const auto& frame : animation->frames)
            frame->gpuData.reset();
}

} // namespace quarrytide
