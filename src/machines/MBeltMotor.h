#pragma once
// The machine of the belt-motor block: it drives the belt leaving its front face, with the belts
// that branch from the machines along it, on energy from a wire at its Bottom face, and puts the
// items that reach it onto that belt. Its block's meta holds the output side (bits 0-1), the
// belt's animation phase (bits 2-3) and whether it runs (bit 4).

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MBeltMotor : public Machine, public IElectricMachine, public IBeltMachine {
public:
    static constexpr uint8_t runningBit = 16;

    MBeltMotor(LocalWorld& world, glm::ivec3 pos);

    // Drives the output belt and writes the meta when it changes, without notifying neighbours.
    void update() override;
    // The motor keeps no state of its own: its components hold the energy and the counter.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // Only the Bottom face takes a wire.
    bool canConnectElectricWire(Side side) override;
    // Puts one item of the stack on the output belt where it comes in.
    void onItemStackEntering(Side side, ItemStack& stack) override;

    // The output side kept in a meta byte.
    static Side getOutputSide(uint8_t meta);
    // (meta & 3) + 4 * (clock & 3), plus the running bit.
    static uint8_t makeMeta(uint8_t meta, uint32_t clock, bool running);
    // Where an item entering through side lands on the belt leaving through output: 7 through
    // the front face, 0 through the back, 2 through any other face.
    static int32_t getEntryPosition(Side output, Side side);
};

} // namespace quarrytide
