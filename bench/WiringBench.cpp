// The cable networks' hot paths: walking a chunk full of cable.

#include <array>
#include <memory>

#include <benchmark/benchmark.h>

#include "World/Chunk.h"
#include "World/Wiring.h"

namespace {
// Every block of the chunk joined to each neighbour, with a boundary port on every outer face,
// as a chunk filled with cable is.
struct FullChunk {
    FullChunk()
    {
        for (int z = 0; z < 16; ++z) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const glm::ivec3 pos(x, y, z);
                    chunk->setMeta(pos, 0x3F);
                    for (const Side side : Side::all) {
                        if (Wiring::leadsOutOfNode(pos, side, 0)) {
                            Wiring::Port port;
                            port.pos = pos;
                            port.side = side;
                            ports.push_back(port);
                        }
                    }
                }
            }
        }
    }

    std::shared_ptr<Chunk> chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(0));
    Wiring::PortList ports;
};
} // namespace

// One walk from a corner's port through the 4096 blocks, finding all 1536 boundary ports.
static void BM_ChunkWalkFullOfCable(benchmark::State& state)
{
    FullChunk full;
    const Wiring::ChunkPorts chunkPorts(full.ports, glm::ivec3(0));
    for (auto _ : state) {
        Wiring::ChunkWalker walker(*full.chunk, full.ports, 0, &chunkPorts);
        walker.run();
        benchmark::DoNotOptimize(walker.found.data());
    }
    state.counters["ports"] = static_cast<double>(full.ports.size());
}
BENCHMARK(BM_ChunkWalkFullOfCable)->Unit(benchmark::kMicrosecond);
