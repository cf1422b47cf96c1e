#pragma once
// The client's set of chunks around the player that are shown on screen. Each frame it compares
// the player's view box with the box it covers, requests the chunks that came into view, hands
// ready chunks to their encoders and links encoded chunks into the sparse voxel octree it owns.
// It also runs the block effects of visible chunks and holds the block lights and particles in
// two GPU-mirrored arrays that the lighting and particle stages draw.
//
// One window exists per world display; the world keeps it as its observer and destroys it with
// itself. Everything here runs on the main thread; only the encoders' grids are generated on
// workers.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/BlockEffect.h"
#include "foundation/BoundingBox.h"
#include "foundation/TestHold.h"
#include "sprites/VoxelTree.h"
#include "view/GPUMirroredArray.h"
#include "view/LightingStage.h"
#include "view/ParticlesStage.h"
#include "world/ChunkHandle.h"
#include "world/IWorldObserver.h"

namespace quarrytide {

class Chunk;
class FrameDrawer;
class GraphicsContext;
class Player;
class World;

class ChunkWindow final : public IWorldObserver, public IBlockEffectSink {
public:
    static constexpr int numEncodingQueues = 32;
    // Linking chunks into the octree is the window's largest share of a frame's work while a box
    // streams in, and it must run on the thread that owns the tree. An update links the nearest
    // chunk whose grid is ready and then goes on while linksMore allows: while the device is still
    // drawing the frames handed to it (no frame could begin now), for up to maxEncodingBudget,
    // since that time costs the window no frame; once a frame could begin, for minEncodingBudget.
    // The window so keeps the frame rate it has without streaming, and a pass that links never
    // holds it for long. Nor does linking go on once maxQueuedNodeUpdates changed nodes wait for
    // the next frame's update pass: a frame the device takes long to draw would otherwise leave
    // the next one millions of node records to upload.
    static constexpr std::chrono::nanoseconds minEncodingBudget = std::chrono::milliseconds(2);
    static constexpr std::chrono::nanoseconds maxEncodingBudget = std::chrono::milliseconds(40);
    static constexpr uint64_t maxQueuedNodeUpdates = 262144;
    // Octree nodes a chunk of the view box comes to once the box is in: a generated survival
    // world's box holds 230 to 280 a chunk at view distances 8 and 16. The tree's GPU buffer is
    // made for the box from the start (VoxelTree::expectNodes).
    static constexpr uint64_t expectedNodesPerChunk = 300;
    // Whether an update that has linked `linked` chunks in `elapsed`, with `queuedUpdates` node
    // records waiting for the next frame, links another one.
    static bool linksMore(int linked, std::chrono::nanoseconds elapsed, bool deviceBusy, uint64_t queuedUpdates);
    // At most this many chunks of a replaced view box are requested in one update; the rest
    // follow, in the same order, in the next updates. Making a chunk touches fresh memory (about
    // 60 us a chunk, mostly page faults), so a jump that requested a whole default box (35,937
    // chunks) at once would stall its frame.
    static constexpr int maxRequestsPerUpdate = 256;
    // The chunks this many chunks or fewer from the player's chunk on every axis (5 x 5 x 5) are
    // the player's own surroundings, whose first picture is timed and logged after a jump.
    static constexpr int nearbyRadius = 2;
    // While it says so, the window takes no loaded chunk beyond the chunks around the player into
    // its octree, so that the view box goes on streaming in: a test looks at what a world does at
    // that stage. Unset, the hold lasts while the file that farChunkHoldFileVariable names exists,
    // for tests that run the client whole. No setting reaches it.
    static inline TestHold farChunkHold;
    static constexpr const char* farChunkHoldFileVariable = "QUARRYTIDE_TEST_HOOK_HOLD_FAR_CHUNKS_WHILE_EXISTS";
    // After a jump the chunks that left give back their encoders' nodes over the next updates: at
    // most this many chunks, or this many octree nodes, an update.
    static constexpr int maxRetiredPerUpdate = 1024;
    static constexpr size_t maxRetiredNodesPerUpdate = 262144;
    // View distances in chunks: the view box must stay inside the octree's 4096-block repeat.
    static constexpr int minViewDistance = 1;
    static constexpr int maxViewDistance = 126;

    // The light and particle arrays keep their host copies only until attachGraphics.
    ChunkWindow(World& world, std::shared_ptr<Player> player);
    // Does not detach chunks; purge does.
    ~ChunkWindow() override;
    ChunkWindow(const ChunkWindow&) = delete;
    ChunkWindow& operator=(const ChunkWindow&) = delete;

    // The per-frame step: view, loading, encoding, block effects.
    void update();
    // Ends the window's working life: every encoded or queued chunk is detached, the player
    // pointer is emptied and later updates do nothing.
    void purge();
    // Puts the light and particle arrays on the context's device; once is enough.
    void attachGraphics(GraphicsContext& context);
    // Records the particles and block lights into the drawer's stages, uploading what changed
    // into the frame's primary command buffer first (outside the render passes). Free light
    // slots and dead particles are drawn too; the shaders cull them.
    void draw(FrameDrawer& drawer);

    // The steps of update.
    void requestChunk(glm::ivec3 base);
    void requestBox(const BoundingBox<int>& box);
    void shrinkToView(const BoundingBox<int>& box);
    void expandToView(const BoundingBox<int>& box);
    // Drops every chunk of the window at once. The octree is cut below the root and the chunks'
    // light slots are freed here, so nothing of them is drawn from the next frame on; their
    // encoders, now stale, give back their own nodes over the next updates (retireChunks).
    void detachAll();
    // Detaches the stale encoders of up to maxChunks chunks that left with a jump, within
    // maxNodes octree nodes given back, and drops their handles.
    void retireChunks(size_t maxChunks, size_t maxNodes);
    // Chunks that left with a jump and are not retired yet.
    size_t getRetiringChunks() const { return retiringChunks.size(); }
    // Advanced by each detachAll: an encoder linked under an older generation is stale, its
    // octree link and light slots gone with the jump.
    uint64_t getLinkGeneration() const { return linkGeneration; }
    // Requests the next chunks of a replaced view box that are still due, up to
    // maxRequestsPerUpdate, nearest to the player's chunk first: shell by shell of growing
    // distance on the farthest axis, each shell by distance; chunks that left the view box
    // meanwhile are skipped.
    void continueBoxRequests();
    // Whether chunks of a replaced view box are still to be requested.
    bool areBoxRequestsPending() const { return boxRequestsPending; }
    // Starts the grid generation of loaded chunks: the list is walked on from where the last
    // update stopped, for at most loadingScanBudget (a box streaming in has tens of thousands of
    // chunks loading, each read in memory of its own).
    void checkLoadingChunks();
    static constexpr std::chrono::nanoseconds loadingScanBudget = std::chrono::milliseconds(2);
    void checkEncodingChunks();
    // Fixes the linking time of each update instead of following the device (at least one chunk
    // is linked whatever the budget); empty goes back to linksMore.
    void setEncodingBudget(std::optional<std::chrono::nanoseconds> budget);
    // Tells whether the device is still drawing every frame handed to it, so that no frame could
    // begin now; without it the device counts as waiting for the next frame.
    void setDeviceBusy(std::function<bool()> busy) { deviceBusy = std::move(busy); }
    // Whether [c, c + 16] meets [min, max] on every axis for the chunk's base corner c: chunks
    // touching the view box from outside count as in view.
    bool isChunkInView(const Chunk& chunk) const;
    static bool isChunkInBox(glm::ivec3 base, const BoundingBox<int>& box);

    // Seconds from the last jump (the first update of a world counts as one) until the chunks
    // around the player were all linked, and until the whole view box was; empty until then.
    std::optional<double> getNearbyShownSeconds() const { return nearbyShownSeconds; }
    // The chunks around the player (within nearbyRadius of the player's chunk) that are to be
    // shown after the last jump (all in the view box), and how many of them are not shown yet;
    // nothing before the first update.
    std::optional<std::pair<uint32_t, uint32_t>> getFirstChunks() const;
    std::optional<double> getBoxCompleteSeconds() const { return boxCompleteSeconds; }

    // Stores the particle in the first slot whose particle has died, else appends it, with the
    // origin of the chunk whose effects are running.
    void emitParticle(ParticlesStage::Particle particle);
    void emitParticle(EffectParticle particle) override;
    // Runs one frame of effects as those of the chunk at chunkBase (in blocks).
    void updateBlockEffects(glm::ivec3 chunkBase, const std::vector<std::shared_ptr<BlockEffect>>& effects);
    // Adds a chunk in view to the chunks whose block effects run every frame, once.
    void addChunkWithEffects(std::shared_ptr<Chunk> chunk);

    // Block-light slots, used by the chunk encoders. A released slot holds an all-zero light
    // and is reused, last released first.
    uint64_t addBlockLight(const LightingStage::LightSource& light);
    // A slot held by a linked chunk's encoder: detachAll frees it with the chunk.
    uint64_t addChunkLight(const LightingStage::LightSource& light);
    void setBlockLight(uint64_t slot, const LightingStage::LightSource& light);
    void releaseBlockLight(uint64_t slot);
    uint64_t getActiveLights() const { return blockLights.count - freeLightSlots.size(); }

    World& getWorld() const { return world; }
    // The player whose view drives the window; empty after purge.
    const std::shared_ptr<Player>& getPlayer() const { return player; }
    VoxelTree& getVoxelTree() { return voxelTree; }
    const BoundingBox<int>& getViewBox() const { return viewBox; }
    const std::vector<ChunkHandle>& getLoadingChunks() const { return loadingChunks; }
    const std::vector<ChunkHandle>& getEncodingQueue(int k) const { return encodingQueues[k]; }
    const std::vector<ChunkHandle>& getEncodedChunks() const { return encodedChunks; }
    const std::vector<std::shared_ptr<Chunk>>& getChunksWithEffects() const { return chunksWithEffects; }
    GPUMirroredArray<ParticlesStage::Particle>& getParticles() { return particles; }
    GPUMirroredArray<LightingStage::LightSource>& getBlockLights() { return blockLights; }
    const std::vector<uint64_t>& getFreeLightSlots() const { return freeLightSlots; }

    void onBlockChanged(glm::ivec3 pos, int blockId, uint8_t meta) override;
    void onChunkHasEffects(std::shared_ptr<Chunk> chunk) override;
    void onChunkPurged(Chunk& chunk) override;
    uint32_t onBeltViewAdded() override;
    void onBeltViewRemoved(uint32_t node) override;
    void onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) override;
    // An audio source of its own that loops; none while audio is off.
    std::unique_ptr<ISoundSource> createLoopingSource() override;

private:
    // Keeps the player's view distances within minViewDistance to maxViewDistance, logging the
    // values used whenever they change; true when they changed.
    bool checkViewDistances();
    // The player's distance to a chunk's base corner, in blocks.
    double distanceToPlayer(glm::ivec3 base) const;
    // Empties the octree below the root, giving back the nodes between the root and the chunks'
    // own nodes (levels 8 to 14); the chunks' nodes stay with their encoders.
    void cutTreeBelowRoot();
    void releaseNodesAbove(int level, uint32_t ref);

    std::vector<ChunkHandle> loadingChunks;
    // Where checkLoadingChunks goes on.
    size_t loadingScanNext = 0;
    std::array<std::vector<ChunkHandle>, numEncodingQueues> encodingQueues;
    std::vector<ChunkHandle> encodedChunks;
    std::vector<std::shared_ptr<Chunk>> chunksWithEffects;
    BoundingBox<int> viewBox { glm::ivec3(0), glm::ivec3(0) };
    GPUMirroredArray<ParticlesStage::Particle> particles;
    glm::uvec3 effectOrigin { 0u };
    GPUMirroredArray<LightingStage::LightSource> blockLights;
    std::vector<uint64_t> freeLightSlots;
    // Per light slot: whether a chunk's encoder holds it.
    std::vector<bool> chunkLightSlots;
    // Chunks that left with a jump, their stale encoders still to be detached.
    std::vector<ChunkHandle> retiringChunks;
    uint64_t linkGeneration = 1;
    World& world;
    std::shared_ptr<Player> player;

    // The death times of the particles, slot by slot: the search for a dead slot reads these
    // instead of the 112-byte records. Within one clock reading slots only die by being found,
    // so every slot below searchStart held a living particle at searchClockMs.
    std::vector<uint32_t> particleDeaths;
    uint64_t searchStart = 0;
    uint32_t searchClockMs = 0;
    int checkedHorizontal = 0;
    int checkedVertical = 0;

    // Starts requesting a replaced view box, nearest first.
    void beginBoxRequests(const BoundingBox<int>& box);
    // Starts timing the first picture of the box just replaced by a jump.
    void startFirstPictureClock();
    // Lists the chunk bases of the pending box on the shell at pendingRadius, nearest first.
    void listPendingShell();
    // Logs the first picture of the player's surroundings and of the whole box once each holds.
    void checkFirstPicture();
    bool isBoxComplete() const;

    // The replaced view box whose chunks are being requested over several updates, clipped as
    // the view box shrinks. It is walked in shells around the player's chunk (in chunk units):
    // the shell at pendingRadius is listed in pendingShell, pendingShellNext is the next to go.
    BoundingBox<int> pendingBox { glm::ivec3(0), glm::ivec3(0) };
    glm::ivec3 pendingCentre { 0 };
    // The nearby chunks listed at the last jump (see getFirstChunks).
    uint32_t firstChunkCount = 0;
    int pendingRadius = 0;
    int pendingMaxRadius = 0;
    std::vector<glm::ivec3> pendingShell;
    size_t pendingShellNext = 0;
    bool boxRequestsPending = false;

    // The first picture after a jump: the nearby chunks not linked yet, and the times taken.
    std::chrono::steady_clock::time_point jumpTime;
    std::vector<glm::ivec3> nearbyUnshown;
    bool firstPicturePending = false;
    std::optional<double> nearbyShownSeconds;
    std::optional<double> boxCompleteSeconds;

    std::optional<std::chrono::nanoseconds> fixedEncodingBudget;
    std::function<bool()> deviceBusy;

public:
    // The world's sparse voxel octree: the terrain stage binds it, and the world keeps its
    // belt-sprite nodes in it.
    VoxelTree voxelTree;
};

} // namespace quarrytide
