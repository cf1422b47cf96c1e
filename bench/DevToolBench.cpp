// The developer tool's wimportdir as a person runs it: the shipped launcher, started as its own
// process, puts a directory of files into a new world file in one commit; once 10,000 files
// (1,000 chunk-sized grid files and 9,000 small records), once 1,000 files of 20 KB beside the
// sqlite3 program doing the same. Process start-up is part of the figures.

#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchDevTool.h"
#include "BenchShortMode.h"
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
        (void)AtomicDataStore::create(directory.file(name));
        state.ResumeTiming();
        if (benchDevTool::run({ "wimportdir", name, "in" }, directory.path()).exitCode != 0) {
            state.SkipWithError("wimportdir failed");
            break;
        }
        state.PauseTiming();
        bytes = fileSize(directory.file(name));
        std::filesystem::remove(directory.file(name));
        state.ResumeTiming();
    }
    state.counters["files"] = importedFileCount;
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DevToolImportDirectory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchShort::iterations(3));

// 1,000 files of 20 KB (two chunks' worth of block data each), put into a new world file by
// wimportdir and, beside it, into a new database by the sqlite3 command line in one transaction
// with synchronous=FULL: both as whole processes, each reading the files itself.
constexpr int largeFileCount = 1000;
constexpr size_t largeFileSize = 20 << 10;

void writeLargeFiles(const BenchDirectory& directory)
{
    for (int i = 0; i < largeFileCount; ++i) {
        Bytes data = chunkData(i);
        const Bytes more = chunkData(i + largeFileCount);
        data.insert(data.end(), more.begin(), more.end());
        data.resize(largeFileSize, 0);
        writeFile(directory.path() / "in" / ("f" + std::to_string(i) + ".dat"), data);
    }
}

void BM_DevToolImportThousandFiles(benchmark::State& state)
{
    BenchDirectory directory;
    writeLargeFiles(directory);
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(directory.file("world.quarrytide"));
        (void)AtomicDataStore::create(directory.file("world.quarrytide"));
        state.ResumeTiming();
        if (benchDevTool::run({ "wimportdir", "world.quarrytide", "in" }, directory.path()).exitCode != 0) {
            state.SkipWithError("wimportdir failed");
            break;
        }
        state.PauseTiming();
        bytes = fileSize(directory.file("world.quarrytide"));
        state.ResumeTiming();
    }
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DevToolImportThousandFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchShort::iterations(5));

// The reference: the sqlite3 program reads the same files with readfile() in one transaction.
void BM_Sqlite3ImportThousandFiles(benchmark::State& state)
{
    BenchDirectory directory;
    writeLargeFiles(directory);
    {
        std::ofstream script(directory.path() / "import.sql");
        script << "PRAGMA synchronous=FULL;\nCREATE TABLE files (name TEXT PRIMARY KEY, data BLOB);\nBEGIN;\n";
        for (int i = 0; i < largeFileCount; ++i)
            script << "INSERT INTO files VALUES ('f" << i << ".dat', readfile('in/f" << i << ".dat'));\n";
        script << "COMMIT;\n";
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(directory.file("world.db"));
        state.ResumeTiming();
        if (benchDevTool::runProgram({ "/bin/sh", "-c", "sqlite3 world.db < import.sql" }, directory.path()).exitCode
            != 0) {
            state.SkipWithError("the sqlite3 program failed or is missing (Debian package sqlite3)");
            break;
        }
        state.PauseTiming();
        bytes = fileSize(directory.file("world.db"));
        state.ResumeTiming();
    }
    state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Sqlite3ImportThousandFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchShort::iterations(5));
} // namespace

} // namespace quarrytide
