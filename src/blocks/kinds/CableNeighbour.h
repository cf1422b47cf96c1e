#pragma once
// What a cable block (wire, pipe, data cable) looks at when it decides whether to join across one
// of its faces: the block in the next cell, the face of that cell which touches the cable, and
// the machine standing there seen through one wiring interface.

#include <memory>
#include <optional>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "foundation/SideStep.h"
#include "machines/Machine.h"
#include "world/LocalWorld.h"

namespace quarrytide {

struct CableNeighbour {
    Block& block;
    glm::ivec3 pos;
    // The neighbour's face towards the cable.
    Side facing;

    // The machine in the neighbour's cell when it offers Interface; the world holds it.
    template <typename Interface> Interface* machineAs(LocalWorld& world) const
    {
        const std::shared_ptr<Machine> machine = world.getMachine(pos);
        return dynamic_cast<Interface*>(machine.get());
    }

    // None while the neighbour's chunk is not ready: such a neighbour joins nothing, and its
    // chunk's arrival does not notify, so the cable asks again only when the neighbour changes.
    static std::optional<CableNeighbour> across(LocalWorld& world, glm::ivec3 cable, Side side)
    {
        const glm::ivec3 pos = stepTowards(cable, side);
        Block* const block = world.getBlockAt(pos);
        if (!block)
            return std::nullopt;
        return CableNeighbour { *block, pos, side.opposite() };
    }
};

} // namespace quarrytide
