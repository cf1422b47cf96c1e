#pragma once
// The solar panel: makes up to 1 J a tick in daylight while nothing but air lies in the 128
// blocks above it, and gives it to the network through the bottom face. It reads that column
// once and then follows it through a chunk monitor, so that it does not scan it every tick.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class Block;

class MSolarPanel : public Machine, public IElectricMachine {
public:
    static constexpr int columnHeight = 128;
    // Below this height a panel never works.
    static constexpr int lowestWorkingZ = -16;

    MSolarPanel(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The partial energy as a float, whether the column was read, then the 128 column bits.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    bool isColumnScanned() const { return columnScanned; }
    bool isShaded() const { return columnBlocked.any(); }
    float getPartialEnergy() const { return partialEnergy; }

private:
    // Reads the column once every chunk of it is ready, and starts watching those chunks.
    void scanColumn();
    void onBlockChanged(glm::ivec3 changed, Block& newBlock);

    float partialEnergy = 0;
    bool columnScanned = false;
    // Bit i: the block i + 1 above the panel is not air.
    std::bitset<columnHeight> columnBlocked;
};

} // namespace quarrytide
