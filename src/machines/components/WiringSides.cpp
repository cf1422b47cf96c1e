#include "machines/components/WiringSides.h"

#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"
#include "machines/Machine.h"

namespace quarrytide {

Wiring* getMachineWiring(Machine& machine, uint64_t componentIndex)
{
    const std::shared_ptr<WorldGridNode> node = machine.getChunk().getNode();
    return node ? Wiring::getWiringAt(*node, componentIndex) : nullptr;
}

void reportWiringSides(
    Machine& machine, uint64_t componentIndex, uint8_t& connectedSides, const std::function<bool(Side)>& counts)
{
    Wiring* const wiring = getMachineWiring(machine, componentIndex);
    if (!wiring)
        return;
    const std::shared_ptr<WorldGridNode> node = machine.getChunk().getNode();
    for (const Side side : Side::all) {
        const uint8_t bit = static_cast<uint8_t>(1 << side.value);
        const bool registered = (connectedSides & bit) != 0;
        const bool wanted = counts(side);
        if (wanted && !registered) {
            connectedSides |= bit;
            wiring->onMachineSidePlaced(machine.getWorld(), node, machine.pos, side);
        } else if (!wanted && registered) {
            connectedSides &= static_cast<uint8_t>(~bit);
            wiring->onMachineSideRemoved(machine.getWorld(), node, machine.pos, side);
        }
    }
}

void withdrawWiringSides(Machine& machine, uint64_t componentIndex, uint8_t connectedSides)
{
    Wiring* const wiring = getMachineWiring(machine, componentIndex);
    if (!wiring)
        return;
    const std::shared_ptr<WorldGridNode> node = machine.getChunk().getNode();
    for (const Side side : Side::all) {
        if (connectedSides & (1 << side.value))
            wiring->onMachineSideRemoved(machine.getWorld(), node, machine.pos, side);
    }
}

}  // namespace quarrytide
