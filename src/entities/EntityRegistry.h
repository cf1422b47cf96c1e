#pragma once

namespace quarrytide {

// The entity kinds of this build, by id.
// One global instance, filled once at session start-up.

class EntityRegistry {
public:
    void registerAllEntities();
};

extern EntityRegistry entityRegistry;

}  // namespace quarrytide
