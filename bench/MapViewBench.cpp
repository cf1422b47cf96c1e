// The map view's CPU costs on hilly terrain that is already in memory: building one column's
// image, making every column of a 400 x 200 view again with its images, and recording a frame of
// the view (one image per column).

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "render/RecordingGuiPainter.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {

void registerMapBenchKinds()
{
    benchKinds::registerBlockOnce<PlainBlock>("main:benchMapStone", 1.0f);
    benchKinds::registerBlockOnce<PlainBlock>("main:benchMapGrass", 1.0f);
}

// A world whose ground rolls between levels 4 and 27 around the origin: stone with grass on top,
// loaded and held for the whole area a 400 x 200 view needs, so no chunk load is timed.
class MapBenchWorld {
public:
    MapBenchWorld()
        : setup(registerMapBenchKinds)
    {
        World& world = *setup.world;
        const int stone = world.getBlockId("main:benchMapStone");
        const int grass = world.getBlockId("main:benchMapGrass");
        world.getBlockById(stone)->averageColor = { 0.5f, 0.5f, 0.5f, 1.0f };
        world.getBlockById(grass)->averageColor = { 0.2f, 0.7f, 0.1f, 1.0f };
        for (int cy = -128; cy < 128; cy += 16) {
            for (int cx = -240; cx < 240; cx += 16) {
                for (int cz = -16; cz < 32; cz += 16) {
                    Chunk& chunk = setup.load({ cx, cy, cz });
                    fillChunk(chunk, stone, grass);
                }
            }
        }
        player = setup.world->addPlayer();
        player->position = { 0.5, 0.5, 20.0 };
        world_ = std::shared_ptr<World>(std::shared_ptr<World>(), setup.world.get());
        display = std::make_shared<WorldDisplay>(world_, player);
    }

    static void fillChunk(Chunk& chunk, int stone, int grass)
    {
        const glm::ivec3 base = chunk.getBase();
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const double wx = base.x + x;
                const double wy = base.y + y;
                const int top = 16 + static_cast<int>(std::lround(8.0 * std::sin(wx / 23.0) * std::cos(wy / 17.0)));
                for (int z = 0; z < 16; ++z) {
                    const int level = base.z + z;
                    if (level < top)
                        chunk.setBlockId({ x, y, z }, stone);
                    else if (level == top)
                        chunk.setBlockId({ x, y, z }, grass);
                }
            }
        }
    }

    benchWorld::Setup setup;
    std::shared_ptr<Player> player;
    std::shared_ptr<World> world_;
    std::shared_ptr<WorldDisplay> display;
    MapTool* tool = &MapPanTool::instance;
    std::vector<Player::MapPin> pins { { "home", { 10, -4 }, true, {} }, { "mine", { 300, 40 }, true, {} } };
};

MapBenchWorld& mapBenchWorld()
{
    static MapBenchWorld* const world = new MapBenchWorld();
    return *world;
}

std::unique_ptr<MapView> makeBenchView(MapBenchWorld& bench, glm::ivec2 size)
{
    auto view = std::make_unique<MapView>(
        *bench.world_, *bench.player, IEquipment::MapLevel::Paper, bench.tool, [](const std::string&, glm::ivec2) {},
        bench.pins);
    view->onResize(size);
    return view;
}

} // namespace

static void BM_MapColumnImage(benchmark::State& state)
{
    MapBenchWorld& bench = mapBenchWorld();
    const MapView::MapChunkHandle column(*bench.world_, { 0, 0 }, 10, 30);
    for (auto _ : state) {
        const MapView::ColumnImage image
            = MapView::makeColumnImage(column.chunks, 10, 30, IEquipment::MapLevel::Paper, *bench.world_);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetLabel("one 16 x 16 column of 2 chunks, levels 10 to 29");
}
BENCHMARK(BM_MapColumnImage)->Unit(benchmark::kMicrosecond);

// Frames of a 400 x 200 view recorded on the CPU; with reload, every handle is made again first
// (the chunks are in memory) and every column image rebuilt by the draw.
static void runMapViewFrames(benchmark::State& state, bool reload)
{
    MapBenchWorld& bench = mapBenchWorld();
    const auto view = makeBenchView(bench, { 400, 200 });
    RecordingGuiPainter painter({ 640, 360 });
    view->draw(painter);
    for (auto _ : state) {
        painter.clearDraws();
        if (reload)
            view->reloadChunks(view->origin.z, view->origin.z + 20);
        view->draw(painter);
    }
    state.counters["columns"] = static_cast<double>(view->getColumns().size());
}

static void BM_MapViewFullReload(benchmark::State& state)
{
    runMapViewFrames(state, true);
    state.SetLabel("400 x 200 view, handles and images");
}
BENCHMARK(BM_MapViewFullReload)->Unit(benchmark::kMillisecond);

static void BM_MapViewDraw(benchmark::State& state)
{
    runMapViewFrames(state, false);
    state.SetLabel("400 x 200 view recorded, one image per column");
}
BENCHMARK(BM_MapViewDraw)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
