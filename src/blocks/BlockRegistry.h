#pragma once
// Every block kind of this build, by id; per-world block numbers are assigned by name elsewhere.
// One global instance, filled once at session start-up.

class BlockRegistry {
public:
    void registerAllBlocks();
};

extern BlockRegistry blockRegistry;
