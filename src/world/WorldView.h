#pragma once
// A view slot of a world, held by whoever looks at the world (a player): its retain box keeps
// the chunks around the holder loaded. Constructing one takes a slot, destroying it frees the
// slot and releases the chunks of its box. A view may outlive its world (its player is still held
// elsewhere): it then touches nothing.

#include <cstdint>
#include <memory>

#include "foundation/BoundingBox.h"

namespace quarrytide {

class World;

class WorldView {
public:
    explicit WorldView(World& world);
    ~WorldView();
    WorldView(const WorldView&) = delete;
    WorldView& operator=(const WorldView&) = delete;

    void setRetainBox(const BoundingBox<int>& box);

    World& getWorld() const { return world; }
    uint64_t getViewId() const { return viewId; }

private:
    World& world;
    const std::weak_ptr<const void> worldLifetime;
    const uint64_t viewId;
};

} // namespace quarrytide
