// The developer tool's wimportdir as a person runs it: the shipped launcher, started as its own
// process, puts a directory of 10,000 files (1,000 chunk-sized grid files and 9,000 small records)
// into a new world file in one commit. Process start-up is part of the figure; it is a few
// milliseconds of it.

#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchDevTool.h"
#include "BenchStoreData.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide {

namespace {
using namespace benchStore;
constexpr int importedFileCount = 10000;

void writeFile(const std::filesystem::path& path, const Bytes& data)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void BM_DevToolImportDirectory(benchmark::State& state)
{
    BenchDirectory directory;
    for (int i = 0; i < importedFileCount; ++i) {
        if (i % 10 == 0)
            writeFile(directory.path() / "in" / chunkName(i / 10), chunkData(i / 10));
        else
            writeFile(directory.path() / "in" / smallName(i), smallData(i));
    }
    int round = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "world" + std::to_string(round++) + ".quarrytide";
        AtomicDataStore::create(directory.file(name));
        state.ResumeTiming();
        if (benchDevTool::run({ "wimportdir", name, "in" }, directory.path()).exitCode != 0)
            state.SkipWithError("wimportdir failed");
        state.PauseTiming();
        bytes = fileSize(directory.file(name));
        std::filesystem::remove(directory.file(name));
        state.ResumeTiming();
    }
    state.counters["files"] = importedFileCount;
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DevToolImportDirectory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

}  // namespace quarrytide
