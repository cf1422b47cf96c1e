// The local world screens' file work: the world selection's rescan of a folder of small worlds,
// which runs on the main thread once a second while the list is shown, and the cloning of a
// large world (a file copy, the store opened and validated, the new index committed).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchShortMode.h"
#include "foundation/Format.h"
#include "screens/Display.h"
#include "screens/WorldCloning.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "ui/Widget.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace {
namespace fs = std::filesystem;

// A fresh working directory with a "worlds" folder, removed with everything in it at the end.
class BenchWorldsFolder {
public:
    BenchWorldsFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quarrytide-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        previous = fs::current_path();
        fs::current_path(root);
        fs::create_directories("worlds");
    }
    ~BenchWorldsFolder()
    {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

private:
    fs::path root;
    fs::path previous;
};

std::string storeBenchWorld(const std::string& name, AtomicDataStore::FileMap files)
{
    const std::string path = formatString("worlds/$+.quarrytide", name);
    std::vector<uint8_t> index;
    WorldIndex::create(false, WorldAvatar::Frog).serialize(index);
    files["windex.dat"] = std::move(index);
    (void)AtomicDataStore::create(path);
    AtomicDataStore store;
    const Result<void> opened = store.open(path, true);
    if (const Result<void> committed = store.update(files, 0); !committed)
        return committed.error();
    return opened ? std::string() : opened.error();
}
} // namespace

static void BM_WorldSelectionRescanOf20SmallWorlds(benchmark::State& state)
{
    BenchWorldsFolder folder;
    for (int i = 0; i < 20; ++i) {
        const std::string error
            = storeBenchWorld(formatString("world$+", i), { { "chunk.dat", std::vector<uint8_t>(4096, 7) } });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    WorldSelection selection;
    for (auto _ : state) {
        selection.refresh();
        benchmark::DoNotOptimize(selection.getEntries().data());
    }
    state.counters["worlds"] = static_cast<double>(selection.getEntries().size());
    state.SetLabel("target <= 5 ms");
    Widget::focused = nullptr;
}
BENCHMARK(BM_WorldSelectionRescanOf20SmallWorlds)->Unit(benchmark::kMillisecond);

static void BM_CloneOf100MiBWorld(benchmark::State& state)
{
    BenchWorldsFolder folder;
    // Incompressible inner files, so the world file itself is about 100 MiB (4 MiB in the short
    // mode).
    AtomicDataStore::FileMap files;
    std::mt19937 random(1);
    for (int i = 0; i < benchShort::pick(25, 1); ++i) {
        std::vector<uint8_t> bytes(4 << 20);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        files[formatString("chunks/$+.dat", i)] = std::move(bytes);
    }
    const std::string error = storeBenchWorld("big", std::move(files));
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint64_t size = fs::file_size("worlds/big.quarrytide");
    std::vector<uint8_t> indexBytes;
    WorldIndex::create(false, WorldAvatar::Frog).serialize(indexBytes);
    WorldIndex index;
    std::string decodeError;
    index.deserialize(indexBytes.data(), indexBytes.size(), decodeError);
    // The clone screen replaces itself with its message, so a screen lies below it.
    Display::navPush<WorldSelection>();
    for (auto _ : state) {
        Display::navPush<WorldCloning>("big", index);
        auto& cloning = static_cast<WorldCloning&>(*Display::getCurrent());
        Widget::focused->onTextInput("copy");
        cloning.doClone();
        state.PauseTiming();
        Display::navStack.pop();
        fs::remove("worlds/copy.quarrytide");
        state.ResumeTiming();
    }
    Display::navStack.pop();
    Widget::focused = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
    state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_CloneOf100MiBWorld)->Unit(benchmark::kMillisecond)->Iterations(benchShort::iterations(5));

} // namespace quarrytide
