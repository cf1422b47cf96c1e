#pragma once
// The in-game screen: it owns the world and its player while they are shown, gives the world its
// chunk window and ticks it once per fixed update, and draws it each frame with the frame drawer
// of the frame in flight, into render objects it rebuilds when the window or the resolution
// changes, then the HUD and the overlays on top. It is a widget display whose root is the overlay
// (the pause menu, the chat field or a panel): while one is up the mouse is free and the player
// stands still; with none the mouse steers the camera. Keys go through the input manager first.
// Leaving it, or a fatal error of the world, closes the world and shows the shutdown screen.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vulkan/vulkan.h>

#include "foundation/BoundingBox.h"
#include "foundation/TestHold.h"

#include "screens/WidgetDisplay.h"
#include "view/InputManager.h"
#include "view/OverlayLayout.h"
#include "view/RenderExtent.h"
#include "view/WorldDisplayHooks.h"
#include "view/WorldRenderSettings.h"
#include "view/WorldScene.h"

namespace quarrytide {

class ChunkWindow;
class FrameDrawer;
class FrameLoop;
class GraphicsContext;
class IGuiPainter;
class Material;
class Model;
class Widget;
class World;
class Player;

namespace Vk {
class DescriptorSetLayout;
}
struct WorldRenderObjects;
struct WorldSetLayouts;

namespace DriverShaderWarmup {
class FirstFramePrimer;
enum class Warmth;
struct Target;
}

class WorldDisplay : public WidgetDisplay {
public:
    // The settings source is asked once per frame (the application's settings, which the pause
    // menu may change); without one the defaults are drawn with. The hooks give the key bindings
    // and the other values the view reads of the application.
    WorldDisplay(std::shared_ptr<World> world, std::shared_ptr<Player> player,
        std::function<WorldRenderSettings()> settingsSource = {}, WorldDisplayHooks hooks = {});
    ~WorldDisplay() override;

    // Nothing without a player; otherwise prepares the frame, records the five world passes
    // with the frame drawer of the frame in flight and then the GUI pass with the overlays. While
    // the render objects are of another window size than the swapchain's (their rebuild for a
    // resized window runs), the world is drawn at the size they were made for and the GUI pass
    // shows that picture stretched over the window.
    void draw(FrameLoop& frame) override;
    // The world moves by itself: it is drawn at every frame the device can take.
    Redraw redraw() const override { return Redraw::EveryFrame; }
    // Once per frame: the closed popups go, relative mouse mode follows whether an overlay is up,
    // a fatal error of the world ends the display; otherwise the chunk window follows the player,
    // a requested overlay close happens, an open overlay holds the player still and the audio
    // listener moves to the eye.
    void fastUpdate() override;
    // One tick of the world.
    void update() override;
    // The input manager first, then look, hotbar, mouse buttons, Escape and "/", the rest to the
    // overlay; the text input of the key that opened the chat is dropped.
    void onEvent(SDL_Event& event) override;
    // The player leaves ("Save and quit", or the window closes): "Closing world...", the world is
    // told it is closing, and once the frames that drew it have passed their fences it is purged
    // and closed, and the shutdown screen takes this display's place. A fatal error of the world
    // ends the display the same way, with its message under the shutdown screen.
    void onQuit() override;
    // The program ends (a signal): the world is left as onQuit leaves it, and the program ends
    // once it is saved, without purging it (ShutdownDisplay::endProgramOnceSaved). Also while it
    // is being left.
    void endProgramOnceSaved();
    // From the quit or the fatal error until the world is closed: nothing is drawn, and the world
    // is not ticked.
    bool isLeaving() const { return leaving && !worldClosed; }

    // Installs an overlay (null removes it), centring the mouse when none was up.
    void setOverlayWidget(Widget* widget);
    // Installs the chat field on chatText, focused, with the chat scrolled to its newest line;
    // the caller sets chatText first.
    void openChatOverlay();
    // The same on the press of a key (the chat key, or "/"), so that every key typed after it goes
    // to the field: the text input the key itself makes next is dropped.
    void openChatOverlayFromKey(SDL_Keycode key);
    // Whether the chat field is the overlay. While it is, the wheel and Page Up and Page Down
    // scroll the chat's rows.
    bool isChatOpen() const;
    // The rows one step of the wheel scrolls the open chat.
    static constexpr int chatRowsPerWheelStep = 3;
    // Escape: closes the open popup; else the overlay (unless a busy panel is open), or with none
    // opens the pause menu.
    void onEscape();
    // The chat field's Enter: an empty line keeps the chat open; otherwise the line is sent
    // without control bytes, the chat closes at the next fast update and the line joins the
    // player's history (no immediate repeat, at most 15 lines).
    void submitChat();
    // The 2D pass over the 3D frame, into a GUI pass already begun: crosshair, HUD, player list,
    // debug texts, chat lines, a connected panel, the overlay with the chat beside it and the held
    // stack, the frame graph.
    void drawOverlays(IGuiPainter& painter);
    // The open panel's and the HUD's minimum sizes together.
    glm::ivec2 getNeededGuiSize() override;
    // The left and right debug texts; the right one is empty when the look ray hits no block.
    std::string makeDebugText();
    std::string makeBlockDebugText();

    const WorldDisplayHooks& getHooks() const { return hooks; }
    bool isDevMode() const { return hooks.devMode && hooks.devMode(); }
    InputManager& getInputManager() { return inputManager; }
    const std::vector<std::unique_ptr<Widget>>& getHudWidgets() const { return hudWidgets; }
    // Whether the last fast update asked for SDL's relative mouse mode.
    bool isRelativeMouseWanted() const { return relativeMouseWanted; }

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
    // Starts building the world's render objects for the window's present size and the settings
    // on a thread of their own, so that the first world display of a run takes them instead of
    // building its own (compiling the terrain's pipelines takes seconds on a software driver). A
    // display that goes hands its objects on the same way to the next one. The client's main loop
    // calls it once, while its loading screen shows; nothing is started when objects are already
    // there. The objects go with the context's other static assets.
    static void prepareGraphics(FrameLoop& frames, const WorldRenderSettings& settings);
    // While it says so, each build of render objects started from now on waits before it begins,
    // until it is abandoned: a test holds a rebuild there to look at the frames drawn while it
    // runs. Unset, the hold lasts while the file that buildHoldFileVariable names exists, for
    // tests that run the client whole. No setting reaches it.
    static TestHold graphicsBuildHold;
    static constexpr const char* buildHoldFileVariable = "QUARRYTIDE_TEST_HOOK_HOLD_RENDER_BUILD_WHILE_EXISTS";

    // Set when the overlay is to close ("Continue", a sent chat line, a panel that closed
    // itself); the view removes it on its next fast update.
    bool closeOverlayRequested = false;
    bool debugOverlayShown = false;
    // Shows the frame-time graph over the screen.
    bool perfGraphShown = false;
    // While the player-list key is held.
    bool playerListShown = false;
    // The chat field's text.
    std::string chatText;
    // The debug view the combine stage shows, 0 to 4.
    uint32_t gpuDebugMode = 0;
    // While the third-person key is held.
    bool thirdPersonView = false;

    // Reads this frame's settings and rebuilds the render objects when the window extent or the
    // resolution changed (an empty extent rebuilds nothing).
    void prepareFrame(FrameLoop& frames);
    // Rebuilds the render targets, passes, pipelines and both frame drawers at once, waiting for
    // the build (and for one already running on its thread first): for displays without a loading
    // screen (tools, tests), whose first frame needs the objects. The objects and drawers replaced
    // are held by the frame being drawn until its slot comes round.
    void recreateGraphicsObjects(FrameLoop& frames);
    // While the loading screen is shown in place of the world (see WorldDisplayHooks): its steps
    // done and in all (the pipelines, the octree's first upload, the chunks around the player, the
    // shaders' warm-up, then the enteringFinishingSteps of the first frame's priming and march
    // ahead, see drawEntering).
    bool isEntering() const { return entering; }
    std::pair<uint32_t, uint32_t> getEnteringProgress() const;
    static constexpr uint32_t enteringFinishingSteps = 8;
    // The steps the shaders' warm-up counts for in the loading bar, filled as it draws its first
    // batch's pipelines: on a software device with a cold cache it takes as long as the rest.
    static constexpr uint32_t warmupSteps = 64;
    // The loading frames the first frame's march ahead is drawn in, a band of rows each.
    static constexpr uint32_t marchAheadBands = 4;
    // The first frame's pipelines each loading frame draws once (primeFirstFrame). With the
    // warm-up's shaders in the driver's cache, a draw costs its lookup there and its triangle
    // set-up, about 20 ms of a software device's time: three keep a loading frame well inside a
    // pause, and the dozen are in within four frames instead of twelve.
    static constexpr int primedPipelinesPerFrame = 3;
    // Once the first frame that draws the world has been presented: until then the window shows
    // the loading screen (a software device may take seconds to draw that frame, compiling its
    // shaders' code), and the chat's lines do not age.
    bool isWorldShown() const { return worldShown; }
    // Counts the world as shown from now: what checkWorldShown does once the first world frame is
    // presented, for a caller that draws the overlays without presenting frames (tests).
    void markWorldShown();
    // Records what the chunk window and the world's belts draw into the frame drawer's stages.
    void drawScene(FrameDrawer& drawer);

    // Draws the following frames on the reference path (see WorldRenderObjects) or the usual one;
    // the render objects are rebuilt before the next frame when this changes it. For the tests
    // that hold the two pictures against each other; no setting reaches it.
    void setReferencePath(bool on) { referencePath = on; }
    bool onReferencePath() const { return referencePath; }
    // The clock the frames read in milliseconds (water waves, animated voxels, particles, turning
    // items): SDL's, or the time a test fixed so that two frames drawn apart show the same moment.
    uint32_t getFrameTime() const;
    void setFixedFrameTime(std::optional<uint32_t> milliseconds) { fixedFrameTime = milliseconds; }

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
    struct PendingBuild;
    struct RebuildPriming;
    struct PreparedGraphics;
    static PreparedGraphics& preparedGraphics();
    static void releasePreparedGraphics();
    // A build of render objects on a thread of its own, which holds the layouts and the objects
    // it takes pipelines over from.
    static std::unique_ptr<PendingBuild> launchGraphicsBuild(GraphicsContext& context,
        std::shared_ptr<const WorldSetLayouts> layouts, VkFormat format, glm::uvec2 windowExtent, int32_t resolution,
        bool referencePath, std::shared_ptr<const WorldRenderObjects> previous, bool keepCache);
    // A build nobody waits for any more: abandoned, it ends before its next pipeline, alone, and
    // goes once it has ended (dropEndedBuilds) or with the context's assets.
    static void leaveBuild(std::unique_ptr<PendingBuild> build);
    static void dropEndedBuilds();
    static const TestHold& fileHoldOfBuilds();
    // Takes the prepared layouts and build when they were made on this device.
    void adoptPreparedGraphics(GraphicsContext& context);
    // Hands the layouts and objects on to the next display.
    void keepGraphicsForNextDisplay();

    // What the shaders' warm-up compiles for objects of a build, or for objects made.
    static DriverShaderWarmup::Target warmupTargetOf(const PendingBuild& build);
    static DriverShaderWarmup::Target warmupTargetOf(const WorldRenderObjects& objects);
    // Whether the shaders of the world's objects are compiled beside the window before the window's
    // device draws with them: on a software rasteriser, when the display enters behind the loading
    // screen, off the reference path.
    bool warmsShadersBesideWindow(GraphicsContext& context) const;
    // How far the warm-up for the target has come, starting it when it is not the one running.
    DriverShaderWarmup::Warmth warmthFor(GraphicsContext& context, const DriverShaderWarmup::Target& target);
    // Whether the built objects may take the present ones' place: at once where no shaders are
    // compiled beside the window or nothing is drawn yet; behind the loading screen once the
    // warm-up has the first frame's shaders; inside a world once it has all of them and the
    // window's device has drawn each of the objects' own pipelines once (primeRebuild). No
    // allowance of time hands the window's device shaders that are not compiled.
    bool isPendingBuildWarm(FrameLoop& frames);
    // Records the draws of the next primedPipelinesPerFrame pipelines of the built objects in a
    // submission of their own, once the one before has passed its fence; true once every one has.
    bool primeRebuild(FrameLoop& frames);
    // Whether the warm-up has the shaders of the present objects' first frame in (at once where
    // none are compiled beside the window); false while objects for another size are on their way.
    bool areFirstFrameShadersWarm(FrameLoop& frames);

    // Starts building render objects for the current build state on a thread of their own; the
    // present ones stay drawable meanwhile.
    void startGraphicsBuild(FrameLoop& frames);
    // Puts the built objects in place of the present ones and makes the frame drawers, after the
    // device is idle.
    void installGraphicsBuild(FrameLoop& frames);
    // One loading-screen frame: moves the entering steps on and draws their progress; false once
    // every step is done and the world is to be drawn.
    bool drawEntering(FrameLoop& frames);
    // On a software rasteriser, once the shaders' warm-up has its first batch in: records the draws
    // of the next primedPipelinesPerFrame pipelines of the world's first frame into this loading frame
    // (DriverShaderWarmup::FirstFramePrimer); true once every one has been drawn (at once on other
    // devices and the reference path).
    bool primeFirstFrame(FrameLoop& frames);
    // On a software rasteriser, once every other step is done: records the terrain's march of the
    // next band of rows of the first frame into this loading frame, holding its hits
    // (FrameDrawer::marchAhead); true once every band is in (at once on other devices and the
    // reference path). The first frame then reads them: it marched every ray of the view box
    // itself, a pause of a quarter of a second and more on a busy machine.
    bool marchAhead(FrameLoop& frames);
    // Notes the world as shown once its first frame has been presented, and logs when that was
    // with the loading screen; the chat's lines written until then count their age from there.
    void checkWorldShown();
    // Lets the shaders' warm-up go on to the pipelines a first frame leaves out (the models', the
    // particles', the debug views') once the view box has streamed in, or laterShadersWaitMs after
    // the world was shown: while the box streams in, their compiles would take cores from frames.
    void allowLaterShaders();

    void drawMeshedIconModel(GraphicsContext& context, Material& material, const glm::mat4& matrix);

    // The world's end, by a quit (no error) or a fatal error: see onQuit.
    void beginLeaving(std::optional<std::string> error);
    void finishLeaving();
    void closeWorld();
    // True once the world has stopped with a fatal error; the first time, logs it and begins
    // leaving, to show its text under the shutdown screen.
    bool checkFatalError();
    // A view distance changed in the settings while the world is shown becomes the player's, so
    // that the chunk window loads the box the renderer draws. The distance the world opened with
    // is the player's own (set by whoever opened it) and is left alone.
    void followViewDistanceSetting();
    void createSetLayouts(GraphicsContext& context);
    void buildHud();
    // The HUD's layers over the whole screen, leaving out each one that would lie over the open
    // panel.
    void drawHud(IGuiPainter& painter);
    void centerMouse();
    // The chat in the largest area that the taken boxes leave it: above the field while the chat
    // is open, beside a panel, or above the bottom edge among the HUD; rows wrapped to the area's
    // width on a dark backing, the newest at the bottom. Without an overlay only the lines still
    // in view show, at the alpha their age gives.
    void drawChat(IGuiPainter& painter, const std::vector<GuiBox>& taken, uint32_t now);
    // The rows of a shown line at a width, kept from frame to frame.
    const WrappedChatLine& wrappedChatLine(const std::string& text, glm::vec3 colour, int width);
    // Notes when an overlay comes and goes, for the lines it covered.
    void trackChatCover(uint32_t now);
    // Moves the chat's view back (positive) or forward by rows.
    void scrollChat(int rows);
    // Where the chat field starts: clear of the hotbar column as it was last drawn.
    int chatFieldLeft();

    std::shared_ptr<World> world;
    std::shared_ptr<Player> player;
    ChunkWindow* chunkWindow = nullptr;
    bool worldClosed = false;
    bool fatalErrorReported = false;
    bool leaving = false;
    // A close that came while the display waited for its frames to leave, or a signal: the
    // shutdown screen that follows ends the program once the world is saved, as a close on it does.
    bool quitWhileLeaving = false;
    // The fatal error that ends the display, shown once the world is closed.
    std::optional<std::string> stopError;
    // The last frame recorded before the display began to leave: the world closes once it is done.
    std::optional<uint64_t> lastFrameOfWorld;
    bool relativeMouseWanted = false;
    WorldDisplayHooks hooks;
    InputManager inputManager;
    // The hotbar and the four equipment layers, built on the first frame that reaches them.
    std::vector<std::unique_ptr<Widget>> hudWidgets;
    // How far the open chat is scrolled back from its newest row, and how many rows it showed.
    int chatScroll = 0;
    int chatRowsShown = 0;
    // The recent times an overlay covered the chat; when the one up now came (the last frame
    // drawn without it); the ticks of the last frame drawn without an overlay.
    std::vector<ChatCover> chatCovers;
    std::optional<uint32_t> coveredSince;
    uint32_t lastUncoveredFrame = 0;
    // The key whose press opened the chat, until its own text input has come (or its release or
    // another key's press showed that it makes none).
    std::optional<SDL_Keycode> chatOpeningKey;
    // The overlay drawn at the last frame: a panel's widgets have their places once it was.
    const Widget* lastDrawnOverlay = nullptr;
    // The shown lines' rows by text, broken again when the width or the colour changes.
    struct WrapCacheEntry {
        glm::vec3 colour { 1.0f };
        int width = 0;
        WrappedChatLine line;
    };
    std::unordered_map<std::string, WrapCacheEntry> chatWraps;

    std::function<WorldRenderSettings()> settingsSource;
    std::optional<WorldRenderSettings> lastSettingsRead;
    // The view distances of the settings at the last frame, horizontal and vertical.
    std::optional<glm::ivec2> viewDistanceSetting;
    WorldRenderSettings renderSettings;
    RenderObjectsBuildState buildState;
    glm::uvec2 renderExtent { 0 };
    int graphicsBuilds = 0;
    GraphicsContext* graphicsContext = nullptr;
    // The frame loop of the frame being drawn, and its lifetime.
    FrameLoop* currentFrames = nullptr;
    std::weak_ptr<const void> framesLifetime;
    std::shared_ptr<WorldSetLayouts> setLayouts;
    std::unique_ptr<EmptyScene> emptyScene;
    WorldScene scene;
    std::unique_ptr<FrameDrawer> frameDrawers[2];
    std::shared_ptr<WorldRenderObjects> renderObjects;
    std::unique_ptr<PendingBuild> pendingBuild;
    bool entering = false;
    // The block leaf table's upload, started on a thread of its own with the display's first frame
    // when it enters behind the loading screen, and the transfer generation it is readable after;
    // the octree's first upload, which binds it, waits for it.
    std::future<int32_t> leafTableUpload;
    int32_t leafTableGeneration = 0;
    bool treeUploaded = false;
    uint64_t enterStartTicks = 0;
    // The draws of the first frame's pipelines beside the loading screen, and whether they are
    // done for the present objects.
    std::shared_ptr<DriverShaderWarmup::FirstFramePrimer> firstFramePrimer;
    bool firstFramePrimed = false;
    // Whether the first frame's march ahead is done for the present objects.
    bool marchedAhead = false;
    // The draws of rebuilt objects' pipelines before they are put in (primeRebuild).
    std::unique_ptr<RebuildPriming> rebuildPriming;
    // The frame loop's number of the first frame that drew the world, and whether it has been
    // presented.
    std::optional<uint64_t> firstWorldFrame;
    bool worldShown = false;
    uint64_t worldShownTicks = 0;
    bool laterShadersAllowed = false;
    static constexpr uint64_t laterShadersWaitMs = 10000;
    bool referencePath = false;
    std::optional<uint32_t> fixedFrameTime;
};

// The debug overlay's clock: a tick counts as a second and tick 0 reads "06:00:00".
std::string formatTimeOfDay(int ticks);

} // namespace quarrytide
