// Multi-block structures and cable blocks in the hot paths: walking a 217-part structure (the
// placement test runs it up to four times, the machine once when placed), and a cable's
// collision boxes per cell, which physics asks for every cell a body touches.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "AllocationCounter.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/MultiBlock.h"
#include "blocks/PipelineBlock.h"

namespace quarrytide {

namespace {
const std::string benchCasing = "main:benchCasing";
const std::string benchCable = "main:benchCable";

// A 6 x 6 x 6 block of casings in front of the machine and one more on top: 217 parts.
class BenchStructureKind : public MultiBlock {
public:
    BenchStructureKind()
        : MultiBlock("main:benchStructure", "Bench structure", { "idle" })
    {
        for (int up = 0; up < 6; ++up) {
            for (int into = 1; into <= 6; ++into) {
                for (int right = -2; right <= 3; ++right)
                    structure.add(right, into, up, benchCasing);
            }
        }
        structure.add(0, 3, 6, benchCasing);
    }
};

class BenchCableKind : public PipelineBlock {
public:
    BenchCableKind()
        : PipelineBlock(benchCable, "Bench cable", "benchCable/$+", 3)
    {
    }

    Wiring* getWiringFor(Chunk&) override { return nullptr; }
    bool shouldConnectOnSide(LocalWorld&, glm::ivec3, Side) override { return false; }
};

void registerStructureBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>(benchCasing, 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<BenchStructureKind>());
        benchKinds::registerBlockOnce(std::make_unique<BenchCableKind>());
        return true;
    }();
    (void)registered;
}

// The structure standing in orientation 0 at origin, whose cells lie in one chunk or, with the
// origin near a chunk's East face, in two.
void BM_StructureStateOf217Parts(benchmark::State& state)
{
    const bool acrossChunks = state.range(0) != 0;
    benchWorld::Setup setup(&registerStructureBenchKinds);
    setup.load({ 0, 0, 0 });
    setup.load({ 16, 0, 0 });
    const glm::ivec3 origin = acrossChunks ? glm::ivec3(14, 2, 2) : glm::ivec3(6, 2, 2);
    const auto& kind
        = dynamic_cast<MultiBlock&>(*setup.world->getBlockById(setup.world->getBlockId("main:benchStructure")));
    const int casing = setup.world->getBlockId(benchCasing);
    for (const MultiBlock::Structure::Part& part : kind.getStructure().getParts())
        setup.world->setBlockAt(MultiBlock::Structure::getPartCell(part, origin, 0), casing, 0, false);
    if (kind.getStructure().getStateAt(*setup.world, origin, 0, nullptr) != MultiBlock::Structure::complete) {
        state.SkipWithError("the structure does not stand");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kind.getStructure().getStateAt(*setup.world, origin, 0, nullptr));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kind.getStructure().getParts().size()));
    state.SetLabel(acrossChunks ? "across two chunks, no target" : "one chunk, no target");
}
BENCHMARK(BM_StructureStateOf217Parts)->Arg(0)->Arg(1);

// A cable joined on four sides (five boxes), asked along a row of 64 cells.
void BM_PipelineCollisionBoxesPerCell(benchmark::State& state)
{
    benchWorld::Setup setup(&registerStructureBenchKinds);
    for (int x = 0; x < 64; x += 16)
        setup.load({ x, 0, 0 });
    const int cable = setup.world->getBlockId(benchCable);
    for (int x = 0; x < 64; ++x)
        setup.world->setBlockAt({ x, 3, 3 }, cable, 0b110011, false);
    Block& kind = *setup.world->getBlockById(cable);
    std::vector<BoundingBox<double>> boxes;
    boxes.reserve(8);
    int x = 0;
    const uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state) {
        boxes.clear();
        kind.getCollisionBoxes(*setup.world, { x, 3, 3 }, boxes);
        benchmark::DoNotOptimize(boxes.data());
        x = (x + 1) & 63;
    }
    state.counters["allocations/cell"]
        = static_cast<double>(allocationsOnThisThread() - allocationsBefore) / static_cast<double>(state.iterations());
    state.SetLabel("no target; no allocation");
}
BENCHMARK(BM_PipelineCollisionBoxesPerCell);
} // namespace

} // namespace quarrytide
