#include "world/LocalWorld.h"

#include <SDL2/SDL_timer.h>

#include <iomanip>

#include "world/Chunk.h"
#include "world/WorldGridNode.h"
#include "blocks/Block.h"
#include "blocks/IMachineBlock.h"
#include "entities/Entity.h"
#include "entities/Player.h"
#include "foundation/Async.h"
#include "machines/Machine.h"
#include "machines/belts/BeltView.h"
#include "net/ChatCommand.h"
#include "net/ChatCommands.h"
#include "storage/WorldIndex.h"
#include "ui/Color.h"
#include "worldgen/WorldType.h"

namespace quarrytide {

namespace {
constexpr const char* dynamicFileName = "dynamic.dat";
constexpr const char* machineTableFileName = "machtab.dat";
constexpr const char* indexFileName = "windex.dat";
constexpr int32_t ticksPerDay = 86400;

LocalWorld::TickClock orSdlTicks(LocalWorld::TickClock clock)
{
    if (clock)
        return clock;
    return [] { return static_cast<uint32_t>(SDL_GetTicks()); };
}

// Reads a named file through the plan: the planned bytes, else the stored ones, else nothing.
// A store that cannot be read is logged and reads as nothing.
std::vector<uint8_t> readThroughPlan(DataUpdatePlanner& planner, AtomicDataStore& store, const std::string& name)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!planner.read(name, store, bytes, error)) {
        if (!error.empty())
            Log::warn(formatString("Failed to read '$+' from the world file: $+", name, error));
        bytes.clear();
    }
    return bytes;
}
} // namespace

LocalWorld::LocalWorld(const std::string& path, TickClock clock)
    : tickClock(orSdlTicks(std::move(clock)))
    , store(path, true)
    , beltManager(*this)
{
    lastCommitTicks = tickClock();
    registerGenericCommands();
    open(path);
}

LocalWorld::~LocalWorld() = default;

void LocalWorld::open(const std::string& path)
{
    fatalError = store.getError();
    if (!fatalError.empty())
        return;

    std::string readError;
    std::vector<uint8_t> indexBytes;
    if (!planner.read(indexFileName, store, indexBytes, readError) && !readError.empty()) {
        fatalError = readError;
        return;
    }
    WorldIndex index;
    std::string indexError;
    if (!index.deserialize(indexBytes.data(), indexBytes.size(), indexError)) {
        fatalError = indexError.empty() ? "This is not a Quarrytide world." : indexError;
        return;
    }

    cheatsEnabled = index.areCheatsEnabled();
    Log::info(formatString(
        "Loading world '$+' from '$+' (cheats $+)", index.getID(), path, cheatsEnabled ? "ENABLED" : "DISABLED"));

    loadDynamicState();
    beltManager.load();
    index.syncBlockTable();

    const std::shared_ptr<WorldTypeSettings> typeSettings = index.loadWorldTypeSettings(fatalError);
    if (!typeSettings) {
        if (fatalError.empty())
            fatalError = "The world type settings cannot be read.";
        return;
    }
    index.serialize(planner.newFile(indexFileName));
    onBlockTableLoaded(index.getBlockTable());
    generator = typeSettings->makeWorldGenerator(*this);

    const std::vector<uint8_t> tableBytes = readThroughPlan(planner, store, machineTableFileName);
    LocalWorldRecords::decodeMachineTable(tableBytes.data(), tableBytes.size(), machineTable);
    loadMachines();
    opened = true;
}

void LocalWorld::loadDynamicState()
{
    const std::vector<uint8_t> bytes = readThroughPlan(planner, store, dynamicFileName);
    if (bytes.empty())
        return;
    SignalMap signals;
    if (!LocalWorldRecords::decodeDynamicState(bytes.data(), bytes.size(), gameTicks, timeOfDay, signals))
        Log::warn("The scheduled signals of this world are damaged; what could be read was kept.");
    signalScheduler.assign(std::move(signals));
    // A damaged file may hold any time; the day has 86400 ticks.
    timeOfDay = ((timeOfDay % ticksPerDay) + ticksPerDay) % ticksPerDay;
}

void LocalWorld::loadMachines()
{
    for (const MachineTableEntry& entry : machineTable) {
        const std::vector<uint8_t> file = readThroughPlan(planner, store, Machine::makeFilePath(entry.pos));
        auto* const machineBlock = dynamic_cast<IMachineBlock*>(getBlockById(entry.blockId));
        if (!machineBlock) {
            Log::warn(formatString(
                "Skipping the machine at $+: block id $+ is not a machine block", entry.pos, entry.blockId));
            continue;
        }
        std::shared_ptr<Machine> machine = machineBlock->initMachine(*this, entry.pos);
        machine->blockId = entry.blockId;
        machine->deserializeMachineFile(file.data(), file.size());
        machines.push_back(std::move(machine));
    }
}

void LocalWorld::update()
{
    if (!fatalError.empty() || !opened)
        return;
    if (!machinesReady) {
        machinesReady = true;
        for (const auto& machine : machines) {
            if (!machine->isReady()) {
                machinesReady = false;
                return;
            }
        }
    }
    dispatchSignals();
    updateEntities();
    updateMachines();
    advanceBeltViews();
    updateNodes();
    housekeep();
    updateClocks();
    commitPlan();
}

void LocalWorld::updateEntities()
{
    std::vector<std::shared_ptr<Entity>> walk;
    walk.reserve(entities.size());
    for (const auto& [id, entity] : entities)
        walk.push_back(entity);
    for (const auto& entity : walk)
        entity->update();
}

void LocalWorld::updateMachines()
{
    const std::vector<std::shared_ptr<Machine>> walk = machines;
    for (const auto& machine : walk)
        machine->updateAll();
}

void LocalWorld::updateNodes()
{
    for (auto& level : nodesToUpdate) {
        // Indexing keeps the walk sound even if an update queues a node of this same level.
        for (size_t i = 0; i < level.size(); ++i) {
            const std::shared_ptr<WorldGridNode> node = level[i];
            node->updateComponents(*this, planner);
        }
        for (const auto& node : level)
            node->queuedForUpdate = false;
        level.clear();
    }
}

void LocalWorld::updateClocks()
{
    timeOfDay = static_cast<int32_t>((static_cast<int64_t>(timeOfDay) + 1) % ticksPerDay);
    ++gameTicks;
}

void LocalWorld::markNeedsSaving(Chunk& chunk)
{
    if (chunk.needsSaving)
        return;
    chunk.needsSaving = true;
    chunksToSave.push_back(chunk.shared_from_this());
}

void LocalWorld::markNodeForUpdate(const std::shared_ptr<WorldGridNode>& node)
{
    if (node->queuedForUpdate)
        return;
    node->queuedForUpdate = true;
    nodesToUpdate.at(static_cast<size_t>(node->getLevel())).push_back(node);
}

void LocalWorld::commitPlan()
{
    if (commitInFlight.load())
        return;
    if (static_cast<uint32_t>(tickClock() - lastCommitTicks.load()) < commitIntervalMs)
        return;
    saveDynamicState();
    commitInFlight.exchange(true);
    const uint64_t generation = planner.getCurrentGeneration();
    auto files = std::make_shared<AtomicDataStore::FileMap>(planner.unpack());
    dispatchTask(
        [this, files, generation] {
            runCommit(std::move(*files), generation);
            lastCommitTicks = tickClock();
            commitInFlight.exchange(false);
        },
        1.0f, PriorityClass::Fifo);
}

void LocalWorld::runCommit(AtomicDataStore::FileMap files, uint64_t generation)
{
    {
        const std::lock_guard lock(failedCommitMutex);
        for (auto& [name, bytes] : failedCommitFiles)
            files.try_emplace(name, std::move(bytes));
        failedCommitFiles.clear();
    }
    const std::string error = store.update(files, generation);
    if (error.empty())
        return;
    // The writes of a refused commit are kept for the next one, and the chunks they carry stay
    // loaded until a commit stores them: their generation passes only then.
    Log::error(formatString("Saving the world failed: $+", error));
    const std::lock_guard lock(failedCommitMutex);
    failedCommitFiles = std::move(files);
}

void LocalWorld::saveDynamicState()
{
    saveMachineTable();
    saveMachines();
    saveChunks();
    saveMiscDynamicData();
    beltManager.save();
}

void LocalWorld::saveMiscDynamicData()
{
    LocalWorldRecords::encodeDynamicState(
        planner.newFile(dynamicFileName), gameTicks, timeOfDay, signalScheduler.getSignals());
}

void LocalWorld::saveMachineTable()
{
    if (!machineTableDirty)
        return;
    machineTableDirty = false;
    machineTable.clear();
    machineTable.reserve(machines.size());
    for (const auto& machine : machines)
        machineTable.push_back({ machine->blockId, machine->pos });
    LocalWorldRecords::encodeMachineTable(planner.newFile(machineTableFileName), machineTable);
}

void LocalWorld::saveMachines()
{
    for (const auto& machine : machines)
        machine->serializeMachineFile(planner.newFile(machine->getFilePath()));
}

void LocalWorld::saveChunks()
{
    for (const auto& chunk : chunksToSave)
        chunk->save(planner);
    chunksToSave.clear();
}

void LocalWorld::close()
{
    // A world that did not open holds nothing of its file: saving it would write blank records
    // over the real ones.
    if (opened)
        saveDynamicState();
    machines.clear();
    entities.clear();
    if (!opened)
        return;
    const uint64_t generation = planner.getCurrentGeneration();
    auto files = std::make_shared<AtomicDataStore::FileMap>(planner.unpack());
    afterAsyncBarrier(AsyncBarrier::AllTasks, [this, files, generation] { runCommit(std::move(*files), generation); });
}

void LocalWorld::onChunkRequested(std::shared_ptr<Chunk> chunk, float priority)
{
    dispatchTask(
        [this, chunk] {
            if (!isClosing()) {
                std::vector<uint8_t> bytes;
                std::string error;
                const bool found = store.read(chunk->getGridFilePath(), bytes, error);
                if (!error.empty())
                    Log::warn(formatString("Failed to read the chunk at $+: $+", chunk->getBase(), error));
                if (found && !bytes.empty())
                    chunk->deserializeGrid(bytes);
                else if (generator)
                    generator->generateChunk(*chunk);
            }
            chunk->markLoadingComplete(*this);
        },
        priority, PriorityClass::Low);
}

void LocalWorld::onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node)
{
    dispatchTask(
        [this, node] {
            if (!isClosing())
                node->loadComponents(store);
            node->markLoaded();
        },
        0.0f, PriorityClass::Low);
}

bool LocalWorld::canPurgeChunk(Chunk& chunk)
{
    if (chunk.needsSaving)
        return false;
    if (chunk.savedGeneration)
        return store.hasGenerationPassed(*chunk.savedGeneration);
    return true;
}

void LocalWorld::writeDebugStats(std::ostream& stream)
{
    stream << "Completed world saves: " << store.getLastFinishedGeneration() << '\n';
    stream << "Last world write time: " << store.getLastWriteTimeUS() << "us\n";
}

void LocalWorld::writeBlockDebugInfo(std::ostream& stream, glm::ivec3 pos)
{
    stream << "Pending signals:\n";
    const std::ios_base::fmtflags flags = stream.flags();
    for (const auto& [tick, list] : signalScheduler.getSignals()) {
        for (const ScheduledSignal& entry : list) {
            if (entry.pos != pos)
                continue;
            stream << "0x" << std::hex << std::right << std::setw(8) << entry.signal << std::dec << "   "
                   << (tick - gameTicks) << '\n';
        }
    }
    stream.flags(flags);
}

void LocalWorld::onBeltViewUpdated(BeltView&) { }

void LocalWorld::onBeltViewRemoved(uint64_t) { }

void LocalWorld::onBeltUpdated(const Belt& belt, bool moving)
{
    const std::unique_lock lock(beltViewLock);
    const auto [it, inserted] = beltViews.try_emplace(belt.id);
    BeltView& view = it->second;
    if (inserted)
        assignBeltViewSprite(belt.id);
    else if (!view.needsUpdate(belt, moving))
        return;
    view.belt = belt;
    view.running = moving;
    onBeltViewUpdated(view);
}

void LocalWorld::onBeltRemoved(uint64_t id)
{
    const std::unique_lock lock(beltViewLock);
    beltViews.erase(id);
    eraseBeltViewSprite(id);
    onBeltViewRemoved(id);
}

void LocalWorld::registerGenericCommands()
{
    registerChatCommand<TimeCommand>("time", *this);
    registerChatCommand<HelpCommand>("help", *this);
}

void LocalWorld::processCommand(Player& player, const std::string& line)
{
    Log::info(formatString("[$+] /$+", player.getName(), line));
    const std::vector<std::string> tokens = Parse::tokenize(line);
    if (tokens.empty())
        return;
    player.writeChat("/" + line, glm::vec3(Color::cmdEcho));
    const auto it = chatCommands.find(tokens.front());
    if (it != chatCommands.end()) {
        it->second->execute(player, tokens);
        return;
    }
    player.writeChat(formatString("Unknown command '$+'", tokens.front()), glm::vec3(Color::error));
    Log::error(formatString("[$+] Unknown command `$+'", player.getName(), tokens.front()));
}

}  // namespace quarrytide
