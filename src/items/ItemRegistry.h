#pragma once
// Every item kind of this build, by id.
// One global instance, filled once at session start-up.

class ItemRegistry {
public:
    void registerAllItems();
};

extern ItemRegistry itemRegistry;
