#pragma once
// A cable kind for tests of the wiring networks: it joins exactly the sides set in the meta it
// was placed with, so a test lays out a network's shape by the metas it writes, and neighbour
// changes leave the joins alone.

#include <string>

#include "world/LocalWorld.h"

namespace quarrytide {

template <typename Cable> class KeptJoinsCable : public Cable {
public:
    explicit KeptJoinsCable(const std::string& name)
        : Cable(name, name, "testCable", 2)
    {
    }

    bool shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side) override
    {
        return (world.getBlockMeta(pos).value_or(0) >> side.value) & 1;
    }
};

} // namespace quarrytide
