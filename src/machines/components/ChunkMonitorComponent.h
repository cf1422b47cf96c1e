#pragma once
// Lets a machine watch chunks besides its own: a watched chunk stays loaded while the machine
// exists, the machine hears of every block change in it, and its break rules have a say in
// whether a block there may be broken. The link is kept on both sides: the component holds a
// handle per watched chunk, the chunk lists the positions of the machines that watch it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/MachineComponent.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

class Block;
class Chunk;

class ChunkMonitorComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:chunkMonitorComponent";
    // The most chunks a machine's file may name. A machine watches the few chunks its structure,
    // its column or its casings reach (a solar panel's 128 blocks span 9); each one named is
    // loaded and held while the machine lives.
    static constexpr size_t maxMonitoredChunks = 256;

    using CanBreakRule = std::function<bool(glm::ivec3 pos)>;
    using BlockChangedCallback
        = std::function<void(glm::ivec3 pos, Block& oldBlock, uint8_t oldMeta, Block& newBlock, uint8_t newMeta)>;

    explicit ChunkMonitorComponent(Machine& machine);

    // The watched chunks' origins: a u32 count, then x, y, z of each.
    void serializeState(std::vector<uint8_t>& out) override;
    // Requests each listed chunk again, once, and no more than maxMonitoredChunks of them; their
    // own monitor lists come back with the chunks.
    void deserializeState(const uint8_t* data, size_t size) override;
    // Every watched chunk is ready. The first time they all are, each is made to list the
    // machine (its saved list may have been damaged apart from the machine's file).
    bool isReady() override;
    // Takes the machine out of every watched chunk's monitor list; a chunk still loading has none.
    void onRemoving() override;

    bool isMonitoring(Chunk& chunk) const;
    // Starts watching the handle's chunk, which must be ready.
    void monitor(const ChunkHandle& handle);
    void addCanBreakRule(CanBreakRule rule);
    // Asks the rules in order; the first refusal ends the asking.
    bool canBreak(glm::ivec3 pos) const;
    void addBlockChangedCallback(BlockChangedCallback callback);
    void onBlockChanged(glm::ivec3 pos, Block& oldBlock, uint8_t oldMeta, Block& newBlock, uint8_t newMeta);

private:
    void verifyMonitorLists();

    std::vector<ChunkHandle> monitoredChunks;
    std::vector<CanBreakRule> canBreakRules;
    std::vector<BlockChangedCallback> blockChangedCallbacks;
    // Whether every watched chunk lists the machine, as monitor() keeps them. Cleared while the
    // list comes from the machine's file and the chunks' lists from theirs, until isReady has
    // seen them all loaded and listed the machine where it was missing.
    bool listsVerified = true;
};

} // namespace quarrytide
