#pragma once
// Every block kind of this build, by id; per-world block numbers are assigned by name elsewhere.
// One global instance, filled once at session start-up.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class BlockRegistry {
public:
    void registerAllBlocks();
    // Appends the client's loading tasks for the art of blocks and fluids; each task adds 1 to
    // the progress counter once all of its work is done.
    void addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks);
    // Gives every registered block kind its collision boxes, without a graphics device; the
    // dedicated server needs nothing else of the blocks.
    void loadBoxesOnServer();
};

extern BlockRegistry blockRegistry;
