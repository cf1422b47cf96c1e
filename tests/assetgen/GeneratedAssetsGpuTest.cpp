// The generated tree read by the client's own loaders: the loading screen's tasks over it, on
// Mesa's software driver with the validation layer on.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "AssetFamilies.h"
#include "app/ClientMainLoop.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/PreloaderDisplay.h"
#include "sprites/Model.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"

namespace quarrytide {

// Runs the real preloader from start to finish and judges it twice: by its log, which may hold
// neither an error nor a warning, and by the static assets its tasks should have filled in. The
// log check catches a loader that complains but carries on.
TEST(GeneratedAssets, LoadThroughTheClientsLoadersWithoutAWord)
{
    TempDir dir;
    const std::filesystem::path root = dir.path() / "assets";
    ASSERT_EQ(generateAssets(root), "");
    const std::string savedAssetsDir = envVars.assetsDir;
    // The loaders take their directory from this global, so it must point at the generated tree
    // before the tasks run.
    envVars.assetsDir = root.string();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        FrameLoop frames(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(*context, tasks);
        addModelTasks(tasks);
        // Capturing starts after the context exists, so messages from its creation don't count
        // against the assets.
        CaptureStdout capture;
        Display::navPush<PreloaderDisplay>([] {}, std::move(tasks));
        auto& preloader = static_cast<PreloaderDisplay&>(*Display::getCurrent());
        // The condition also does the work: each call updates the preloader before asking whether
        // it has finished.
        EXPECT_TRUE(drawFramesUntil(frames, [&] {
            preloader.update();
            return preloader.isFinished();
        }));
        const std::string log = capture.finish();
        EXPECT_TRUE(preloader.isFinished());
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
        EXPECT_EQ(log.find("[WARN]"), std::string::npos) << log;
        EXPECT_NE(Material::internalGameIcon.gpuData, nullptr);
        EXPECT_GT(Font::generic.glyphHeight, 0);
        // More than one frame is required, since a single one would be a still picture.
        EXPECT_GT(Animation::logo.frames.size(), 1u);
        EXPECT_GT(Animation::pinging.frames.size(), 1u);
        EXPECT_NE(Cubemap::sky.view, nullptr);
        EXPECT_NE(Cubemap::sunmap.view, nullptr);
        for (const Model::BuiltIn& builtIn : Model::builtInModels)
            EXPECT_NE(*builtIn.model, nullptr) << builtIn.name;
        // The display stack is static and would outlive this block, so the preloader is popped
        // while the context it drew with still exists.
        Display::navStack.pop();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    envVars.assetsDir = savedAssetsDir;
}

} // namespace quarrytide
