// The frame loop on Mesa's software driver with the validation layer on (an invalid use ends the
// process): frames in flight, held resources, screenshots and the built-in materials.
#include <SDL2/SDL.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/IndexedUnitCube.h"
#include "render/MaterialGpu.h"
#include "render/PresentThread.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/Screenshots.h"
#include "support/ScriptedDisplay.h"
#include "support/TestAssets.h"
#include "support/TimedLatch.h"

namespace quarrytide {

namespace {
// One context for every test of this program: building a Vulkan device is the slow part.
class Frames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        assets = std::make_unique<TestAssets>();
        context = GraphicsContext::create(ValidationLayers::On);
        if (context)
            frames = std::make_unique<FrameLoop>(*context);
    }
    static void TearDownTestSuite()
    {
        frames.reset();
        context.reset();
        assets.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void SetUp() override
    {
        ASSERT_TRUE(context);
        Display::navPush<ScriptedDisplay>();
        display = std::static_pointer_cast<ScriptedDisplay>(Display::getCurrent());
    }
    void TearDown() override
    {
        display.reset();
        Display::navStack.pop();
    }
    static bool drawOne() { return drawOneFrame(*frames); }

    static std::unique_ptr<TestAssets> assets;
    static std::unique_ptr<GraphicsContext> context;
    static std::unique_ptr<FrameLoop> frames;
    std::shared_ptr<ScriptedDisplay> display;
};
std::unique_ptr<TestAssets> Frames::assets;
std::unique_ptr<GraphicsContext> Frames::context;
std::unique_ptr<FrameLoop> Frames::frames;
} // namespace

TEST_F(Frames, TheIconAndWhiteAreUploadedWithoutStagingLeft)
{
    EXPECT_EQ(Material::internalGameIcon.width(), 64);
    EXPECT_EQ(Material::internalGameIcon.height(), 64);
    EXPECT_EQ(Material::white.width(), 1);
    for (const Material* material : { &Material::internalGameIcon, &Material::white }) {
        const MaterialGpu* gpu = findMaterialGpu(*material);
        ASSERT_NE(gpu, nullptr);
        EXPECT_EQ(gpu->textures.size(), 1u);
        EXPECT_FALSE(gpu->holdsStaging());
        EXPECT_NE(gpu->set, nullptr);
        EXPECT_TRUE(material->getComponents()[0].staging.empty());
    }
}

TEST_F(Frames, TheUnitCubeIsUploadedWithoutStagingLeft)
{
    const IndexedUnitCube& cube = context->unitCube();
    EXPECT_EQ(cube.indexBuffer().getSize(), 72u);
    EXPECT_FALSE(cube.holdsStaging());
    // Every one of the eight corners is used.
    std::array<int, 8> uses {};
    for (const uint16_t corner : IndexedUnitCube::indices)
        ++uses.at(corner);
    for (const int count : uses)
        EXPECT_GT(count, 0);
}

TEST_F(Frames, SlotsAlternateAndAHeldResourceLivesUntilItsSlotComesBack)
{
    auto resource = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = resource;
    int heldIn = -1;
    display->script = [&](FrameLoop& given) {
        if (resource) {
            heldIn = given.getThisFrameIndex();
            given.holdResource(std::move(resource));
        }
    };
    const uint64_t framesBefore = FrameLoop::getFrameCounter();
    drawOne();
    resource.reset();
    ASSERT_GE(heldIn, 0);
    drawOne(); // the other slot
    EXPECT_FALSE(watch.expired()) << "released while its slot was not used again";
    EXPECT_EQ(frames->getThisFrameIndex(), 1 - heldIn);
    drawOne(); // the holding slot again, after its fence passed
    EXPECT_EQ(frames->getThisFrameIndex(), heldIn);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(FrameLoop::getFrameCounter(), framesBefore + 3);
}

TEST_F(Frames, EachFramesGpuTimesAreSampledOnceItsSlotComesBack)
{
    if (!context->getDevice()->areTimerQueriesEnabled())
        GTEST_SKIP() << "the device has no timestamps";
    // Six frames: each slot's second frame copies the timestamps of its first, and its third
    // reads them as it begins, so the first two frames' timestamps become samples, and the
    // second one's start after the first one's end gives an idle time.
    for (int i = 0; i < 6; ++i)
        drawOne();
    const double average = frames->getGpuTimeTracker().getAverage();
    EXPECT_NE(average, 0.01) << "no sample was taken";
    EXPECT_GE(average, 0.0);
    EXPECT_LT(average, 60000.0);
    // The GUI pass is part of every frame sampled.
    const double gui = frames->getGuiGpuTimeTracker().getAverage();
    EXPECT_NE(gui, 0.01) << "no GUI sample was taken";
    EXPECT_GE(gui, 0.0);
    EXPECT_LE(gui, average);
    const double idle = frames->getGpuIdleTracker().getAverage();
    EXPECT_NE(idle, 0.01) << "no idle sample was taken";
    EXPECT_GE(idle, 0.0);
    EXPECT_LT(idle, 60000.0);
}

TEST_F(Frames, EachSwapchainImageSignalsItsOwnRenderFinishedSemaphore)
{
    // A presentation waits on the semaphore its frame signalled; one per image, not per slot,
    // means no frame signals a semaphore that a presentation of another image still waits on.
    std::map<uint32_t, VkSemaphore> byImage;
    std::set<VkSemaphore> distinct;
    const size_t images = frames->swapchain().images().size();
    ASSERT_GT(images, 2u) << "with two images, slots and images would pair up by chance";
    for (size_t frame = 0; frame < 4 * images; ++frame) {
        drawOne();
        const std::vector<VkSemaphore>& signalled = frames->cmdbuf().getSignalSemaphores();
        ASSERT_EQ(signalled.size(), 1u);
        const auto [known, added] = byImage.emplace(frames->getImageIndex(), signalled[0]);
        EXPECT_EQ(known->second, signalled[0]) << "image " << frames->getImageIndex() << " changed semaphore";
        distinct.insert(signalled[0]);
    }
    EXPECT_EQ(distinct.size(), byImage.size());
}

TEST_F(Frames, AScreenshotIsWrittenTwoFramesLaterOpaqueWithRedAndBlueInPlace)
{
    const TempDir work;
    const ScopedWorkingDirectory inWork(work.path());
    // Red with alpha 0: a swapped copy would come out blue, an unforced alpha transparent.
    display->script = [](FrameLoop& given) {
        given.clearGui({ 1.0f, 0.0f, 0.0f, 0.0f });
        given.beginGui();
        given.endGui();
    };
    frames->requestScreenshot();
    CaptureStdout capture;
    drawOne();
    EXPECT_FALSE(frames->isScreenshotRequested());
    EXPECT_FALSE(std::filesystem::exists("screenshots"));
    drawOne();
    drawOne();
    const std::string log = capture.finish();
    ASSERT_TRUE(std::filesystem::is_directory("screenshots"));
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator("screenshots"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("screenshot-") && name.ends_with(".png")) << name;
    EXPECT_NE(log.find("Screenshot saved to 'screenshots/" + name + "'."), std::string::npos) << log;
    const std::optional<Bitmap> shot = Bitmap::fromFile(files[0].string());
    ASSERT_TRUE(shot);
    const VkExtent2D extent = frames->swapchain().getExtent();
    EXPECT_EQ(shot->getSize(), glm::uvec2(extent.width, extent.height));
    for (const glm::uvec2 position : { glm::uvec2(0, 0), shot->getSize() - glm::uvec2(1) }) {
        const RGBABytes pixel = shot->getColor(position);
        EXPECT_EQ(pixel.r, 255);
        EXPECT_EQ(pixel.g, 0);
        EXPECT_EQ(pixel.b, 0);
        EXPECT_EQ(pixel.a, 255);
    }
}

// An event that nobody sets holds the device inside a frame, as a software device is held by a
// first draw that compiles its shaders' code. The loop's passes go on meanwhile: on a GPU the
// other slot takes one more frame (a device that presents one at a time begins none while the held
// frame waits), and then every pass finds no slot free and returns at once, without waiting for
// the device or the queue; nothing is presented until the device has drawn the frame. A pass's
// wait for the next slot lasts its bound while the frame is held, and ends once the device lets go
// and the slot comes free, however long the bound.
TEST_F(Frames, AFrameTheDeviceHoldsKeepsItsSlotBusyAndIsPresentedOnceDrawnWhilePassesGoOn)
{
    const VkDevice device = context->getDevice()->inner();
    VkEventCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
    VkEvent gate = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateEvent(device, &info, nullptr, &gate), VK_SUCCESS);
    // Whatever fails below, the device is let go, so the frame loop can end.
    const std::shared_ptr<void> release(nullptr, [device, gate](void*) {
        vkSetEvent(device, gate);
        frames->context().waitForDevice();
        vkDestroyEvent(device, gate, nullptr);
    });
    uint64_t heldFrame = 0;
    display->script = [&](FrameLoop& given) {
        if (heldFrame != 0)
            return;
        heldFrame = given.getFrameNumber();
        vkCmdWaitEvents(given.cmdbuf().inner(), 1, &gate, VK_PIPELINE_STAGE_HOST_BIT,
            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    };
    drawOne();
    ASSERT_NE(heldFrame, 0u);
    if (FrameLoop::presentOrderFor(*context->getDevice()) == PresentOrder::Overlapped) {
        ASSERT_TRUE(drawFramesUntil(*frames, [&] { return FrameLoop::getFrameCounter() == heldFrame + 1; }))
            << "the other slot takes a frame";
    }
    const uint64_t begun = FrameLoop::getFrameCounter();
    const uint64_t presented = PresentThread::getPresentedCount();
    for (int pass = 0; pass < 50; ++pass)
        EXPECT_FALSE(drawFrame(*frames)) << "no slot is free while the device holds the frame";
    EXPECT_EQ(FrameLoop::getFrameCounter(), begun);
    EXPECT_EQ(PresentThread::getPresentedCount(), presented);
    EXPECT_FALSE(frames->isPresented(heldFrame));
    frames->waitForNextSlot(std::chrono::milliseconds(1));
    EXPECT_FALSE(frames->isNextSlotFree());

    vkSetEvent(device, gate);
    const auto waitStart = std::chrono::steady_clock::now();
    frames->waitForNextSlot(hangGuard);
    EXPECT_LT(std::chrono::steady_clock::now() - waitStart, hangGuard) << "the wait ended only with its bound";
    EXPECT_TRUE(frames->isNextSlotFree());
    ASSERT_TRUE(drawFramesUntil(*frames, [&] { return frames->isPresented(heldFrame + 1); }));
    EXPECT_GE(PresentThread::getPresentedCount(), presented + 2);
}

// A software device presents a frame once everything queued before the presentation has run:
// there each frame begins only after the one before it has been presented, so that no frame is
// queued ahead of that presentation and held back with it.
TEST_F(Frames, OnASoftwareDeviceEachFrameBeginsOnlyOnceTheLastOneIsPresented)
{
    if (FrameLoop::presentOrderFor(*context->getDevice()) != PresentOrder::OneAtATime)
        GTEST_SKIP() << "a GPU overlaps a frame with the last one's presentation";
    std::vector<uint64_t> begunBeforeLastPresented;
    display->script = [&](FrameLoop& given) {
        if (!given.isPresented(given.getFrameNumber() - 1))
            begunBeforeLastPresented.push_back(given.getFrameNumber());
    };
    drawOne();
    const uint64_t last = FrameLoop::getFrameCounter() + 20;
    ASSERT_TRUE(drawFramesUntil(*frames, [&] { return FrameLoop::getFrameCounter() >= last; }));
    EXPECT_TRUE(begunBeforeLastPresented.empty()) << "frame " << begunBeforeLastPresented.front();
}

// A display that records nothing still gets whole frames: each one is begun, submitted and
// presented, the frame loop closing the GUI pass that nobody opened.
TEST_F(Frames, ADisplayThatDrawsNothingStillPresents)
{
    display->script = nullptr;
    // The frames of earlier tests are presented first, so that the count below is this test's.
    const uint64_t earlier = frames->getFrameNumber();
    ASSERT_TRUE(waitUntil([&] { return frames->isPresented(earlier); }));
    const uint64_t begunBefore = FrameLoop::getFrameCounter();
    const uint64_t presentedBefore = PresentThread::getPresentedCount();
    std::vector<uint64_t> drawn;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(drawOne());
        drawn.push_back(frames->getFrameNumber());
    }
    EXPECT_EQ(FrameLoop::getFrameCounter(), begunBefore + 3);
    EXPECT_TRUE(drawn[0] > earlier && drawn[1] > drawn[0] && drawn[2] > drawn[1]) << testing::PrintToString(drawn);
    ASSERT_TRUE(waitUntil([&] { return frames->isPresented(drawn.back()); })) << "the last frame is presented";
    EXPECT_EQ(PresentThread::getPresentedCount(), presentedBefore + 3) << "each frame is presented once";
}

TEST_F(Frames, ResizingRebuildsOnceAtTheNextFrame)
{
    const int builds = frames->getSwapchainBuilds();
    context->onResized();
    drawOne();
    EXPECT_EQ(frames->getSwapchainBuilds(), builds + 1);
    drawOne();
    EXPECT_EQ(frames->getSwapchainBuilds(), builds + 1);
}

// The last picture stands in for the one frame that follows a change of the window, and only where
// a frame before kept one: a change that comes before any picture leaves every frame to the
// screen, never the picture to a later frame that no change preceded.
TEST_F(Frames, TheLastPictureStandsInForTheOneFrameAfterAChangeOnlyWhereOneWasKept)
{
    enum class Change { Resize, ShownAgain };
    struct Case {
        const char* name;
        bool frameBefore;
        Change change;
        std::vector<bool> screenDraws;
    };
    const std::vector<Case> cases = {
        { "resized before any frame", false, Change::Resize, { true, true, true } },
        { "shown again before any frame", false, Change::ShownAgain, { true, true, true } },
        { "resized after a frame", true, Change::Resize, { false, true, true } },
        { "shown again after a frame", true, Change::ShownAgain, { false, true, true } },
    };
    bool drew = false;
    display->script = [&drew](FrameLoop&) { drew = true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame loop has kept no picture yet.
        frames.reset();
        frames = std::make_unique<FrameLoop>(*context);
        if (c.frameBefore) {
            ASSERT_TRUE(drawOne());
        }
        if (c.change == Change::Resize)
            context->onResized();
        else
            frames->showLastPictureAgain();
        std::vector<bool> draws;
        for (size_t frame = 0; frame < c.screenDraws.size(); ++frame) {
            drew = false;
            ASSERT_TRUE(drawOne());
            draws.push_back(drew);
        }
        EXPECT_EQ(draws, c.screenDraws);
    }
    display->script = nullptr;
}

} // namespace quarrytide
