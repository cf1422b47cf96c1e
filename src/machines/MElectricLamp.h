#pragma once
// The machine of the electric lamp: it lights while it gets power, paying 1 J for every 20 ticks
// of light from a wire at its bottom or top face, and shows that in bit 3 of its meta byte; the
// lower three bits hold the lamp's colour and stay as they are.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MElectricLamp : public Machine, public IElectricMachine {
public:
    static constexpr int32_t ticksPerJoule = 20;
    static constexpr uint8_t litBit = 0x8;

    MElectricLamp(LocalWorld& world, glm::ivec3 pos);

    // Pays for the next 20 ticks when the light ran out, then counts one tick down.
    void update() override;
    // litTicks as an i32.
    void serializeState(std::vector<uint8_t>& out) override;
    // Fewer than 4 bytes keep litTicks.
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;

    int32_t getLitTicks() const { return litTicks; }

private:
    bool tryPayFrom(Side side);

    int32_t litTicks = 0;
};

} // namespace quarrytide
