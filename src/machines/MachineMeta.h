#pragma once
// The meta byte of a machine's own block, read and written through the chunk handle that the
// machine holds: machines ask for their orientation on every face query of every tick, and a
// lookup of the chunk by position each time costs more than the machine's own work.

#include <cstdint>

namespace quarrytide {

class Block;
class Machine;

// 0 while the machine's chunk is not ready.
uint8_t readMachineMeta(Machine& machine);
// Writes the meta, without notifying neighbours, only when it differs from the one there.
void writeMachineMeta(Machine& machine, uint8_t meta);
// The block kind at the machine's position; null while its chunk is not ready.
Block* getMachineBlock(Machine& machine);

} // namespace quarrytide
