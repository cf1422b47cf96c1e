/*
 * Brings a wiring's machine ports in line with a wanted set of faces by reporting only the
 * differences from the caller's mask; withdrawal is the same pass with an empty set.
 */
#include "machines/components/WiringSides.h"

#include "machines/Machine.h"
#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

void applyWiringSides(Machine& machine, uint64_t componentIndex, uint8_t& connectedSides, uint8_t wanted)
{
    const std::shared_ptr<WorldGridNode> node = machine.getChunk().getNode();
    Wiring* const wiring = node ? Wiring::getWiringAt(*node, componentIndex) : nullptr;
    // Leaving before the mask changes keeps the difference standing, so a later comparison tries
    // again.
    if (!wiring)
        return;
    for (const Side side : Side::all) {
        // With connectedSides 0b011 and wanted 0b110, side 0 is removed, side 1 left alone and
        // side 2 placed.
        const uint8_t bit = static_cast<uint8_t>(1 << side.value);
        const bool registered = (connectedSides & bit) != 0;
        const bool isWanted = (wanted & bit) != 0;
        if (isWanted && !registered) {
            connectedSides |= bit;
            wiring->onMachineSidePlaced(machine.getWorld(), node, machine.pos, side);
        } else if (!isWanted && registered) {
            connectedSides &= static_cast<uint8_t>(~bit);
            wiring->onMachineSideRemoved(machine.getWorld(), node, machine.pos, side);
        }
    }
}

void withdrawWiringSides(Machine& machine, uint64_t componentIndex, uint8_t connectedSides)
{
    // A copy of the mask: the component keeps its bits.
    uint8_t registered = connectedSides;
    // Wanting no face leaves only the removal branch.
    applyWiringSides(machine, componentIndex, registered, 0);
}

} // namespace quarrytide
