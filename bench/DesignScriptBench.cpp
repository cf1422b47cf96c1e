// Design scripts: making a script engine (one per block kind that loads its art) and a whole design
// run of a kind whose script builds ten sprites and exports four frames. A server's loading of the
// whole catalogue over the generated tree, every design script included, is in BlockArtBench.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "QuietStdout.h"
#include "blocks/BlockSpriteDesigner.h"
#include "blocks/ScriptEngine.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
// Ten sprites: a base, four filled or boxed copies, a crop, a clone, a merge source and two
// masks; four exports over two states.
const char* const tenSpritesFourExports = R"(
local base = vsp_new(8, 8, 8)
vsp_fill(base, color_from_rgb(120, 110, 100))
local top = vsp_clone(base)
vsp_fill_box(top, { [0] = 0, [1] = 8, [2] = 0, [3] = 8, [4] = 6, [5] = 8 }, color_from_rgb(40, 160, 60))
local light = vsp_new(8, 8, 8)
vsp_fill(light, BLACK)
local bias = vsp_new(8, 8, 8)
for x = 0, 7 do
  for y = 0, 7 do
    vsp_set_voxel(bias, x, y, 7, color_from_rgba(x * 8, y * 8, 0, 255))
  end
end
local on = vsp_clone(top)
vsp_color_remap(on, { [color_from_rgb(40, 160, 60)] = color_from_rgb(200, 60, 40) })
local half = vsp_from_cropped(base, 0, 0, 0, 8, 8, 4)
local stripe = vsp_new(8, 8, 8)
vsp_fill_box(stripe, { [0] = 3, [1] = 5 }, WHITE)
vsp_merge(on, stripe)
local mask = vsp_new(8, 8, 8)
vsp_fill(mask, WHITE)
local spare = vsp_new(8, 8, 8)
vsp_pluck_sides(spare, 48, WHITE)
export_frame('off', { colormap = top, lightspecmap = light, biasmap = bias })
export_frame('on', { colormap = on, lightspecmap = light, biasmap = bias })
export_frame('on', { colormap = top, lightspecmap = light, biasmap = bias })
export_frame('on', { colormap = on, lightspecmap = light, biasmap = bias })
set_collision_mask('off', mask)
set_collision_mask('on', mask)
)";

void BM_ScriptEngineConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        ScriptEngine engine;
        benchmark::DoNotOptimize(&engine);
    }
    state.SetLabel("target <= 0.5 ms");
}
BENCHMARK(BM_ScriptEngineConstruction)->Unit(benchmark::kMicrosecond);

void BM_DesignTenSpritesFourExports(benchmark::State& state)
{
    const std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("quarrytide-design-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "blocksprites/bench");
    std::ofstream(root / "blocksprites/bench/benchDesign.lua") << tenSpritesFourExports;
    const std::string savedAssets = envVars.assetsDir;
    envVars.assetsDir = root.string();
    {
        // Each run logs the script it executes.
        const QuietStdout quiet;
        for (auto _ : state) {
            BlockSpriteDesigner designer("bench");
            designer.execute();
            benchmark::DoNotOptimize(designer.tryGetSprite("on"));
        }
    }
    envVars.assetsDir = savedAssets;
    std::filesystem::remove_all(root);
    state.SetLabel("designer, script and four exports; target <= 5 ms");
}
BENCHMARK(BM_DesignTenSpritesFourExports)->Unit(benchmark::kMicrosecond);
} // namespace

} // namespace quarrytide
