#include "world/LocalWorld.h"

#include "foundation/Utilities.h"

#include <iomanip>

#include "blocks/Block.h"
#include "blocks/IMachineBlock.h"
#include "entities/Entity.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/TaskGroup.h"
#include "machines/Machine.h"
#include "machines/belts/BeltManager.h"
#include "machines/belts/BeltView.h"
#include "storage/AtomicDataStore.h"
#include "storage/DataUpdatePlanner.h"
#include "world/BeltViewTable.h"
#include "world/Chunk.h"
#include "world/CommitScheduler.h"
#include "world/LocalWorldRecords.h"
#include "world/MachineTable.h"
#include "world/WorldComponent.h"
#include "world/WorldGridNode.h"
#include "world/WorldIndex.h"
#include "world/commands/ChatCommand.h"
#include "world/commands/ChatCommandTable.h"
#include "world/commands/ChatCommands.h"
#include "worldgen/WorldGenerator.h"
#include "worldgen/WorldType.h"

namespace quarrytide {

namespace {
constexpr const char* dynamicFileName = LocalWorldRecords::dynamicFileName;
constexpr const char* machineTableFileName = LocalWorldRecords::machineTableFileName;
constexpr const char* indexFileName = WorldIndex::fileName;
constexpr int32_t ticksPerDay = 86400;

} // namespace

LocalWorld::LocalWorld(const std::string& path, TickClock clock)
    : machineTable(std::make_unique<MachineTable>())
    , chatCommands(std::make_unique<ChatCommandTable>())
    , store(std::make_unique<AtomicDataStore>())
    , planner(std::make_unique<DataUpdatePlanner>())
    , beltManager(std::make_unique<BeltManager>(*this))
    , tasks(std::make_unique<TaskGroup>())
    , commits(std::make_unique<CommitScheduler>(*store, *tasks, std::move(clock)))
{
    registerGenericCommands();
    open(path);
}

LocalWorld::~LocalWorld()
{
    // Every queued task refers to this world; none may run once it is gone.
    tasks->wait();
}

static_assert(LocalWorld::commitIntervalMs == CommitScheduler::commitIntervalMs);

std::shared_ptr<Machine> LocalWorld::getMachine(glm::ivec3 pos) const { return machineTable->find(pos); }

const std::vector<std::shared_ptr<Machine>>& LocalWorld::getMachines() const { return machineTable->getMachines(); }

const std::vector<LocalWorld::MachineTableEntry>& LocalWorld::getMachineTable() const
{
    return machineTable->getEntries();
}

bool LocalWorld::isCommitInFlight() const { return commits->isCommitInFlight(); }

void LocalWorld::open(const std::string& path)
{
    if (const Result<void> opened = store->open(path, true); !opened) {
        fatalError = opened.error();
        return;
    }

    std::vector<uint8_t> indexBytes;
    if (const Result<bool> found = planner->read(indexFileName, *store, indexBytes, WorldIndex::fileKind); !found) {
        fatalError = found.error();
        return;
    }
    WorldIndex index;
    std::string indexError;
    if (!index.deserialize(indexBytes.data(), indexBytes.size(), indexError)) {
        fatalError = indexError.empty() ? "This is not a Quarrytide world." : indexError;
        return;
    }

    cheatsEnabled = index.areCheatsEnabled();
    Log::info(formatString("Loading world '$+' from '$+' (cheats $+)", index.getID(), escapeOutsideText(path),
        cheatsEnabled ? "ENABLED" : "DISABLED"));

    loadDynamicState();
    beltManager->load();
    index.syncBlockTable();

    const std::shared_ptr<WorldTypeSettings> typeSettings = index.loadWorldTypeSettings(fatalError);
    if (!typeSettings) {
        if (fatalError.empty())
            fatalError = "The world type settings cannot be read.";
        return;
    }
    index.serialize(planner->newFile(indexFileName));
    onBlockTableLoaded(index.getBlockTable());
    generator = typeSettings->makeWorldGenerator(*this);

    const std::vector<uint8_t> tableBytes = readOwnFile(machineTableFileName, LocalWorldRecords::machineTableKind);
    std::vector<MachineTableEntry> entries;
    const bool tableDamaged
        = !tableBytes.empty() && !LocalWorldRecords::decodeMachineTable(tableBytes.data(), tableBytes.size(), entries);
    if (tableDamaged) {
        reportFault(formatString("The machine table '$+' is damaged; no machine was loaded from it, and $+.",
            machineTableFileName, keepDamagedFile(machineTableFileName, true, tableBytes).text));
    }
    machineTable->setEntries(std::move(entries));
    loadMachines();
    // Written anew in the commit that keeps the copy: the next opening reads a sound table.
    if (tableDamaged)
        machineTable->markDirty();
    opened = true;
}

void LocalWorld::loadDynamicState()
{
    const std::vector<uint8_t> bytes = readOwnFile(dynamicFileName, LocalWorldRecords::dynamicStateKind);
    if (bytes.empty())
        return;
    SignalMap signals;
    if (!LocalWorldRecords::decodeDynamicState(bytes.data(), bytes.size(), gameTicks, timeOfDay, signals)) {
        reportFault(
            formatString("The scheduled signals of this world are damaged; what could be read was kept, and $+.",
                keepDamagedFile(dynamicFileName, true, bytes).text));
    }
    signalScheduler.assign(std::move(signals));
    // A damaged file may hold any time; the day has 86400 ticks.
    timeOfDay = ((timeOfDay % ticksPerDay) + ticksPerDay) % ticksPerDay;
}

void LocalWorld::loadMachines()
{
    // The machines are created from a copy of the entries: adding them marks the table dirty.
    const std::vector<MachineTableEntry> entries = machineTable->getEntries();
    bool dropped = false;
    for (const MachineTableEntry& entry : entries) {
        if (machineTable->find(entry.pos)) {
            // A damaged table may name a position twice; a second machine there would keep
            // updating and saving after its block is gone.
            Log::warn(formatString("Skipping a second machine at $+ in the machine table", entry.pos));
            dropped = true;
            continue;
        }
        auto* const machineBlock = dynamic_cast<IMachineBlock*>(getBlockById(entry.blockId));
        if (!machineBlock) {
            Log::warn(formatString(
                "Skipping the machine at $+: block id $+ is not a machine block", entry.pos, entry.blockId));
            continue;
        }
        std::shared_ptr<Machine> machine = machineBlock->initMachine(*this, entry.pos);
        machine->blockId = entry.blockId;
        std::vector<uint8_t> file;
        loadMachineFile(*machine, file);
        machineTable->add(std::move(machine), std::move(file));
    }
    // The table is written anew only when the file named a machine that was not made.
    if (dropped)
        machineTable->markDirty();
    else
        machineTable->refreshEntries();
}

// The next commit writes the machine's file anew from what could be read, beside the copy. Each
// fault of the file is one line.
void LocalWorld::loadMachineFile(Machine& machine, std::vector<uint8_t>& file)
{
    const std::string filePath = Machine::makeFilePath(machine.pos);
    const Result<bool> found = planner->read(filePath, *store, file, Machine::fileKind);
    if (!found) {
        file.clear();
        reportFault(formatString("The machine file '$+' of the machine at $+ could not be read ($+); the machine "
                                 "starts anew, and $+.",
            filePath, machine.pos, found.error(), keepUnreadableFile(filePath, Machine::fileKind).text));
        return;
    }
    if (machine.deserializeMachineFile(file.data(), file.size()))
        return;
    if (file.empty()) {
        Log::warn(
            formatString("The machine file '$+' of the machine at $+ is missing or empty; the machine starts anew",
                filePath, machine.pos));
        return;
    }
    reportFault(
        formatString("The machine file '$+' of the machine at $+ is damaged; what could be read was kept, and $+.",
            filePath, machine.pos, keepDamagedFile(filePath, true, file).text));
}

std::vector<uint8_t> LocalWorld::readOwnFile(const std::string& name, const StoredFileKind& kind)
{
    std::vector<uint8_t> bytes;
    const Result<bool> found = planner->read(name, *store, bytes, kind);
    if (found && *found)
        return bytes;
    if (!found) {
        reportFault(formatString(
            "The file '$+' could not be read ($+); $+.", name, found.error(), keepUnreadableFile(name, kind).text));
    }
    return {};
}

void LocalWorld::noticeDamage()
{
    if (!fatalError.empty())
        return;
    if (const std::string damage = commits->getDamage(); !damage.empty())
        fatalError = formatString("The world file is damaged: $+", damage);
}

bool LocalWorld::isFileDamaged() const { return !commits->getDamage().empty(); }

void LocalWorld::update()
{
    noticeDamage();
    if (!fatalError.empty() || !opened)
        return;
    keepDamagedChunks();
    tellReportedFaults();
    followSaves();
    if (!machinesReady) {
        machinesReady = true;
        for (const auto& machine : machineTable->getMachines()) {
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
    for (const auto& entity : entities.snapshot())
        entity->update();
}

void LocalWorld::updateMachines()
{
    // A copy: a machine's update may add or remove machines. One added during the walk waits for
    // the next tick; one removed earlier in this walk (broken by a breaker, a rig or an explosion)
    // is detached and must not act again, or it would feed belts and break blocks that are gone.
    // The copy holds plain pointers, as a removed machine stays alive in removedDuringWalk until
    // the walk ends: taking a reference to every machine would cost two atomic operations each.
    if (walkingMachines)
        crash("Sanity check failed: the machine pass was entered from a machine's update");
    const std::vector<std::shared_ptr<Machine>>& machines = machineTable->getMachines();
    machineWalk.resize(machines.size());
    for (size_t i = 0; i < machines.size(); ++i)
        machineWalk[i] = machines[i].get();
    walkingMachines = true;
    // Each machine's memory is asked for in three steps, a few machines apart, ahead of its turn.
    constexpr size_t ahead = 4;
    const size_t count = machineWalk.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 3 * ahead < count)
            machineWalk[i + 3 * ahead]->prefetchOwnLines();
        if (i + 2 * ahead < count)
            machineWalk[i + 2 * ahead]->prefetchComponentList();
        if (i + ahead < count)
            machineWalk[i + ahead]->prefetchComponents();
        Machine* const machine = machineWalk[i];
        if (!machine->isDetached())
            machine->updateAll();
    }
    walkingMachines = false;
    removedDuringWalk.clear();
}

void LocalWorld::updateNodes()
{
    for (const auto& node : std::exchange(nodesForNextTick, {}))
        markNodeForUpdate(node);
    for (auto& level : nodesToUpdate) {
        // Indexing keeps the walk sound even if an update queues a node of this same level.
        for (size_t i = 0; i < level.size(); ++i) {
            const std::shared_ptr<WorldGridNode> node = level[i];
            node->updateComponents(*this, *planner);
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

void LocalWorld::markNodeForNextTick(const std::shared_ptr<WorldGridNode>& node) { nodesForNextTick.push_back(node); }

void LocalWorld::markComponentForSaving(const std::shared_ptr<WorldGridNode>& node, WorldComponent& component)
{
    componentsToSave.emplace_back(node, &component);
}

void LocalWorld::commitPlan()
{
    if (!commits->isDue())
        return;
    saveDynamicState();
    const uint64_t generation = planner->getCurrentGeneration();
    commits->start(planner->unpack(), generation);
}

void LocalWorld::saveDynamicState()
{
    saveMachineTable();
    saveMachines();
    saveChunks();
    saveComponents();
    saveMiscDynamicData();
    beltManager->save();
}

void LocalWorld::saveMiscDynamicData()
{
    LocalWorldRecords::encodeDynamicState(
        planner->newFile(dynamicFileName), gameTicks, timeOfDay, signalScheduler.getSignals());
}

void LocalWorld::saveMachineTable()
{
    if (!machineTable->isDirty())
        return;
    machineTable->refreshEntries();
    LocalWorldRecords::encodeMachineTable(planner->newFile(machineTableFileName), machineTable->getEntries());
}

// Only the machine files whose bytes changed since they were last planned: the world file
// already holds the others as they stand.
void LocalWorld::saveMachines() { machineTable->planChangedFiles(*planner); }

void LocalWorld::saveChunks()
{
    for (const auto& chunk : chunksToSave)
        chunk->save(*planner);
    chunksToSave.clear();
}

void LocalWorld::saveComponents()
{
    for (const auto& [node, component] : componentsToSave)
        component->serializeState(planner->newFile(component->filePath));
    componentsToSave.clear();
}

void LocalWorld::close()
{
    // Chunk loads and grid-node tasks queued before now skip their work: nothing they would load
    // or generate can be saved any more, and a stop must not wait for the box a player left
    // behind to be generated before it is purged.
    setClosing();
    // Views still held (a server's players wait for their removal) count no more chunks: one
    // loaded after the final save could never be purged. They still let go of theirs, and the
    // views of players who left let go of their whole boxes, at once: nobody plays on.
    setRetainBudgetPerTick({ 0, SIZE_MAX });
    // A world that did not open holds nothing of its file: saving it would write blank records
    // over the real ones.
    if (opened) {
        keepDamagedChunks();
        saveDynamicState();
    }
    machineTable->clear();
    entities.clear();
    // A file that met damage takes no commit: the final one would only meet it again.
    if (!opened || isFileDamaged())
        return;
    const uint64_t generation = planner->getCurrentGeneration();
    commits->startFinal(planner->unpack(), generation);
}

bool LocalWorld::isShutdownReady()
{
    // The final commit may have met damage since the last tick: the caller sees it as the fatal
    // error whenever this answers true.
    noticeDamage();
    return World::isShutdownReady() && (!opened || isFileDamaged() || commits->isFinalDone());
}

void LocalWorld::updateWhileClosing()
{
    noticeDamage();
    // A chunk changed after the final commit took the plan would never be stored, and so never
    // purged: the close would not end. Once that commit has gone through, another takes it.
    if (opened && !chunksToSave.empty() && commits->isFinalDone() && !commits->isFinalAbandoned() && !isFileDamaged()) {
        saveChunks();
        const uint64_t generation = planner->getCurrentGeneration();
        commits->startFinal(planner->unpack(), generation);
    }
    commits->retryFinal();
    housekeep();
}

std::string LocalWorld::getSaveError() const { return commits->getFinalError(); }

bool LocalWorld::isSaved()
{
    noticeDamage();
    return !opened || isFileDamaged() || (commits->isFinalDone() && chunksToSave.empty());
}

void LocalWorld::abandonSave() { commits->abandonFinal(); }

void LocalWorld::onChunkRequested(std::shared_ptr<Chunk> chunk, float priority)
{
    tasks->dispatch(
        [this, chunk] {
            if (!isClosing())
                loadChunk(chunk);
            chunk->markLoadingComplete(*this);
        },
        priority, PriorityClass::Low);
}

void LocalWorld::loadChunk(const std::shared_ptr<Chunk>& chunk)
{
    std::vector<uint8_t> bytes;
    const std::string& fileName = chunk->getGridFilePath();
    const Result<bool> found = store->read(fileName, bytes, Chunk::gridFileKind);
    DamagedChunk damaged;
    if (found && *found && !bytes.empty()) {
        if (chunk->deserializeGrid(bytes, &damaged.reason) != 0)
            return;
        // What decoded stays; the file as it was goes aside before the chunk's grid replaces it.
        damaged.stored = true;
        damaged.bytes = std::move(bytes);
    } else {
        if (generator)
            generator->generateChunk(*chunk);
        if (found)
            return;
        // The stream as it lies in the file goes aside before the new grid replaces it.
        damaged.generated = true;
        damaged.reason = found.error();
        damaged.stored = store->readAsStored(fileName, damaged.bytes, Chunk::gridFileKind);
    }
    // Queued once the chunk is filled: keepDamagedChunks plans the chunk's grid as it stands.
    damaged.chunk = chunk;
    damaged.fileName = fileName;
    const std::lock_guard lock(damagedChunksMutex);
    damagedChunks.push_back(std::move(damaged));
}

void LocalWorld::keepDamagedChunks()
{
    std::vector<DamagedChunk> taken;
    {
        const std::lock_guard lock(damagedChunksMutex);
        taken.swap(damagedChunks);
    }
    for (DamagedChunk& damaged : taken) {
        const KeptFile kept = keepDamagedFile(damaged.fileName, damaged.stored, std::move(damaged.bytes));
        // In the same commit as the copy: the next opening reads a sound grid.
        if (kept.replaceable)
            markNeedsSaving(*damaged.chunk);
        const glm::ivec3 base = damaged.chunk->getBase();
        const std::string text = damaged.generated
            ? formatString("The chunk at $+ could not be read ($+); it was generated anew, and $+.", base,
                damaged.reason, kept.text)
            : formatString("The chunk at $+ is damaged ($+); what could be read was kept, and $+.", base,
                damaged.reason, kept.text);
        reportFault(text);
    }
}

std::string LocalWorld::firstFreeDamagedName(const std::string& name)
{
    // An earlier copy is never overwritten: the first free name of the series is used.
    for (int number = 1; number <= maxDamagedCopies; ++number) {
        const std::string candidate = damagedCopyName(name, number);
        if (const Result<bool> found = planner->contains(candidate, *store); found && !*found)
            return candidate;
    }
    return {};
}

LocalWorld::KeptFile LocalWorld::keepDamagedFile(
    const std::string& fileName, const Result<bool>& stored, std::vector<uint8_t> bytes)
{
    if (!stored)
        return { false, formatString("its damaged file could not be kept: $+", stored.error()) };
    if (!*stored)
        return { true, "its damaged file was gone already" };
    const std::string name = firstFreeDamagedName(fileName);
    if (name.empty())
        return { false, "there was no free name to keep its damaged file under" };
    planner->newFile(name) = std::move(bytes);
    return { true, formatString("its damaged file was kept as '$+'", name) };
}

LocalWorld::KeptFile LocalWorld::keepUnreadableFile(const std::string& fileName, const StoredFileKind& kind)
{
    std::vector<uint8_t> stored;
    const Result<bool> read = store->readAsStored(fileName, stored, kind);
    return keepDamagedFile(fileName, read, std::move(stored));
}

LocalWorld::PlayerFileRead LocalWorld::readPlayerFile(Player& player, const std::string& fileName)
{
    std::vector<uint8_t> state;
    const Result<bool> found = planner->read(fileName, *store, state, Player::stateFileKind);
    if (!found) {
        return { false,
            formatString("could not be read ($+); the player starts afresh, and $+", found.error(),
                keepUnreadableFile(fileName, Player::stateFileKind).text) };
    }
    if (!*found)
        return {};
    if (state.empty())
        return { false, "is empty; the player starts afresh" };
    if (player.deserializeState(state.data(), state.size()) != 0)
        return { true, {} };
    const KeptFile kept = keepDamagedFile(fileName, true, std::move(state));
    return { true, formatString("is damaged; what could be read was kept, and $+", kept.text) };
}

void LocalWorld::tellPlayers(const std::string&) { }

void LocalWorld::reportFault(const std::string& text)
{
    Log::warn(text);
    faultsToTell.push_back(text);
}

void LocalWorld::tellReportedFaults()
{
    if (faultsToTell.empty() || !hasPlayersToTell())
        return;
    for (const std::string& text : faultsToTell)
        tellPlayers(text);
    faultsToTell.clear();
}

void LocalWorld::onSavesFailing(const std::string&) { }

void LocalWorld::onSavesResumed(const std::string&) { }

void LocalWorld::followSaves()
{
    const CommitScheduler::SaveState saves = commits->getSaveState();
    if (!saves.failure.empty() && !savesFailingTold) {
        savesFailingTold = true;
        onSavesFailing(formatString("Saving the world failed: $+. What happened since the last save is not stored "
                                    "until a save goes through.",
            saves.failure));
    } else if (saves.failure.empty() && savesFailingTold) {
        savesFailingTold = false;
        const int tries = saves.failedTriesBeforeLastSave;
        onSavesResumed(formatString(
            "The world was saved again after $+ failed $+; nothing was lost.", tries, tries == 1 ? "try" : "tries"));
    }
}

void LocalWorld::onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node)
{
    tasks->dispatch(
        [this, node] {
            if (!isClosing())
                node->loadComponents(*store);
            node->markLoaded();
        },
        0.0f, PriorityClass::Low);
}

bool LocalWorld::canPurgeChunk(Chunk& chunk)
{
    // Nothing more can be saved: a chunk kept for its save would be kept for good.
    if (isFileDamaged())
        return true;
    if (chunk.needsSaving)
        return false;
    if (chunk.savedGeneration)
        return store->hasGenerationPassed(*chunk.savedGeneration);
    return true;
}

void LocalWorld::writeDebugStats(std::ostream& stream)
{
    stream << "Completed world saves: " << store->getLastFinishedGeneration() << '\n';
    stream << "Last world write time: " << store->getLastWriteTimeUS() << "us\n";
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
    const std::unique_lock lock(beltViews->lock);
    const auto [it, inserted] = beltViews->views.try_emplace(belt.id);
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
    const std::unique_lock lock(beltViews->lock);
    beltViews->views.erase(id);
    eraseBeltViewSprite(id);
    onBeltViewRemoved(id);
}

void LocalWorld::registerGenericCommands()
{
    registerChatCommand<TpCommand>("tp");
    registerChatCommand<TimeCommand>("time", *this);
    registerChatCommand<SetCommand>("set");
    registerChatCommand<GiveMeCommand>("giveme");
    registerChatCommand<NoclipCommand>("noclip");
    registerChatCommand<CompDumpCommand>("compdump", *this);
    registerChatCommand<HelpCommand>("help", *this);
}

void LocalWorld::addChatCommand(const std::string& name, std::shared_ptr<ChatCommand> command)
{
    chatCommands->add(name, std::move(command));
}

void LocalWorld::processCommand(Player& player, const std::string& line) { chatCommands->process(player, line); }

const std::unordered_map<std::string, std::shared_ptr<ChatCommand>>& LocalWorld::getChatCommands() const
{
    return chatCommands->getCommands();
}

void LocalWorld::getWorldStats(std::vector<WorldStatRow>& stats)
{
    stats.push_back({ "Total world time:", [this] { return formatTicks(gameTicks); } });
}

} // namespace quarrytide
