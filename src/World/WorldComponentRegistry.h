#pragma once
// The kinds of world component that grid nodes carry, by id.
// One global instance, filled once at session start-up.

class WorldComponentRegistry {
public:
    void registerAllComponents();
};

extern WorldComponentRegistry worldComponentRegistry;
