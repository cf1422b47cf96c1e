#pragma once
// The in-game screen: it owns the world and its player while they are shown, gives the world its
// chunk window and ticks it once per fixed update, and draws it each frame with the frame drawer
// of the frame in flight, into render objects it rebuilds when the window or the resolution
// changes. Leaving it closes the world.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"

#include "screens/Display.h"
#include "view/RenderExtent.h"
#include "view/WorldRenderSettings.h"
#include "view/WorldScene.h"

namespace quarrytide {

class ChunkWindow;
class FrameDrawer;
class FrameLoop;
class GraphicsContext;
class Material;
class Model;
class World;
class Player;

namespace Vk {
class DescriptorSetLayout;
}
struct WorldRenderObjects;
struct WorldSetLayouts;

class WorldDisplay : public Display {
public:
    // The settings source is asked once per frame (the application's settings, which the pause
    // menu may change); without one the defaults are drawn with.
    WorldDisplay(std::shared_ptr<World> world, std::shared_ptr<Player> player,
        std::function<WorldRenderSettings()> settingsSource = {});
    ~WorldDisplay() override;

    // Nothing without a player; otherwise prepares the frame, records the five world passes
    // with the frame drawer of the frame in flight and then the GUI pass.
    void draw(FrameLoop& frame) override;
    // Once per frame: the chunk window follows the player while the world runs without a
    // fatal error.
    void fastUpdate() override;
    void update() override;
    // The player leaves: the world is told it is closing and is closed.
    void onQuit() override;

    const std::shared_ptr<World>& getWorld() const { return world; }
    const std::shared_ptr<Player>& getPlayer() const { return player; }
    // The chunk window the world keeps; it lives as long as the world.
    ChunkWindow& getChunkWindow() const { return *chunkWindow; }

    // The layouts of model buffers' descriptor sets, binding 0 one storage buffer: for the world's
    // models the vertex stage reads it, for voxel sprite models the vertex and fragment stages.
    // Null until initStaticObjects; dropped with the context's other static assets.
    static std::shared_ptr<Vk::DescriptorSetLayout> worldModelDescriptorSetLayout;
    static std::shared_ptr<Vk::DescriptorSetLayout> modelDescriptorSetLayout;
    // Builds both layouts on the context's device. The loading screen calls it on its first
    // frame, before any loading task runs, since the model tasks allocate sets in them.
    static void initStaticObjects(GraphicsContext& context);

    // Set when the open panel is to close (its machine went away, or it closed itself); the view
    // removes the panel on its next fast update.
    bool closeOverlayRequested = false;

    // Reads this frame's settings and rebuilds the render objects when the window extent or the
    // resolution changed (an empty extent rebuilds nothing).
    void prepareFrame(FrameLoop& frames);
    // Rebuilds the render targets, passes, pipelines and both frame drawers, after the device
    // is idle.
    void recreateGraphicsObjects(FrameLoop& frames);
    // Records what the chunk window and the world's belts draw into the frame drawer's stages.
    void drawScene(FrameDrawer& drawer);

    // The graphics context of the frames this display draws; null before its first frame.
    GraphicsContext* getGraphicsContext() const { return graphicsContext; }
    // The render objects; valid once a frame has been prepared.
    WorldRenderObjects& getRenderObjects() const { return *renderObjects; }
    const WorldSetLayouts& getSetLayouts() const { return *setLayouts; }
    glm::uvec2 getRenderExtent() const { return renderExtent; }
    const WorldRenderSettings& getRenderSettings() const { return renderSettings; }
    // The drawer of the frame in flight, null before the first frame.
    FrameDrawer* getFrameDrawer(int frameIndex) const;
    // The drawer of the frame being drawn; null outside draw and before the first frame.
    FrameDrawer* getCurrentFrameDrawer() const;

    // Draws a flat icon as a one-voxel-thick model at a position relative to the eye, turning
    // about the vertical axis, or with a caller's matrix lying in its x-y plane. Each material's
    // model is built on its first use and kept for the program's life.
    void drawMeshedIcon(GraphicsContext& context, Material& material, glm::vec3 position);
    void drawMeshedIconFlat(GraphicsContext& context, Material& material, const glm::mat4& matrix);
    // Draws the model's unit cube stretched over a box of the world.
    void drawModelInBox(const Model& model, const BoundingBox<double>& box);
    // The meshed icons' models by material; dropped with the context's other static assets.
    static std::unordered_map<const Material*, std::shared_ptr<Model>> materialModels;
    // How many times the render objects were built.
    int getGraphicsBuilds() const { return graphicsBuilds; }
    const WorldScene& getScene() const { return scene; }
    // Replaces where the terrain and lighting passes find the octree and the palette.
    void setScene(WorldScene newScene) { scene = std::move(newScene); }
    bool inThirdPersonView() const { return thirdPersonView; }
    void setThirdPersonView(bool on) { thirdPersonView = on; }
    uint32_t getGpuDebugMode() const { return gpuDebugMode; }
    void setGpuDebugMode(uint32_t mode) { gpuDebugMode = mode; }

private:
    struct EmptyScene;

    void drawMeshedIconModel(GraphicsContext& context, Material& material, const glm::mat4& matrix);

    void closeWorld();
    // True once the world has stopped with a fatal error; the first time, logs it and purges
    // the chunk window.
    bool checkFatalError();
    void createSetLayouts(GraphicsContext& context);

    std::shared_ptr<World> world;
    std::shared_ptr<Player> player;
    ChunkWindow* chunkWindow = nullptr;
    bool worldClosed = false;
    bool fatalErrorReported = false;
    bool thirdPersonView = false;
    uint32_t gpuDebugMode = 0;

    std::function<WorldRenderSettings()> settingsSource;
    std::optional<WorldRenderSettings> lastSettingsRead;
    WorldRenderSettings renderSettings;
    RenderObjectsBuildState buildState;
    glm::uvec2 renderExtent { 0 };
    int graphicsBuilds = 0;
    GraphicsContext* graphicsContext = nullptr;
    // The frame loop of the frame being drawn.
    FrameLoop* currentFrames = nullptr;
    std::unique_ptr<WorldSetLayouts> setLayouts;
    std::unique_ptr<EmptyScene> emptyScene;
    WorldScene scene;
    std::unique_ptr<FrameDrawer> frameDrawers[2];
    std::unique_ptr<WorldRenderObjects> renderObjects;
};

}  // namespace quarrytide
