/*
 * Builds models from voxel sprites and passes their draws to the current frame. Each loading task
 * loads one built-in sprite and calls renderModel, which only posts the GPU work. The posted step
 * records the copy, and the callback given to postUpload stores the model and counts it. A
 * finished task therefore does not mean a finished model: the counter tells that.
 */
#include "sprites/Model.h"

#include <utility>

#include "render/GraphicsContext.h"
#include "render/UploadBatches.h"
#include "render/VkCommands.h"
#include "sprites/VoxelSpriteRenderer.h"
#include "view/FrameDrawer.h"
#include "view/ModelStage.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

// The same identifier list defines the pointers here and fills builtInModels below. The array's
// size must match the list: a longer list does not compile, and a shorter one leaves entries with
// null pointers that releaseBuiltIns would dereference.
#define QUARRYTIDE_DEFINE_MODEL(identifier) std::shared_ptr<Model> Model::identifier;
QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_DEFINE_MODEL)
#undef QUARRYTIDE_DEFINE_MODEL

const std::array<Model::BuiltIn, 15> Model::builtInModels {
#define QUARRYTIDE_LIST_MODEL(identifier) BuiltIn { #identifier, &Model::identifier, &VoxelSprite::identifier },
    QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_LIST_MODEL)
#undef QUARRYTIDE_LIST_MODEL
};

Model::Model(std::shared_ptr<Vk::Buffer> buffer, std::shared_ptr<Vk::DescriptorSet> descriptorSet, glm::uvec3 size)
    : buffer(std::move(buffer))
    , descriptorSet(std::move(descriptorSet))
    , size(size)
{
}

void Model::draw(GraphicsContext&, WorldDisplay& display) const
{
    if (FrameDrawer* drawer = display.getCurrentFrameDrawer())
        drawer->modelStage->drawModel(descriptorSet, size);
}

void Model::renderModel(std::shared_ptr<Model>& target, const VoxelSprite& sprite, std::atomic<uint32_t>& progress)
{
    // The main thread fills the staging copy and records the copy; the model is stored and counted
    // once the GPU has run it, so no frame waits for the upload.
    GraphicsContext::onNextFrame([&target, &sprite, &progress](GraphicsContext& context) {
        // Shared with the callback below, which keeps the staging buffer alive until the copy has
        // run.
        auto renderer = std::make_shared<VoxelSpriteRenderer>(context, sprite);
        std::shared_ptr<Vk::CommandBuffer> commands = context.createAsyncCommandBuffer();
        commands->reset(0);
        commands->begin(0);
        std::shared_ptr<Model> model = renderer->recordModel(*commands);
        postUpload(std::move(commands), [renderer, model = std::move(model), &target, &progress](GraphicsContext&) {
            // Stored before the count rises, so whoever sees the new count finds the model in
            // place.
            target = model;
            ++progress;
        });
    });
}

void Model::releaseBuiltIns()
{
    for (const BuiltIn& builtIn : builtInModels)
        builtIn.model->reset();
}

void addModelTasks(std::vector<LoadingTask>& tasks)
{
    // Registered while the tasks are only being listed, so the release is in place before these
    // tasks make a model.
    addRenderAssetRelease(&Model::releaseBuiltIns);
    for (const Model::BuiltIn& builtIn : Model::builtInModels) {
        // The entry is captured by value; its three pointers lead to a literal and to static
        // objects, which outlast the loop.
        tasks.push_back([builtIn](std::atomic<uint32_t>& counter) {
            builtIn.sprite->loadFromAssets(builtIn.name);
            Model::renderModel(*builtIn.model, *builtIn.sprite, counter);
        });
    }
}

} // namespace quarrytide
