#pragma once
// Every block kind of this build, by id; per-world block numbers are assigned by name elsewhere.
// One global instance, filled once at session start-up.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "blocks/Block.h"

namespace quarrytide {

class IArtLoader;

class BlockRegistry {
public:
    void registerAllBlocks();
    // Appends the client's loading tasks for the art of blocks and fluids; each task adds 1 to
    // the progress counter once all of its work is done. The loader reads the pictures and must
    // outlive the tasks.
    void addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, IArtLoader& loader);
    // Gives every registered block kind its collision boxes, without a graphics device; the
    // dedicated server needs nothing else of the blocks.
    void loadBoxesOnServer();

    // Adds a kind under its id; the registry owns it. Kinds keep their registration order.
    void registerBlock(std::unique_ptr<Block> block);

    // Appends every registered id that the world's block table does not hold yet, in registration
    // order. Names already in the table keep their positions, also when no kind has them any more.
    void assignBlockIds(std::vector<std::string>& table) const;

    uint32_t getTotalBlocks() const { return static_cast<uint32_t>(blocks.size()); }

    // The kind registered under the name; the air block when there is none.
    Block* getBlockByName(const std::string& name) const;
    // The kind "main:air"; null only before it is registered.
    Block* getAirBlock() const;

private:
    std::vector<std::unique_ptr<Block>> blocks;
    std::unordered_map<std::string, Block*> blocksByName;
};

extern BlockRegistry blockRegistry;

}  // namespace quarrytide
