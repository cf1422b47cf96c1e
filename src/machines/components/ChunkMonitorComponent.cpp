#include "machines/components/ChunkMonitorComponent.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/PositionHash.h"
#include "machines/Machine.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

ChunkMonitorComponent::ChunkMonitorComponent(Machine& machine)
    : MachineComponent(machine)
{
}

void ChunkMonitorComponent::serializeState(std::vector<uint8_t>& out)
{
    std::vector<glm::ivec3> origins;
    origins.reserve(monitoredChunks.size());
    for (const ChunkHandle& handle : monitoredChunks)
        origins.push_back(handle->getBase());
    serializeInto(out, origins);
}

void ChunkMonitorComponent::deserializeState(const uint8_t* data, size_t size)
{
    std::vector<glm::ivec3> origins;
    deserialize(data, size, origins);
    listsVerified = false;
    std::unordered_set<glm::ivec3, PositionHash> known;
    for (const ChunkHandle& handle : monitoredChunks)
        known.insert(handle->getBase());
    for (const glm::ivec3 origin : origins) {
        // A damaged file may name a chunk twice; the chunk lists the machine once.
        const glm::ivec3 base = origin & ~15;
        if (!known.insert(base).second)
            continue;
        // Every watched chunk is loaded and held; a damaged list must not load the world.
        if (monitoredChunks.size() >= maxMonitoredChunks) {
            Log::warn(formatString("The machine at $+ lists more than $+ watched chunks; the rest are dropped",
                machine.pos, maxMonitoredChunks));
            return;
        }
        monitoredChunks.push_back(machine.getWorld().requestChunk(base, nullptr, 0.0f));
    }
}

bool ChunkMonitorComponent::isReady()
{
    const bool ready = std::all_of(
        monitoredChunks.begin(), monitoredChunks.end(), [](const ChunkHandle& handle) { return handle->isReady(); });
    if (ready && !listsVerified)
        verifyMonitorLists();
    return ready;
}

// The watched chunks' lists come from their own files, which may have been damaged or lost apart
// from the machine's file. Once they are loaded, each is made to list this machine again, so that
// a list and the machine can disagree only through a fault of the program.
void ChunkMonitorComponent::verifyMonitorLists()
{
    listsVerified = true;
    for (const ChunkHandle& handle : monitoredChunks) {
        Chunk& chunk = *handle;
        auto& positions = chunk.monitorPositions;
        if (std::find(positions.begin(), positions.end(), machine.pos) != positions.end())
            continue;
        Log::warn(formatString("The chunk at $+ had lost its watcher at $+ from its saved list; it is listed again",
            chunk.getBase(), machine.pos));
        positions.push_back(machine.pos);
        machine.getWorld().markNeedsSaving(chunk);
    }
}

void ChunkMonitorComponent::onRemoving()
{
    for (const ChunkHandle& handle : monitoredChunks) {
        Chunk& chunk = *handle;
        // A chunk named in the machine's file that has not loaded yet has no list to take the
        // machine out of. Should its saved list still name the machine, the world drops that
        // entry as stale when it next meets it.
        if (!chunk.isReady())
            continue;
        auto& positions = chunk.monitorPositions;
        const auto it = std::find(positions.begin(), positions.end(), machine.pos);
        if (it == positions.end()) {
            // Before the lists were verified a disagreement comes from the files, not from us.
            if (listsVerified)
                crash("ChunkMonitorComponent::onRemoving: a chunk is marked as monitored, but the chunk does not "
                      "contain this machine in its monitor list");
            Log::warn(formatString("The chunk at $+ does not list its watcher $+", chunk.getBase(), machine.pos));
            continue;
        }
        positions.erase(it);
        machine.getWorld().markNeedsSaving(chunk);
    }
}

bool ChunkMonitorComponent::isMonitoring(Chunk& chunk) const
{
    return std::any_of(monitoredChunks.begin(), monitoredChunks.end(),
        [&](const ChunkHandle& handle) { return handle->getBase() == chunk.getBase(); });
}

void ChunkMonitorComponent::monitor(const ChunkHandle& handle)
{
    Chunk& chunk = *handle;
    if (isMonitoring(chunk))
        return;
    if (!chunk.isReady())
        crash("ChunkMonitorComponent::monitor called on non-ready chunk");
    chunk.monitorPositions.push_back(machine.pos);
    monitoredChunks.push_back(handle);
    machine.getWorld().markNeedsSaving(chunk);
}

void ChunkMonitorComponent::addCanBreakRule(CanBreakRule rule) { canBreakRules.push_back(std::move(rule)); }

bool ChunkMonitorComponent::canBreak(glm::ivec3 pos) const
{
    return std::all_of(canBreakRules.begin(), canBreakRules.end(), [&](const CanBreakRule& rule) { return rule(pos); });
}

void ChunkMonitorComponent::addBlockChangedCallback(BlockChangedCallback callback)
{
    blockChangedCallbacks.push_back(std::move(callback));
}

void ChunkMonitorComponent::onBlockChanged(
    glm::ivec3 pos, Block& oldBlock, uint8_t oldMeta, Block& newBlock, uint8_t newMeta)
{
    for (const BlockChangedCallback& callback : blockChangedCallbacks)
        callback(pos, oldBlock, oldMeta, newBlock, newMeta);
}

} // namespace quarrytide
