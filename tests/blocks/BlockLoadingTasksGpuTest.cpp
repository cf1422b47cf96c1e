// The block registry's loading tasks on Mesa's software driver with the validation layer on: one
// task per kind in registration order, then the fluids', then the palette's; each counts only once
// the main thread has run its closure.
#include "blocks/BlockRegistry.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "blocks/BlockSprite.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Bitmap.h"
#include "render/ArtLoader.h"
#include "render/MaterialGpu.h"
#include "render/VkObjects.h"
#include "render/VoxelPalette.h"
#include "sprites/Model.h"
#include "support/CaptureStdout.h"
#include "support/GpuContextTest.h"
#include "support/PlainBlock.h"
#include "support/Screenshots.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
// A kind that paints its icon, adds one sprite of its colour and records when it is loaded.
class PaintedKind : public PlainBlock {
public:
    PaintedKind(const std::string& name, std::function<void(Bitmap&)> paint, RGBABytes spriteColour,
        std::vector<std::string>& loads)
        : PlainBlock(name, 1.0f)
        , paint(std::move(paint))
        , spriteColour(spriteColour)
        , loads(loads)
    {
    }

    void loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite) override
    {
        loads.push_back(getId());
        paint(icon);
        itemSprite.fill(spriteColour);
        BlockSprite sprite;
        sprite.addFrame()->fill(spriteColour);
        reference = atlas.addSprite(sprite);
    }

    uint32_t reference = 0;

private:
    std::function<void(Bitmap&)> paint;
    RGBABytes spriteColour;
    std::vector<std::string>& loads;
};

class BlockLoadingTasks : public GpuContextTest {
protected:
    void SetUp() override
    {
        GpuContextTest::SetUp();
        ASSERT_TRUE(context);
        // The item models are bound in the model layout the loading screen makes first.
        WorldDisplay::initStaticObjects(*context);
    }
};

// Draws frames until the counter reaches the target.
void drawUntil(FrameLoop& frames, const std::atomic<uint32_t>& progress, uint32_t target)
{
    EXPECT_TRUE(drawFramesUntil(frames, [&] { return progress.load() >= target; }));
}
} // namespace

TEST_F(BlockLoadingTasks, BlocksThenFluidsThenThePaletteEachCountingOnceItsClosureRan)
{
    std::vector<std::string> loads;
    BlockRegistry registry;
    auto& clear = registry.registerBlock<PaintedKind>(
        "main:clear", [](Bitmap&) {}, RGBABytes { 0, 0, 0, 0 }, loads);
    auto& red = registry.registerBlock<PaintedKind>(
        "main:red", [](Bitmap& icon) { icon.setSRGBColor(glm::uvec2(3, 5), glm::vec4(1, 0, 0, 1)); },
        RGBABytes { 255, 0, 0, 255 }, loads);
    auto& faint = registry.registerBlock<PaintedKind>(
        "main:faint",
        [](Bitmap& icon) {
            icon.setSRGBColor(glm::uvec2(0, 0), glm::vec4(0, 1, 0, 1));
            // Below the alpha that counts: it does not tint the map colour.
            icon.setSRGBColor(glm::uvec2(1, 0), glm::vec4(0, 0, 1, 0.002f));
        },
        RGBABytes { 0, 255, 0, 255 }, loads);
    if (fluidRegistry.getTotalFluids() == 0)
        fluidRegistry.registerAllFluids();
    const uint32_t fluids = static_cast<uint32_t>(fluidRegistry.getTotalFluids());
    ASSERT_GT(fluids, 0u);

    ArtLoader loader(*context);
    std::vector<std::function<void(std::atomic<uint32_t>&)>> tasks;
    registry.addLoadingTasks(tasks, loader);
    ASSERT_EQ(tasks.size(), 3u + fluids + 1u);

    std::atomic<uint32_t> progress { 0 };
    tasks[0](progress);
    EXPECT_EQ(progress.load(), 0u) << "a block task counts in its closure, not when it returns";
    drawUntil(*frames, progress, 1);
    EXPECT_EQ(progress.load(), 1u);
    for (size_t task = 1; task < 3; ++task)
        tasks[task](progress);
    drawUntil(*frames, progress, 3);
    EXPECT_EQ(progress.load(), 3u);
    EXPECT_EQ(loads, std::vector<std::string>({ "main:clear", "main:red", "main:faint" }));

    EXPECT_EQ(clear.averageColor, glm::vec4(1, 0, 1, 1));
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(red.averageColor[channel], glm::vec4(1, 0, 0, 1)[channel], 1e-5f) << channel;
        EXPECT_NEAR(faint.averageColor[channel], glm::vec4(0, 1, 0, 1)[channel], 1e-5f) << channel;
    }
    for (PaintedKind* kind : { &clear, &red, &faint }) {
        const MaterialGpu* icon = findMaterialGpu(kind->icon);
        ASSERT_NE(icon, nullptr) << kind->getId();
        EXPECT_FALSE(icon->holdsStaging()) << kind->getId();
        EXPECT_EQ(kind->icon.width(), 8);
        ASSERT_NE(kind->itemModel, nullptr) << kind->getId();
        EXPECT_EQ(kind->itemModel->getBuffer()->getSize(), 16u + 4u * 512u) << kind->getId();
    }
    EXPECT_EQ(clear.reference, BlockAtlas::airReference);

    {
        // No fluid texture exists in the test assets: each logs its fallback.
        CaptureStdout quiet;
        for (size_t task = 3; task < 3 + fluids; ++task)
            tasks[task](progress);
        drawUntil(*frames, progress, 3 + fluids);
    }
    EXPECT_EQ(registry.getNumVoxels(), 0u);
    tasks.back()(progress);
    drawUntil(*frames, progress, 3 + fluids + 1);
    EXPECT_EQ(progress.load(), 3u + fluids + 1u);
    // Air, red and green.
    EXPECT_EQ(registry.getNumVoxels(), 3u);
    EXPECT_NE(getVoxelPaletteDescSet(registry.getAtlas()), nullptr);
}

} // namespace quarrytide
