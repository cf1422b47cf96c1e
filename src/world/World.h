#pragma once
// The abstract base of every world: the authoritative local worlds (single-player and server)
// and the client's remote world. It holds what they share: the grid of chunks and the requests
// that go through it, the block table, the time of day with the sky colours derived from it,
// the random chain, the entities by id, the view slots whose retain boxes keep chunks loaded,
// the purge queue and its housekeeping, the fatal error and the shutdown checks.
//
// Everything runs on the thread that owns the world, except the atomic members that loading
// tasks and statistics read (numLoadedChunks, closing).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "foundation/RGBABytes.h"
#include "foundation/Side.h"
#include "foundation/TestHold.h"
#include "world/ChunkHandle.h"
#include "world/EntityTable.h"
#include "world/IWorldObserver.h"
#include "world/RetainedBox.h"
#include "world/WorldGridNode.h"
#include "worldgen/GeneratorNode.h"

namespace quarrytide {

class Block;
struct BeltViewTable;
class Chunk;
class Entity;
class IWorldPainter;
class PhysicsEntity;
class Player;
class Sound;
class Widget;
class WorldDisplay;

// The result of a ray cast through blocks.
// One row of the statistics page.
struct WorldStatRow {
    std::string name;
    std::function<std::string()> value;
};

struct RayHit {
    // The block that the ray hit, or the last one it reached.
    glm::ivec3 blockPos { 0 };
    // Where the ray entered blockPos.
    glm::dvec3 hitPoint { 0.0 };
    // The face of blockPos through which the ray entered; the block may refine it.
    Side side = Side::West;
    // The colour at the hit, as the hit block reports it.
    RGBABytes color;
    bool hit = false;
};

class World {
public:
    // One view slot per view id: the retain box of a live view.
    struct ViewSlot {
        bool inUse = false;
        BoundingBox<int> box {};
        // box is set (only while inUse); its chunks are counted, or being counted by retained.
        bool hasBox = false;
        // The chunks the slot holds counted. A freed slot goes on releasing those of the box its
        // view had, under the tick's budget, until none is left or a new view takes the slot.
        RetainedBox retained;
    };

    // What the retain boxes of all views may count up and release in one tick, together. It is
    // bounded by the world thread's time (ThreadTimeLimit: its CPU time or the time that passes,
    // whichever ends first), a quarter of a 16 ms tick: creating a chunk costs from a few to over
    // a hundred microseconds as the host's load and memory go, so a count alone either overran the
    // tick on a busy host or held a box back on an idle one; the counts are caps that only a very
    // fast host meets. A freed view's box is released under the same budget (a player leaving at
    // the default view distance lets go of 35,937 chunks); closing the world releases every box at
    // once.
    static constexpr RetainedBox::Budget defaultRetainBudget { 4096, 2048, 4'000'000 };

    World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A block or meta byte changed. Base: tells the observer.
    virtual void onBlockGridUpdated(glm::ivec3 pos, int blockId, uint8_t meta);
    // Starts loading a chunk that the grid has just created.
    virtual void onChunkRequested(std::shared_ptr<Chunk> chunk, float priority) = 0;
    // Saves nothing; getLifetime expires first, then members go in reverse order, the observer
    // first.
    virtual ~World();
    // The world is being left.
    virtual void close() = 0;
    // One tick.
    virtual void update() = 0;
    // Base: true once no freed view slot still releases the box of its view.
    virtual bool isShutdownReady();
    // A message from an entity of this process to the entity with that id elsewhere.
    virtual void sendMessageToEntity(uint64_t id, const void* data, size_t size) = 0;
    virtual bool isLocal() = 0;
    // Base: the player's view takes the player's view box as its retain box.
    virtual void onPlayerUpdateBegins(Player& player);
    virtual void onPlayerUpdateOver(Player& player) = 0;
    virtual void sendCreateEntityMessageToClients(std::shared_ptr<Entity> entity) = 0;
    virtual void sendDeleteEntityMessageToClients(uint64_t id) = 0;
    // Draws a player's avatar as the world shows it. Base: nothing.
    virtual void drawPlayerModel(IWorldPainter& painter, Player& player);
    // Draws the selector of a player. Base: nothing.
    virtual void drawBlockSelector(IWorldPainter& painter, Player& player);
    // A message that a player entity passes to its world.
    virtual void onPlayerMessage(Player& player, const void* data, size_t size) = 0;
    // Base: nothing.
    virtual void writeDebugStats(std::ostream& stream);
    // Base: nothing.
    virtual void writeBlockDebugInfo(std::ostream& stream, glm::ivec3 pos);
    // Whether housekeeping may release a queued chunk.
    virtual bool canPurgeChunk(Chunk& chunk) = 0;
    // The grid has created a node, whose components must be loaded.
    virtual void onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node) = 0;
    virtual void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity) = 0;
    // A sound at a point with its own pitch and gain, as landings share theirs among the blocks
    // under an entity. Base: playSound at the point's cell, since a server's sound frames carry
    // neither.
    virtual void playSoundAt(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain);
    // Appends the rows of the statistics page, each a label and a function that gives the value's
    // text at the moment it is shown. Base: nothing.
    virtual void getWorldStats(std::vector<WorldStatRow>& stats);
    // A chat line was added for the player (Player::writeChat). Base: nothing, the line stays in
    // the player's own list; a server also sends it to that player's client.
    virtual void onChatWritten(Player& player, const std::string& text, glm::vec3 color);
    // A message from the player's peer broke the protocol (a panel's call that cannot run). Base:
    // a warning in the log, since no peer connection is known here; a server sends the text back
    // to the player's client as a protocol error.
    virtual void onPlayerProtocolError(Player& player, const std::string& text);
    // The world-owning side asked the player's client to close its open panel, and no screen
    // of this process shows the panel (a client without a window). Base: nothing, as on a server
    // or in single player, where the world display closes it; a remote world closes it itself.
    virtual void onPanelCloseRequested(Player& player);

    // Blocks and chunks.
    // The block at a world position, or null while its chunk is not ready (which requests it).
    Block* getBlockAt(glm::ivec3 pos);
    // The block at a world position while its chunk is ready, else null; unlike getBlockAt it
    // never requests the chunk. Physics probes use it, so that where a body (or a client's report
    // of one) reaches does not decide which chunks the world loads or generates.
    Block* findBlockAt(glm::ivec3 pos);
    std::optional<uint8_t> getBlockMeta(glm::ivec3 pos);
    // The block of a world block id; the registry's air block for an id outside the table.
    Block* getBlockById(int id) const;
    // The id of a block name; the table's length when the table does not hold it.
    int getBlockId(const std::string& name) const;
    const std::vector<std::string>& getBlockTable() const { return blockTable; }
    void onBlockTableLoaded(const std::vector<std::string>& names);
    // A grid walk from block to block; distances in multiples of direction's length. The block
    // that holds the origin is never tested. A non-finite origin or direction hits nothing, and no
    // ray walks further than maxRayLength blocks.
    RayHit castRay(glm::dvec3 origin, glm::dvec3 direction, double maxDistance);
    static constexpr double maxRayLength = 1024.0;
    // The ready chunk whose cube holds the position, or null when it is missing or loading (then
    // the caller requests it). Without counting a reference: valid until housekeeping next drops
    // chunks. Answers from the chunks found last where it can, so runs of block reads and writes
    // in one area skip the walk down the grid. World thread only.
    Chunk* findReadyChunk(glm::ivec3 pos);
    // Looks up the chunk at a chunk origin without counting or creating it.
    std::shared_ptr<Chunk> getChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint);
    ChunkHandle requestChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint, float priority);
    bool isChunkLoaded(glm::ivec3 pos);
    void markChunkDirty(glm::ivec3 chunkOrigin);
    // Created on first use; the same node for the world's whole life.
    const std::shared_ptr<WorldGridNode>& getRootNode();
    // Called by the grid for each chunk it creates.
    void beginChunkLoad(std::shared_ptr<Chunk> chunk, float priority);
    uint32_t getNumLoadedChunks() const { return numLoadedChunks.load(); }

    // Purging.
    void enqueueForPurge(const std::shared_ptr<Chunk>& chunk);
    uint64_t getPurgeQueueSize() const { return purgeQueue.size(); }
    // One purge round, with a budget that grows with the backlog (a closing world's: the whole
    // queue), cut short once the round has taken the purge's time of a tick (ThreadTimeLimit).
    void housekeep();
    // The time one purge round may take (its CPU time or the time that passes, whichever ends
    // first, so that a closing world's round keeps its frame's budget on any host); the chunks it
    // leaves wait for the next rounds. A teleport at the default view distance releases 35,937
    // chunks: purging the backlog's hundreds of chunks a round took a whole tick on a busy host.
    // At least one chunk is purged per round.
    static constexpr int64_t defaultPurgeNanosecondsPerTick = 4'000'000;
    void setPurgeTimePerTick(int64_t nanoseconds) { purgeNanosecondsPerTick = nanoseconds; }
    bool isChunkReadyToDestroy(Chunk& chunk, uint32_t round);
    void dumpPurgeQueue();

    // Time of day, in ticks from 0 to 86399, and the light derived from it.
    int getTimeOfDay() const { return timeOfDay; }
    void setTimeOfDay(int ticks) { timeOfDay = ticks; }
    float getSolarAngle() const;
    float getSunIntensity() const;
    glm::vec3 getSkyColor() const;
    glm::vec3 getAmbientColor() const;
    float getPlayerLightIntensity(Player& player) const;

    // The random chain: each draw takes the value for key 0 and steps to the child for key 1.
    uint64_t generateRandom();
    bool probably(int percent);

    // Entities.
    // Hands a message to the entity's onMessage; a message for an unknown id is dropped.
    void deliverEntityMessage(uint64_t id, const void* data, size_t size);
    // The function must not add or remove entities.
    void forEachEntity(const std::function<void(const std::shared_ptr<Entity>&)>& function);
    // The player entities, in the order forEachEntity visits them; valid until an entity is added
    // or removed.
    const std::vector<std::shared_ptr<Entity>>& getPlayerEntities() const { return entities.players(); }

    // Views.
    uint64_t allocView();
    // Frees the slot. Its box's chunks are released over the next ticks within the retain budget
    // (at once in a closing world); a view that takes the slot meanwhile keeps those of its own box.
    void deallocView(uint64_t id);
    // Aims the view at the box: chunks in both the old and the new box keep their count; those of
    // the new box alone are counted, nearest to its centre first, and those of the old box alone
    // released, as far as this tick's retain budget goes (the rest follows at the next ticks'
    // housekeeping). A closing world keeps no box.
    void setRetainBox(uint64_t id, const BoundingBox<int>& box);
    const std::vector<ViewSlot>& getViews() const { return views; }
    // Goes on counting and releasing the chunks of every view's box with what is left of the
    // tick's budget, then starts the next tick's budget. True when every view holds exactly the
    // chunks of its box. housekeep runs it first.
    bool advanceRetainBoxes();
    // Also for what is left of this tick.
    void setRetainBudgetPerTick(RetainedBox::Budget budget) { retainBudgetPerTick = retainBudget = budget; }

    // Belt views. advanceBeltViews and the sprite changes take the view lock exclusively; the
    // readers take it shared.
    // Advances every running view; once per tick.
    void advanceBeltViews();
    // Gives an entity standing on a running belt at pos that belt's velocity.
    void onWalkingOverBelt(glm::ivec3 pos, PhysicsEntity& entity);
    // The sprite node of the first view that covers pos, whether running or not; 0 for none.
    uint32_t getBeltSprite(glm::ivec3 pos);
    // The view table of a login reply: a u32 count, then every view's record.
    void serializeBeltViews(std::vector<uint8_t>& out);
    // Reads a view table into the views (each record replaces the view under its id, which gets
    // its sprite); the bytes used, or 0 when a record fails (those before it stay).
    size_t readBeltViewTable(const uint8_t* data, size_t length);
    // The observer has just been stored: every view gets its sprite.
    void onWindowInitDone();
    // Each frame: every view in sight points its sprite node at its animation frame, and draws
    // its items.
    void updateBeltAnimations(IWorldPainter& painter);
    void drawBelts(IWorldPainter& painter);

    // Shutdown and errors.
    std::string getFatalError() const { return fatalError; }
    // Whether the fatal error is an end the other side announced (a kick, a server's shutdown),
    // which the world logged as it came: the session is over, but nothing failed.
    bool isFatalErrorAnnounced() const { return fatalErrorAnnounced; }
    void doShutdownSanityChecks();
    // One step of a closed world's wait to be shut down: a purge round and, in a local world, the
    // next try of a final save that failed. Base: housekeep.
    virtual void updateWhileClosing();
    // Why the closed world's final save failed, while its files wait for another try; empty
    // otherwise. Base: empty.
    virtual std::string getSaveError() const;
    // Gives up a final save that failed: the world file keeps its last committed version, and the
    // world may be destroyed with the chunks that could not be saved. Base: nothing.
    virtual void abandonSave();
    // Whether everything the closed world keeps is on disk: its final save has gone through (or
    // was given up) and nothing changed since. A program that ends may end from then on, without
    // purging the world chunk by chunk. Base: true.
    virtual bool isSaved();
    // While it says so, housekeeping purges no chunk: a test holds a closing world's purge to look
    // at the frames drawn and the quits made meanwhile. No setting reaches it.
    static inline TestHold purgeHold;

    // Expires when the world's destruction begins. What may outlive the world (a player that a
    // panel, a connection or the chunk window still holds) checks it before it touches the world.
    std::weak_ptr<const void> getLifetime() const { return lifetime; }

    // The world is being closed; loading tasks skip their work.
    bool isClosing() const { return closing.load(); }
    // Also lets go of the box of every view: a player may outlive the close (the screen that shows
    // the world, a panel or whoever opened the world still holds it), and its view would otherwise
    // keep the chunks around it loaded past the purge. From here on a view keeps no box. World
    // thread.
    void setClosing();

protected:
    // A chunk findReadyChunk found, by its origin. Chunks leave the grid only in housekeeping,
    // which empties the cache when it drops one.
    struct CachedChunk {
        glm::ivec3 origin { 0 };
        Chunk* chunk = nullptr;
    };
    // Eight places chosen by the lowest bit of the chunk's coordinate on each axis, so that the
    // neighbours of a chunk never push it out.
    static constexpr size_t chunkCacheSize = 8;

    std::vector<Block*> blocks;
    GeneratorNode random;
    WorldGrid grid;
    std::atomic<uint32_t> numLoadedChunks { 0 };
    std::vector<ViewSlot> views;
    RetainedBox::Budget retainBudgetPerTick = defaultRetainBudget;
    // What the retain boxes may still do in this tick.
    RetainedBox::Budget retainBudget = defaultRetainBudget;
    int64_t purgeNanosecondsPerTick = defaultPurgeNanosecondsPerTick;
    // The view that advanceRetainBoxes serves first, so that every view gets its turn.
    size_t nextViewToAdvance = 0;
    std::deque<std::shared_ptr<Chunk>> purgeQueue;
    std::array<CachedChunk, chunkCacheSize> chunkCache {};
    uint32_t currentPurgeRound = 0;
    std::string fatalError;
    bool fatalErrorAnnounced = false;
    EntityTable entities;
    // The belt views (world/BeltViewTable.h).
    std::unique_ptr<BeltViewTable> beltViews;
    int32_t timeOfDay = 3600;
    std::vector<std::string> blockTable;
    std::atomic<bool> closing { false };
    std::shared_ptr<const void> lifetime = std::make_shared<char>(0);

    // Releases every chunk the view counts, at once.
    void releaseAllOf(RetainedBox& retained);
    // A sprite node for a view that has none, while the world has an observer. The caller holds
    // the view lock.
    void assignBeltViewSprite(uint64_t id);
    // Gives the view's node back, while the world has an observer. The caller holds the lock.
    void eraseBeltViewSprite(uint64_t id);

public:
    // Hands the world the client's observer (its chunk window); the world keeps it until it is
    // destroyed or another one is set. Null: nobody is told.
    void setObserver(std::unique_ptr<IWorldObserver> newObserver) { observer = std::move(newObserver); }
    IWorldObserver* getObserver() const { return observer.get(); }

protected:
    // The client's chunk window, created by the world display; empty elsewhere. Declared last
    // so that it goes first: its handles release their chunks into a purge queue still alive.
    std::unique_ptr<IWorldObserver> observer;
};

} // namespace quarrytide
