// The local world's changes: blocks and their neighbours, scheduled signals, the machine list,
// entities and the player messages the world handles itself.

#include "world/LocalWorld.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "blocks/Block.h"
#include "blocks/IMachineBlock.h"
#include "entities/ItemEntity.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "items/Item.h"
#include "items/ItemStack.h"
#include "machines/Machine.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "storage/DataUpdatePlanner.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/MachineTable.h"

namespace quarrytide {

namespace {
// Masking rounds toward negative infinity, so negative positions work too: x = -1 gives origin -16
// and local 15, which add up to -1 again.
glm::ivec3 chunkOrigin(glm::ivec3 pos) { return pos & ~15; }
glm::ivec3 chunkLocal(glm::ivec3 pos) { return pos & 15; }

glm::ivec3 unitVector(Side side)
{
    glm::ivec3 unit { 0 };
    unit[side.axis()] = side.isPositive() ? 1 : -1;
    return unit;
}

constexpr double interactRange = 8.0;
} // namespace

// Returns whether the change ran. Nothing is queued for a chunk that is not ready: the change is
// dropped and only the request remains, so a caller that needs it must act on false, as
// dispatchSignals does by passing it on.
template <typename Change> bool LocalWorld::withReadyChunk(glm::ivec3 pos, const Change& change)
{
    // A chunk in the grid needs no counted handle for the change: chunks leave the grid only in
    // housekeeping, never while a block changes. Only a missing or loading chunk is requested.
    if (Chunk* const chunk = findReadyChunk(pos)) {
        change(*chunk);
        return true;
    }
    const ChunkHandle handle = requestChunk(chunkOrigin(pos), nullptr, 0.0f);
    if (!handle->isReady())
        return false;
    change(*handle);
    return true;
}

void LocalWorld::setBlockAt(glm::ivec3 pos, int blockId, uint8_t meta, bool notify)
{
    withReadyChunk(pos, [&](Chunk& chunk) { setBlockIn(chunk, pos, blockId, meta, notify); });
}

// Writes the new block into the grid before any callback, so onRemoved, initMachine and the
// watchers already find the new id at pos. The old block and meta are read first because later
// steps still need them.
void LocalWorld::setBlockIn(Chunk& chunk, glm::ivec3 pos, int blockId, uint8_t meta, bool notify)
{
    const glm::ivec3 local = chunkLocal(pos);
    const bool hadEffects = chunk.hasBlockEffects();
    Block* const oldBlock = getBlockById(chunk.getBlockId(local));
    const uint8_t oldMeta = chunk.getMeta(local);

    chunk.setBlockId(local, blockId);
    chunk.setMeta(local, meta);
    chunk.onBlockUpdated(local);
    markNeedsSaving(chunk);

    // Runs while the old block's machine is still in the table; its removal comes below.
    oldBlock->onRemoved(*this, chunk, pos, oldMeta);
    showNewBlockEffects(chunk, hadEffects);

    if (dynamic_cast<IMachineBlock*>(oldBlock)) {
        // A machine block without its machine comes from a world file whose machine table was
        // damaged or refused; there is nothing to remove then.
        if (getMachine(pos))
            deleteMachineState(pos);
        else
            Log::warn(formatString("No machine at $+ for the removed block '$+'", pos, oldBlock->getId()));
    }
    Block* const newBlock = getBlockById(blockId);
    if (auto* const machineBlock = dynamic_cast<IMachineBlock*>(newBlock)) {
        std::shared_ptr<Machine> machine = machineBlock->initMachine(*this, pos);
        // Set before the machine enters the table, whose saved entries copy this id.
        machine->blockId = blockId;
        // A leftover machine must go first: the table refuses a second one at the same position,
        // and the new one would be lost.
        if (getMachine(pos)) {
            Log::warn(formatString("Replacing a machine at $+ that had no machine block", pos));
            deleteMachineState(pos);
        }
        machineTable->add(std::move(machine));
    }

    onBlockGridUpdated(pos, blockId, meta);
    // Signals still due here were meant for the old block. Cancelling them after onPlaced would
    // also lose those the new block schedules for itself.
    cancelSignals(pos);

    // The list is copied: a watcher's callback may change which machines watch the chunk.
    const std::vector<glm::ivec3> monitors = chunk.monitorPositions;
    // findWatcher may also erase stale entries from the chunk's own list during this loop.
    for (const glm::ivec3 monitorPos : monitors) {
        if (ChunkMonitorComponent* const watcher = findWatcher(chunk, monitorPos))
            watcher->onBlockChanged(pos, *oldBlock, oldMeta, *newBlock, meta);
    }

    // Without notify the new block gets no onPlaced and the neighbours hear nothing, but
    // onRemoved, the machine steps and the watchers have run regardless.
    if (notify) {
        newBlock->onPlaced(*this, chunk, pos);
        notifyNeighborsOf(pos);
    }
}

void LocalWorld::setBlockAt(glm::ivec3 pos, const std::string& name, uint8_t meta, bool notify)
{
    setBlockAt(pos, getBlockId(name), meta, notify);
}

void LocalWorld::setBlockMeta(glm::ivec3 pos, uint8_t meta, bool notify)
{
    withReadyChunk(pos, [&](Chunk& chunk) { setBlockMetaIn(chunk, pos, meta, notify); });
}

// Changes the meta alone: the machine and the scheduled signals stay, and no onRemoved, onPlaced
// or watcher callback runs. An equal meta returns early, with nothing saved and no neighbour
// notified.
void LocalWorld::setBlockMetaIn(Chunk& chunk, glm::ivec3 pos, uint8_t meta, bool notify)
{
    const glm::ivec3 local = chunkLocal(pos);
    const bool hadEffects = chunk.hasBlockEffects();
    if (chunk.getMeta(local) == meta)
        return;
    chunk.setMeta(local, meta);
    chunk.onBlockUpdated(local);
    markNeedsSaving(chunk);
    showNewBlockEffects(chunk, hadEffects);
    onBlockGridUpdated(pos, chunk.getBlockId(local), meta);
    if (notify)
        notifyNeighborsOf(pos);
}

// hadEffects must be read before the block changes, since the observer hears only of a chunk that
// goes from no effects to some.
void LocalWorld::showNewBlockEffects(Chunk& chunk, bool hadEffects)
{
    if (observer && !hadEffects && chunk.hasBlockEffects())
        observer->onChunkHasEffects(chunk.shared_from_this());
}

void LocalWorld::breakBlock(glm::ivec3 pos, bool notify)
{
    Block* const block = getBlockAt(pos);
    if (!block)
        return;
    std::vector<ItemStack> harvested;
    // Asked while the block and its machine still stand. Whatever the harvest leaves in the
    // machine is dropped by deleteMachineState during setBlockAt.
    block->getHarvestedStacks(*this, pos, harvested);
    setBlockAt(pos, 0, 0, notify);
    dropStacksAt(pos, harvested);
}

// Moves the stacks out of the caller's vector and spawns them at rest in the middle of the cell:
// position (3, 64, -2) gives (3.5, 64.5, -1.5).
void LocalWorld::dropStacksAt(glm::ivec3 pos, std::vector<ItemStack>& stacks)
{
    const glm::dvec3 center = glm::dvec3(pos) + 0.5;
    for (ItemStack& stack : stacks) {
        if (!stack.isEmpty())
            spawn<ItemEntity>(center, glm::vec3(0.0f), std::move(stack));
    }
}

// A single watcher can refuse, and one whose machine is not ready counts as a refusal. A stale
// entry does not, but findWatcher drops it, so this query can change the chunk and mark it for
// saving.
bool LocalWorld::canBreak(glm::ivec3 pos)
{
    const std::shared_ptr<Chunk> chunk = getChunk(chunkOrigin(pos), nullptr);
    if (!chunk || !chunk->isReady())
        return false;
    const std::vector<glm::ivec3> monitors = chunk->monitorPositions;
    for (const glm::ivec3 monitorPos : monitors) {
        ChunkMonitorComponent* const watcher = findWatcher(*chunk, monitorPos);
        if (watcher && (!watcher->getMachine().isReady() || !watcher->canBreak(pos)))
            return false;
    }
    return true;
}

// A listed position whose machine does not watch the chunk can only come from the world file: a
// chunk saved with watchers whose machines were not loaded, or one still loading when its
// watcher was removed (another machine may stand there since). The stale entry is dropped and
// the chunk saved.
ChunkMonitorComponent* LocalWorld::findWatcher(Chunk& chunk, glm::ivec3 monitorPos)
{
    // The result is a plain pointer into the machine, and this handle ends with the scope; the
    // pointer is good only while something else, such as the machine table, still holds the
    // machine.
    if (const std::shared_ptr<Machine> machine = getMachine(monitorPos)) {
        const auto found = machine->components.find(std::string_view(ChunkMonitorComponent::tagName));
        auto* const watcher
            = found == machine->components.end() ? nullptr : dynamic_cast<ChunkMonitorComponent*>(found->second.get());
        if (watcher && watcher->isMonitoring(chunk))
            return watcher;
    }
    Log::warn(formatString(
        "Chunk $+ lists a watcher at $+ that does not watch it; the entry is dropped", chunk.getBase(), monitorPos));
    std::erase(chunk.monitorPositions, monitorPos);
    markNeedsSaving(chunk);
    return nullptr;
}

void LocalWorld::notifyNeighborsOf(glm::ivec3 pos)
{
    // A block at the end of the integers has no neighbour beyond it.
    for (const Side side : Side::all) {
        // The side is given as the neighbour sees it, pointing back at pos: for pos (5, 0, 0) and
        // the positive x side, the block at (4, 0, 0) is told.
        if (const std::optional<glm::ivec3> neighbour = offsetCell(pos, -unitVector(side)))
            notifyAboutNeighbor(*neighbour, side);
    }
}

void LocalWorld::notifyAboutNeighbor(glm::ivec3 pos, Side side)
{
    if (Block* const block = getBlockAt(pos)) {
        block->onNeighborUpdated(*this, pos, side);
        return;
    }
    // The base has its low four bits clear, so the side fits in by OR: side value 3 becomes
    // 0xF0000013. The notice then arrives through onSignal when dispatchSignals delivers it.
    sendSignal(pos, LocalWorldRecords::neighborSignalBase | static_cast<uint32_t>(side.value), 1);
}

void LocalWorld::sendSignal(glm::ivec3 pos, uint32_t signal, int ticks)
{
    // Checked before the cast, where a negative delay would wrap: at tick 100, a delay of -1 would
    // mean tick 99, while 5 means tick 105.
    if (ticks < 1 || ticks > maxSignalDelay)
        crash(formatString("sendSignal() called with $+ ticks", ticks));
    signalScheduler.schedule(gameTicks + static_cast<uint64_t>(ticks), { pos, signal });
}

void LocalWorld::cancelSignals(glm::ivec3 pos) { signalScheduler.cancel(pos); }

void LocalWorld::dispatchSignals()
{
    signalScheduler.dispatch(gameTicks, [this](const ScheduledSignal& entry) {
        // The result tells the scheduler whether the block got its signal. The block is looked up
        // at delivery, so the one standing there at that moment receives it.
        return withReadyChunk(entry.pos, [&](Chunk& chunk) {
            getBlockById(chunk.getBlockId(chunkLocal(entry.pos)))->onSignal(*this, entry.pos, entry.signal);
        });
    });
}

void LocalWorld::deleteMachineState(glm::ivec3 pos)
{
    // This handle keeps the machine alive after the table lets go of it; its file path is still
    // read below.
    const std::shared_ptr<Machine> machine = machineTable->find(pos);
    if (!machine)
        crash(formatString("LocalWorld::deleteMachineState() called on non-existent machine $+", pos));
    // A harvest took the contents already; an explosion or any other replacement of the block
    // took none, and the items come out here.
    std::vector<ItemStack> contents;
    machine->takeContents(contents);
    machine->onRemoving();
    machineTable->remove(pos);
    planner->clear(machine->getFilePath());
    // The table fills the gap with its last machine, so during a walk the same index can suddenly
    // name another machine; the removed one is recorded for the walk.
    if (walkingMachines)
        removedDuringWalk.push_back(machine);
    dropStacksAt(pos, contents);
}

void LocalWorld::despawnEntity(uint64_t id) { entities.remove(id); }

void LocalWorld::onPlayerUpdateBegins(Player& player)
{
    World::onPlayerUpdateBegins(player);
    player.updateDiggingState(*this);
}

void LocalWorld::onPlayerMessage(Player& player, const void* data, size_t size)
{
    if (size < 4)
        return;
    uint32_t type = 0;
    deserialize(static_cast<const uint8_t*>(data), size, type);
    // The exact size lets interact read the origin and direction without checking a length. An
    // Interact message of another size is ignored.
    if (type == static_cast<uint32_t>(Player::MessageType::Interact) && size == Player::interactMessageSize) {
        interact(player, data);
        return;
    }
    if (type == static_cast<uint32_t>(Player::MessageType::DropItem))
        dropItem(player);
}

void LocalWorld::interact(Player& player, const void* data)
{
    glm::vec3 origin { 0.0f };
    glm::vec3 direction { 0.0f };
    deserialize(static_cast<const uint8_t*>(data) + 4, Player::interactMessageSize - 4, origin, direction);
    glm::dvec3 rayOrigin = origin;
    glm::dvec3 rayDirection = direction;
    if (hasRemotePlayers()) {
        // The ray starts at the player's own eye; the client only chooses where it looks.
        const double length = glm::length(rayDirection);
        // The length is taken in double, where the squares of even the largest floats stay finite,
        // so only an infinite or NaN component fails the first test. A zero length would make the
        // division below yield NaN; (0, 3, 4) becomes (0, 0.6, 0.8).
        if (!std::isfinite(length) || length == 0.0 || !std::isfinite(origin.x) || !std::isfinite(origin.y)
            || !std::isfinite(origin.z))
            return;
        rayOrigin = player.getEyePos();
        rayDirection /= length;
    }
    const RayHit hit = castRay(rayOrigin, rayDirection, interactRange);
    if (!hit.hit)
        return;
    Block* const block = getBlockAt(hit.blockPos);
    ItemStack& held = player.holdingStack();
    if (!(player.controlFlags & Player::ControlFlag::crouch)) {
        if (block)
            block->onInteract(*this, player, hit.blockPos, hit.side, hit.color);
    } else if (held.item) {
        held.item->onUse(*this, player, held, hit.blockPos, hit.side);
    }
    // The stack is looked up again because the block or item may have changed what the player
    // holds. After a hit the slot is sent even when nothing was used.
    player.sendSlotUpdate(player.selectedSlot, player.holdingStack());
}

// Takes one item off the held stack and leaves the rest. The item starts 1.2 along the view
// direction from the eye and adds 0.4 of that direction to the player's own velocity, so it moves
// ahead of a running player too.
void LocalWorld::dropItem(Player& player)
{
    ItemStack& held = player.holdingStack();
    if (held.isEmpty())
        return;
    const glm::vec3 forward = player.getForwardVector();
    ItemStack one = held.extractOne();
    spawn<ItemEntity>(player.getEyePos() + glm::dvec3(forward) * 1.2, player.velocity + forward * 0.4f, std::move(one));
    player.sendSlotUpdate(player.selectedSlot, player.holdingStack());
}

} // namespace quarrytide
