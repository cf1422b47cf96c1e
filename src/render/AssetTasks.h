#pragma once
// The client's loading tasks for the art of the rendering core, in the order the loading screen
// runs them: the catalogue materials and the two animations, (after the sounds) the two cube maps,
// then (after the voxel models) the font. Each task uploads on the given context's device, which must outlive the
// tasks and their uploads, and adds one to the counter it is given once its asset is complete.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarrytide {

class GraphicsContext;

using LoadingTask = std::function<void(std::atomic<uint32_t>&)>;

// The catalogue materials, then the two animations.
void addMaterialAndAnimationTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks);
// The two cube maps.
void addCubemapTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks);
// The materials, the animations and the cube maps.
void addPictureTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks);
// The font's one task.
void addFontTask(GraphicsContext& context, std::vector<LoadingTask>& tasks);
// Both of the above, the font last.
void addRenderAssetTasks(GraphicsContext& context, std::vector<LoadingTask>& tasks);
// Drops the GPU side of every static asset, so none holds the device past its context.
void releaseRenderAssets();
// Registers a function that drops GPU objects which code above the rendering core keeps in
// statics (the model layouts, the built-in models); releaseRenderAssets runs every registered
// function. A function registered twice runs once.
void addRenderAssetRelease(void (*release)());

} // namespace quarrytide
