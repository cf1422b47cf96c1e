/*
 * Makes energy from sunlight while the column of blocks above the panel holds nothing but air. The
 * column is scanned once, when its chunks are ready, into one bit per block; after that the
 * block-changed callback updates single bits, so a tick only has to test the bits. Sunlight adds
 * up as a fraction, and a unit of energy is paid out each time the fraction reaches 1.
 */
#include "machines/MSolarPanel.h"

#include <cmath>

#include "blocks/Block.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "machines/components/ElectricComponent.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
bool isAirBlock(Block& block) { return block.getId() == "main:air"; }
} // namespace

MSolarPanel::MSolarPanel(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<ChunkMonitorComponent>().addBlockChangedCallback(
        [this](glm::ivec3 changed, Block&, uint8_t, Block& newBlock, uint8_t) { onBlockChanged(changed, newBlock); });
}

void MSolarPanel::onBlockChanged(glm::ivec3 changed, Block& newBlock)
{
    if (changed.x != pos.x || changed.y != pos.y)
        return;
    // The block directly above is bit 0. The panel's own position or one below gives a negative
    // number, which turns into a huge unsigned one and fails the range test.
    const auto bit = static_cast<uint32_t>(changed.z - pos.z - 1);
    if (bit < columnHeight)
        columnBlocked[bit] = !isAirBlock(newBlock);
}

void MSolarPanel::update()
{
    if (pos.z < lowestWorkingZ)
        return;
    if (!columnScanned)
        scanColumn();
    if (!columnScanned || columnBlocked.any())
        return;
    partialEnergy += world.getSunIntensity();
    if (partialEnergy >= 1.0f)
        getComponent<ElectricComponent>().rechargeBy(1, 1);
    // Keeps only the fraction: at an intensity of 0.4 the sum runs 0.4, 0.8, 1.2, pays one unit on
    // the third tick and goes on from 0.2.
    partialEnergy -= std::floor(partialEnergy);
}

void MSolarPanel::scanColumn()
{
    std::vector<ChunkHandle> column;
    // Rounding down to a multiple of 16 gives the chunk's origin: for a panel at z 30 the first
    // block is 31, in the chunk at 16, and the next step, 47, lies in the chunk at 32.
    for (int z = pos.z + 1; (z & ~15) <= pos.z + columnHeight; z += 16)
        column.push_back(world.requestChunk(glm::ivec3(pos.x, pos.y, z) & ~15, nullptr, 0.0f));
    for (const ChunkHandle& chunk : column) {
        // One chunk that is not ready ends the attempt with columnScanned still false, so the next
        // update tries again.
        if (!chunk->isReady())
            return;
    }
    auto& monitor = getComponent<ChunkMonitorComponent>();
    for (const ChunkHandle& chunk : column)
        monitor.monitor(chunk);
    columnScanned = true;
    for (int i = 0; i < columnHeight; ++i) {
        Block* const block = world.getBlockAt(pos + glm::ivec3(0, 0, i + 1));
        // A position without a block counts as open.
        columnBlocked[static_cast<size_t>(i)] = block && !isAirBlock(*block);
    }
}

void MSolarPanel::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, partialEnergy, columnScanned, columnBlocked);
}

// Reads what is there: the partial energy, then the flag, then the column bits, bytes missing
// at the end of the column counting as clear.
void MSolarPanel::deserializeState(const uint8_t* data, size_t size)
{
    if (!deserialize(data, size, partialEnergy))
        return;
    // A damaged value would never turn back into a number; the panel starts its fraction anew.
    if (!std::isfinite(partialEnergy) || partialEnergy < 0.0f || partialEnergy >= 1.0f)
        partialEnergy = 0.0f;
    if (size == 4)
        return;
    columnScanned = data[4] != 0;
    columnBlocked.reset();
    // The second bound keeps surplus bytes from writing past the column. The lowest bit comes
    // first: bit 3 of byte 6 is column bit 11, the block 12 above the panel.
    for (size_t byte = 5; byte < size && byte < 5 + columnHeight / 8; ++byte) {
        for (size_t bit = 0; bit < 8; ++bit)
            columnBlocked[(byte - 5) * 8 + bit] = (data[byte] >> bit) & 1;
    }
}

bool MSolarPanel::canConnectElectricWire(Side side) { return side == Side::Bottom; }

bool MSolarPanel::canDrainEnergyFromSide(Side side) { return side == Side::Bottom; }

} // namespace quarrytide
