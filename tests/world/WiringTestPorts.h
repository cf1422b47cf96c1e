#pragma once
// Ports for the wiring tests' hand-made lists.

#include <vector>

#include "world/Wiring.h"

namespace quarrytide {

inline Wiring::Port makeTestPort(
    glm::ivec3 pos, Side side, glm::ivec3 machinePos = glm::ivec3(0), std::vector<Wiring::Connection> connections = {})
{
    Wiring::Port port;
    port.pos = pos;
    port.side = side;
    port.machinePos = machinePos;
    port.connections = std::move(connections);
    return port;
}

} // namespace quarrytide
