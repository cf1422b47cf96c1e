#pragma once
// The authoritative world that lives in a world file: the single-player world and the server's
// world derive from it. It keeps every change in its write plan and hands the plan to its world
// file at most once every 2001 ms, as one task of the worker pool. It opens the file, ticks
// (signals, entities, machines, belt views, grid nodes, purging, clocks, commit), saves and
// closes, loads chunks and grid-node components on workers, and owns the operations through
// which blocks, machines, signals and entities change.
//
// Opening never fails loudly: every failure leaves its text in getFatalError(), which callers
// check before using the world. Everything runs on the thread that ticks the world, apart from
// the loading and commit tasks, which touch only what they are handed. Those tasks belong to the
// world's task group: the world waits for them before it goes away, so closing a world and
// destroying it at once still writes the final commit.
//
// The world is made of owned parts with their own headers: the machine table, the entity table
// (in World), the commit scheduler, the chat command table, the belt manager.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Result.h"
#include "foundation/Side.h"
#include "storage/DamagedCopies.h"
#include "storage/StoredFileKind.h"
#include "world/LocalWorldRecordTypes.h"
#include "world/SignalScheduler.h"
#include "world/World.h"

namespace quarrytide {

class AtomicDataStore;
class Belt;
class BeltManager;
class BeltView;
class ChatCommand;
class ChatCommandTable;
class ChunkMonitorComponent;
class CommitScheduler;
class DataUpdatePlanner;
class ItemStack;
class Machine;
class MachineTable;
class Player;
class TaskGroup;
class WorldComponent;
class WorldGenerator;

class LocalWorld : public World {
public:
    using ScheduledSignal = LocalWorldRecords::ScheduledSignal;
    using MachineTableEntry = LocalWorldRecords::MachineTableEntry;
    using SignalMap = LocalWorldRecords::SignalMap;
    // Milliseconds of a monotonic counter that may wrap; SDL's tick counter unless a caller
    // passes its own (see CommitScheduler).
    using TickClock = std::function<uint32_t()>;

    static constexpr uint32_t commitIntervalMs = 2001;
    static constexpr int maxSignalDelay = 604800;
    // Appended to a file's name for the copy of a damaged file that a world keeps before it writes
    // the file anew; a second copy gets ".2" after it, and so on.
    static constexpr const char* damagedSuffix = damagedCopySuffix;
    // The most damaged copies of one file a world keeps.
    static constexpr int maxDamagedCopies = quarrytide::maxDamagedCopies;

    explicit LocalWorld(const std::string& path, TickClock tickClock = {});
    // Waits for the world's own tasks (loads, commits, the final commit) first.
    ~LocalWorld() override;

    // The world's thread only.
    void onChunkRequested(std::shared_ptr<Chunk> chunk, float priority) override;
    void close() override;
    // Once closed: true when the final save has gone through (or was given up), and at once for a
    // world that did not open; in both, once the views of players who left hold no chunk.
    bool isShutdownReady() override;
    // Tries a failed final save again every few seconds (CommitScheduler), and commits chunks
    // changed since the final save once it went through, then housekeeps.
    void updateWhileClosing() override;
    std::string getSaveError() const override;
    // Once closed: the final save has gone through (or was given up, or the file met damage, or
    // the world did not open) and no chunk changed since waits for another.
    bool isSaved() override;
    // Whether a commit met damage in the world file's tables: the world then stops with "The
    // world file is damaged: <reason>" as its fatal error, saves nothing more, and its chunks and
    // close no longer wait for saves. Any thread.
    bool isFileDamaged() const;
    void abandonSave() override;
    // "Total world time:" and the game ticks as a duration.
    void getWorldStats(std::vector<WorldStatRow>& stats) override;
    void update() override;
    bool isLocal() override { return true; }
    void onPlayerMessage(Player& player, const void* data, size_t size) override;
    // The base's view box, then the player's digging step, which only a local world runs.
    void onPlayerUpdateBegins(Player& player) override;
    void writeDebugStats(std::ostream& stream) override;
    void writeBlockDebugInfo(std::ostream& stream, glm::ivec3 pos) override;
    bool canPurgeChunk(Chunk& chunk) override;
    void onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node) override;

    // A belt view was created or replaced, or removed. Nothing here; a server tells its clients.
    // They run under the exclusive belt view lock and must not take it again.
    virtual void onBeltViewUpdated(BeltView& view);
    virtual void onBeltViewRemoved(uint64_t id);

    uint64_t getGameTicks() const { return gameTicks; }
    bool areCheatsEnabled() const { return cheatsEnabled; }

    // Queues the chunk's grid file for the next commit, once.
    void markNeedsSaving(Chunk& chunk);
    // Queues the node's component update for this tick (or the next, once its level has passed).
    void markNodeForUpdate(const std::shared_ptr<WorldGridNode>& node);
    // Queues the node's component update for the next tick's node updates, even from its own
    // update: work that a tick spreads over the ticks after it.
    void markNodeForNextTick(const std::shared_ptr<WorldGridNode>& node);
    bool hasNodesForNextTick() const { return !nodesForNextTick.empty(); }
    // Queues a component of the node whose file the next commit encodes from its state at that
    // moment: a component that changes at many ticks is encoded once per commit. The caller
    // queues each component once until it is saved.
    void markComponentForSaving(const std::shared_ptr<WorldGridNode>& node, WorldComponent& component);

    // Starts a commit task when none is in flight and the interval has passed since the last one
    // ended.
    void commitPlan();
    // Puts everything the world keeps in memory into the plan.
    void saveDynamicState();
    // Writes "dynamic.dat" alone.
    void saveMiscDynamicData();
    void saveMachineTable();
    void saveMachines();
    void saveChunks();
    void saveComponents();
    void updateEntities();
    void updateMachines();
    void updateNodes();
    void updateClocks();

    uint64_t allocEntityId() { return entities.allocateId(); }
    uint64_t allocBeltId() { return nextBeltId.fetch_add(1); }

    // Blocks. A change on a chunk that is not ready is dropped.
    void setBlockAt(glm::ivec3 pos, int blockId, uint8_t meta, bool notify);
    void setBlockAt(glm::ivec3 pos, const std::string& name, uint8_t meta, bool notify);
    void setBlockMeta(glm::ivec3 pos, uint8_t meta, bool notify);
    // Replaces the block by air and drops what it yields; does not ask canBreak.
    void breakBlock(glm::ivec3 pos, bool notify);
    // Whether the machines that watch the position's chunk allow breaking the block there.
    bool canBreak(glm::ivec3 pos);
    void notifyNeighborsOf(glm::ivec3 pos);
    void notifyAboutNeighbor(glm::ivec3 pos, Side side);

    // Signals. ticks must be 1 to 604800.
    void sendSignal(glm::ivec3 pos, uint32_t signal, int ticks);
    void cancelSignals(glm::ivec3 pos);
    void dispatchSignals();
    const SignalMap& getSignals() const { return signalScheduler.getSignals(); }

    // Machines, looked up by position; at most one per position.
    std::shared_ptr<Machine> getMachine(glm::ivec3 pos) const;
    // Removes the machine at pos; whatever items it still holds (Machine::takeContents) drop at
    // the cell's centre, so that nothing a machine held goes with it, whatever removed its block.
    void deleteMachineState(glm::ivec3 pos);
    const std::vector<std::shared_ptr<Machine>>& getMachines() const;
    const std::vector<MachineTableEntry>& getMachineTable() const;

    // Entities.
    template <typename T, typename... Args> std::shared_ptr<T> spawn(Args&&... arguments)
    {
        const uint64_t id = allocEntityId();
        auto entity = std::make_shared<T>(*this, id, std::forward<Args>(arguments)...);
        entities.add(entity);
        sendCreateEntityMessageToClients(entity);
        return entity;
    }
    void despawnEntity(uint64_t id);
    // Drops one item of the player's held stack in front of the player.
    void dropItem(Player& player);

    // Belts: the belt manager and the belt motors report their belts here.
    void onBeltUpdated(const Belt& belt, bool moving);
    void onBeltRemoved(uint64_t id);
    BeltManager& getBeltManager() { return *beltManager; }

    // Chat commands.
    // A second command of one name is a program error.
    template <typename T, typename... Args> void registerChatCommand(const std::string& name, Args&&... arguments)
    {
        addChatCommand(name, std::make_shared<T>(std::forward<Args>(arguments)...));
    }
    void addChatCommand(const std::string& name, std::shared_ptr<ChatCommand> command);
    void registerGenericCommands();
    // Runs a typed command line (without its leading '/') for the player.
    void processCommand(Player& player, const std::string& line);
    const std::unordered_map<std::string, std::shared_ptr<ChatCommand>>& getChatCommands() const;

    DataUpdatePlanner& getPlanner() { return *planner; }
    AtomicDataStore& getStore() { return *store; }
    WorldGenerator* getGenerator() const { return generator.get(); }
    bool isCommitInFlight() const;

    // Whether the players' messages come from clients in other processes (a server's world)
    // rather than from this process. Such messages are not trusted: a right-click ray is cast
    // from the player's own eye along the normalised direction, so no client acts on blocks out
    // of its player's reach, and the messages that only the authoritative side sends are ignored.
    virtual bool hasRemotePlayers() const { return true; }

    // Tells the players in the world of a fault in the world itself, as a chat line. Nothing here:
    // the single-player world and the server's world have players to tell.
    virtual void tellPlayers(const std::string& text);
    // Whether tellPlayers reaches anybody now. No one here.
    virtual bool hasPlayersToTell() const { return false; }
    // Logs a fault met in the world's own files (a damaged file kept aside, say) as a warning, and
    // tells the players of it at the next tick that has players to tell, so that a fault found
    // while the world opens reaches the first players in it. World thread.
    void reportFault(const std::string& text);
    // The saves began to fail: the text says why and what it means for play, to be shown until
    // onSavesResumed. Nothing here, as for tellPlayers. World thread.
    virtual void onSavesFailing(const std::string& text);
    // A save went through after failed ones; the text says so.
    virtual void onSavesResumed(const std::string& text);

    // What became of a damaged file's bytes.
    struct KeptFile {
        // The bytes were kept (or the file was gone already): the file may be written anew.
        bool replaceable = false;
        // "its damaged file was kept as '<name>'", "its damaged file was gone already", "there
        // was no free name to keep its damaged file under" or "its damaged file could not be kept:
        // <reason>".
        std::string text;
    };
    // A file of the world that could not be read whole goes aside before the world writes it anew
    // from what could be read: keepDamagedFile plans its bytes, as the read that gave them found
    // them (stored), under the first free damaged name of the file; keepUnreadableFile plans the
    // stream of a file of the kind that does not inflate as it lies in the world file (unless that
    // stream is longer than any sound file of the kind takes). World thread.
    KeptFile keepDamagedFile(const std::string& fileName, const Result<bool>& stored, std::vector<uint8_t> bytes);
    KeptFile keepUnreadableFile(const std::string& fileName, const StoredFileKind& kind);

protected:
    // What reading a player's saved state came to.
    struct PlayerFileRead {
        // The player took a stored state, whole or in part; false leaves it a new player.
        bool restored = false;
        // Empty for a sound or an absent file; otherwise what became of a damaged one, to follow
        // "The state of <whom> ": "is damaged; what could be read was kept, and its damaged file
        // was kept as '<name>'", "could not be read (<reason>); the player starts afresh, and
        // its damaged file ...", or "is empty; the player starts afresh".
        std::string damage;
    };

    // The first of "<name>.damaged", "<name>.damaged.2", ... that neither the world file nor the
    // plan holds (a name the store cannot answer for counts as held); empty when the first
    // maxDamagedCopies are all held. World thread.
    std::string firstFreeDamagedName(const std::string& name);
    // Restores the player from its file as the plan or the world file holds it. A damaged file is
    // kept aside under a damaged name before the player's next save replaces it: a record that
    // decodes in part leaves the player what could be read; one that cannot be inflated is kept
    // as stored and the player starts afresh. World thread.
    PlayerFileRead readPlayerFile(Player& player, const std::string& fileName);

private:
    // A chunk whose stored grid could not be read whole, found by its loading task once the chunk
    // was filled: the damaged bytes, to keep before the chunk's own grid replaces them.
    struct DamagedChunk {
        std::shared_ptr<Chunk> chunk;
        std::string fileName;
        std::string reason;
        // The stream could not be inflated: the chunk was generated anew, and the bytes are the
        // stream as stored. Otherwise the grid inflated but did not decode: the chunk holds what
        // could be read, and the bytes are the inflated file.
        bool generated = false;
        Result<bool> stored = false;
        std::vector<uint8_t> bytes;
    };
    // Keeps the bytes of each chunk a loading task found damaged under a name of their own, plans
    // the chunk's grid as it now stands in the same commit, so that the next opening reads a sound
    // grid and nothing is kept or told twice, and tells the log and the players. A copy that cannot
    // be kept leaves the damaged file in place. World thread, before each tick's commit.
    void keepDamagedChunks();
    // Fills the chunk from its grid file, or else from the generator; a damaged file is queued
    // for keepDamagedChunks. A loading task.
    void loadChunk(const std::shared_ptr<Chunk>& chunk);

    void open(const std::string& path);
    // One item entity per non-empty stack at the centre of the cell.
    void dropStacksAt(glm::ivec3 pos, std::vector<ItemStack>& stacks);
    // Takes damage that a commit met as the world's fatal error.
    void noticeDamage();
    // Tells the players once when the saves begin to fail and once when one goes through again.
    void followSaves();
    void loadDynamicState();
    void loadMachines();
    // Reads the machine's file into it: one that is missing is logged, one that does not inflate
    // or decode whole is kept aside and reported (reportFault).
    void loadMachineFile(Machine& machine, std::vector<uint8_t>& file);
    // Tells the players what reportFault kept for them, once there are players to tell.
    void tellReportedFaults();
    // One of the world's own files through the plan: its bytes, or none when it is absent. One
    // that does not inflate reads as none, logged and kept aside (keepUnreadableFile).
    std::vector<uint8_t> readOwnFile(const std::string& name, const StoredFileKind& kind);
    // The chunk monitor of the machine listed at monitorPos as watching the chunk; null, and the
    // stale entry dropped, when no machine there watches it.
    ChunkMonitorComponent* findWatcher(Chunk& chunk, glm::ivec3 monitorPos);
    // A chunk shown in the chunk window that has just gained block effects joins the window's
    // list of chunks whose effects run every frame.
    void showNewBlockEffects(Chunk& chunk, bool hadEffects);
    // Runs change on the ready chunk that holds the position and answers true, or requests the
    // chunk and answers false while it is not ready.
    template <typename Change> bool withReadyChunk(glm::ivec3 pos, const Change& change);
    void setBlockIn(Chunk& chunk, glm::ivec3 pos, int blockId, uint8_t meta, bool notify);
    void setBlockMetaIn(Chunk& chunk, glm::ivec3 pos, uint8_t meta, bool notify);
    void interact(Player& player, const void* data);

    bool cheatsEnabled = false;
    bool machinesReady = false;
    std::unique_ptr<WorldGenerator> generator;
    std::unique_ptr<MachineTable> machineTable;
    // The machine pass's own list of the machines it walks, kept from tick to tick, and the
    // machines removed while it walks, kept alive until it has walked past them.
    std::vector<Machine*> machineWalk;
    std::vector<std::shared_ptr<Machine>> removedDuringWalk;
    bool walkingMachines = false;
    std::atomic<uint64_t> nextBeltId { 0 };
    uint64_t gameTicks = 0;
    SignalScheduler signalScheduler;
    std::vector<std::shared_ptr<Chunk>> chunksToSave;
    // The node keeps its components alive until they are saved.
    std::vector<std::pair<std::shared_ptr<WorldGridNode>, WorldComponent*>> componentsToSave;
    std::array<std::vector<std::shared_ptr<WorldGridNode>>, 8> nodesToUpdate;
    std::vector<std::shared_ptr<WorldGridNode>> nodesForNextTick;
    std::unique_ptr<ChatCommandTable> chatCommands;
    std::unique_ptr<AtomicDataStore> store;
    std::unique_ptr<DataUpdatePlanner> planner;
    std::unique_ptr<BeltManager> beltManager;
    std::unique_ptr<TaskGroup> tasks;
    std::unique_ptr<CommitScheduler> commits;

    // The opening reached its end; a world that failed to open never writes to its file.
    bool opened = false;
    // The players were told that the saves fail, and not yet that one went through.
    bool savesFailingTold = false;
    // Faults reported while no player could be told.
    std::vector<std::string> faultsToTell;
    // Filled by loading tasks, emptied by the world thread.
    std::mutex damagedChunksMutex;
    std::vector<DamagedChunk> damagedChunks;
};

} // namespace quarrytide
