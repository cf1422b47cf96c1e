#pragma once
// Every block kind of this build, by id; per-world block numbers are assigned by name elsewhere.
// One global instance, filled once at session start-up.

class BlockRegistry {
public:
    void registerAllBlocks();
    // Gives every registered block kind its collision boxes, without a graphics device; the
    // dedicated server needs nothing else of the blocks.
    void loadBoxesOnServer();
};

extern BlockRegistry blockRegistry;
