#include "view/WorldDisplay.h"

#include "world/World.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "render/AssetTasks.h"
#include "render/GraphicsContext.h"
#include "render/VkPipelines.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

std::shared_ptr<Vk::DescriptorSetLayout> WorldDisplay::worldModelDescriptorSetLayout;
std::shared_ptr<Vk::DescriptorSetLayout> WorldDisplay::modelDescriptorSetLayout;

namespace {
void releaseStaticObjects()
{
    WorldDisplay::worldModelDescriptorSetLayout.reset();
    WorldDisplay::modelDescriptorSetLayout.reset();
}
} // namespace

void WorldDisplay::initStaticObjects(GraphicsContext& context)
{
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    worldModelDescriptorSetLayout = Vk::DescriptorSetLayout::Builder()
                                        .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT)
                                        .build(device);
    modelDescriptorSetLayout
        = Vk::DescriptorSetLayout::Builder()
              .addBinding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)
              .build(device);
    addRenderAssetRelease(&releaseStaticObjects);
}

WorldDisplay::WorldDisplay(std::shared_ptr<World> world, std::shared_ptr<Player> player)
    : world(std::move(world))
    , player(std::move(player))
{
    auto window = std::make_unique<ChunkWindow>(*this->world, this->player);
    chunkWindow = window.get();
    this->world->setObserver(std::move(window));
    this->world->onWindowInitDone();
}

WorldDisplay::~WorldDisplay() { closeWorld(); }

void WorldDisplay::draw(FrameLoop&) { }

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
