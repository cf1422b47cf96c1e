// Voxel sprite models on Mesa's software driver with the validation layer on: the model buffer's
// bytes, the posted builds of renderModel, the built-in model tasks, and the freeze limit of the
// upload's fence wait.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <limits>

#include "app/ClientMainLoop.h"
#include "entities/VoxelSprite.h"
#include "render/FrameLoop.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "sprites/Model.h"
#include "sprites/VoxelSpriteRenderer.h"
#include "support/ChildCrash.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
uint32_t wordAt(const uint8_t* bytes, uint64_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes + offset, 4);
    return word;
}

// Voxel i gets a colour of its own; every third one is empty.
VoxelSprite numberedSprite(glm::ivec3 size)
{
    VoxelSprite sprite(size);
    for (int i = 0; i < sprite.getVolume(); ++i) {
        const glm::ivec3 pos(i % size.x, i / size.x % size.y, i / (size.x * size.y));
        sprite.at(pos)
            = RGBABytes { uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i % 3 == 0 ? 0 : 200 + i % 50) };
    }
    return sprite;
}

class ModelGpu : public GpuContextTest {
protected:
    void SetUp() override
    {
        GpuContextTest::SetUp();
        ASSERT_TRUE(context);
        WorldDisplay::initStaticObjects(*context);
    }
    // Draws frames, whose starts run the posted builds, until the counter reaches count (or the
    // hang guard runs out: a frame loop that waits for nothing goes round faster than the device).
    void drawUntil(const std::atomic<uint32_t>& progress, uint32_t count)
    {
        drawFramesUntil(*frames, [&] { return progress.load() >= count; });
    }
};
} // namespace

TEST_F(ModelGpu, TheBufferHoldsTheSizesThenEveryVoxelWithItsBytesReversed)
{
    const std::pair<glm::ivec3, uint64_t> cases[] = {
        { { 8, 8, 8 }, 2'064 },
        { { 1, 1, 1 }, 20 },
        { { 3, 2, 4 }, 112 },
        { { 0, 5, 5 }, 16 },
    };
    for (const auto& [size, bytes] : cases) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << " x " << size.z);
        const VoxelSprite sprite = numberedSprite(size);
        VoxelSpriteRenderer renderer(*context, sprite);
        ASSERT_EQ(renderer.getBufferSize(), bytes);
        const uint8_t* const staged = renderer.getStagedBytes();
        EXPECT_EQ(wordAt(staged, 0), uint32_t(size.x));
        EXPECT_EQ(wordAt(staged, 4), uint32_t(size.y));
        EXPECT_EQ(wordAt(staged, 8), uint32_t(size.z));
        for (int i = 0; i < sprite.getVolume(); ++i) {
            const RGBABytes& v = sprite.getVoxels()[i];
            ASSERT_EQ(wordAt(staged, 16 + 4 * i), uint32_t(v.r) << 24 | uint32_t(v.g) << 16 | uint32_t(v.b) << 8 | v.a)
                << "voxel " << i;
        }
        const std::shared_ptr<Model> model = renderer.makeModel();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->getBuffer()->getSize(), bytes);
    }
}

TEST_F(ModelGpu, RenderModelBuildsOnAComingFrameAndTheLaterRunWins)
{
    std::shared_ptr<Model> target;
    std::atomic<uint32_t> progress { 0 };
    const VoxelSprite first(glm::ivec3(1, 1, 1));
    const VoxelSprite second = numberedSprite({ 2, 3, 4 });
    Model::renderModel(target, first, progress);
    Model::renderModel(target, second, progress);
    EXPECT_EQ(target, nullptr) << "renderModel only posts";
    EXPECT_EQ(progress.load(), 0u);
    drawUntil(progress, 2);
    EXPECT_EQ(progress.load(), 2u);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getBuffer()->getSize(), 16u + 4 * 24);
}

TEST_F(ModelGpu, TheModelTasksBuildEachBuiltInModelFromTheSpriteOfItsName)
{
    std::vector<LoadingTask> tasks;
    addModelTasks(tasks);
    ASSERT_EQ(tasks.size(), 15u);
    std::filesystem::create_directories(assets.path() / "sprites");
    for (int i = 0; i < 15; ++i) {
        numberedSprite({ i + 1, 1, 1 })
            .writeToVSP((assets.path() / "sprites" / (std::string(Model::builtInModels[i].name) + ".vsp")).string());
    }
    std::atomic<uint32_t> progress { 0 };
    for (const LoadingTask& task : tasks)
        task(progress);
    drawUntil(progress, 15);
    ASSERT_EQ(progress.load(), 15u);
    EXPECT_STREQ(Model::builtInModels[0].name, "player");
    EXPECT_EQ(Model::builtInModels[0].model, &Model::player);
    EXPECT_EQ(Model::builtInModels[14].model, &Model::miningRigLaser);
    for (int i = 0; i < 15; ++i) {
        const Model::BuiltIn& builtIn = Model::builtInModels[i];
        ASSERT_NE(*builtIn.model, nullptr) << builtIn.name;
        EXPECT_EQ((*builtIn.model)->getBuffer()->getSize(), 16u + 4 * (i + 1)) << builtIn.name;
    }
}

// A lost device never signals a fence: the wait gives up at the limit with the freeze text. The
// GPU is held by an event that nobody sets.
TEST(FenceWait, AnUploadThatNeverFinishesStopsAtTheFreezeLimitWithItsText)
{
    const ChildCrash result = runInChildExpectingCrash([] {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        const TestAssets assets;
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create();
        ASSERT_TRUE(context);
        const std::shared_ptr<Vk::Device>& device = context->getDevice();
        VkEventCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        VkEvent gate = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateEvent(device->inner(), &info, nullptr, &gate), VK_SUCCESS);
        const auto commands = context->createAsyncCommandBuffer();
        commands->begin(0);
        vkCmdWaitEvents(commands->inner(), 1, &gate, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
            nullptr, 0, nullptr, 0, nullptr);
        commands->end();
        const Vk::Fence fence(device, 0);
        commands->submit(&fence);
        FrameLoop::waitWithinFreezeLimit(fence, 200);
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find(FrameLoop::freezeMessage), std::string::npos) << result.log;
}

} // namespace quarrytide
