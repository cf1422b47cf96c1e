#pragma once
// The world types (flat, survival) by id.
// One global instance, filled once at session start-up.

class WorldTypeRegistry {
public:
    void registerAllWorldTypes();
};

extern WorldTypeRegistry worldTypeRegistry;
