// The world file store against SQLite on the same work: one commit of 1,000 chunk-sized files
// (about 8 KB of block data each) and reading all of them back; and the cost of committing one
// small file into a store that already holds 10,000. SQLite runs with synchronous=FULL, one
// transaction and a table of name and blob, once storing the bytes as they are and once
// compressed like the store does, so the figures stand side by side in one run. The counter
// fileBytes is the size of the file that the work left. The store compresses on a pool of the
// game's size; SQLite's compressed rows are compressed one after another, as a plain caller would.
// A commit takes two syncs: one after its data, tables and free region table, one after its index
// block. The counter cpuMsAllThreads is the commit's CPU time summed over every thread.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BenchShortMode.h"
#include "BenchStoreData.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide {

namespace {
using namespace benchStore;
constexpr int chunkCount = 1000;
constexpr int smallFileCount = 10000;

AtomicDataStore::FileMap chunkFiles()
{
    AtomicDataStore::FileMap files;
    for (int i = 0; i < chunkCount; ++i)
        files[chunkName(i)] = chunkData(i);
    return files;
}

// CPU time of the whole process, every thread's, in milliseconds: on a busy machine the wall time
// of a commit spread over a pool depends on how many cores the others leave it, the work does not.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Reports a failed step as the benchmark's error and answers whether the step went well. After an
// error the benchmark library stops on any timing call: the caller leaves its loop.
bool check(benchmark::State& state, bool ok, const char* what)
{
    if (!ok)
        state.SkipWithError(what);
    return ok;
}

// --- the world file store ---

void storeCommit(benchmark::State& state)
{
    const AtomicDataStore::FileMap files = chunkFiles();
    int round = 0;
    uint64_t bytes = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchDirectory directory;
        const std::string path = directory.file("world" + std::to_string(round++));
        (void)AtomicDataStore::create(path);
        AtomicDataStore store;
        (void)store.open(path, true);
        store.setCompressionPool(&gameSizedPool());
        state.ResumeTiming();
        const double cpuBefore = processCpuMs();
        if (!check(state, bool(store.update(files, 1)), "commit failed"))
            break;
        cpuMs += processCpuMs() - cpuBefore;
        bytes = fileSize(path);
    }
    state.SetItemsProcessed(state.iterations() * chunkCount);
    state.counters["fileBytes"] = static_cast<double>(bytes);
    state.counters["cpuMsAllThreads"] = cpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(storeCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

void storeReadBack(benchmark::State& state)
{
    BenchDirectory directory;
    const std::string path = directory.file("world");
    (void)AtomicDataStore::create(path);
    AtomicDataStore store;
    (void)store.open(path, true);
    store.setCompressionPool(&gameSizedPool());
    if (!check(state, bool(store.update(chunkFiles(), 1)), "commit failed"))
        return;
    Bytes out;
    const auto readAll = [&] {
        for (int i = 0; i < chunkCount; ++i) {
            const Result<bool> found = store.read(chunkName(i), out);
            if (!check(state, found && *found, "read failed"))
                return false;
        }
        return true;
    };
    for (auto _ : state) {
        if (!readAll())
            break;
    }
    state.SetItemsProcessed(state.iterations() * chunkCount);
}
BENCHMARK(storeReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// One chunk read from a store of 1,000 chunk files, with the store idle (range(0) 0) and while
// another thread commits the 1,000 files again and again (1): a read does not wait for a commit's
// writes and syncs, only for the moment it makes its version current. longestReadMs is the slowest
// read; commitsMeanwhile counts the commits that ran beside the reads.
void storeReadOneChunk(benchmark::State& state)
{
    const bool duringCommits = state.range(0) != 0;
    BenchDirectory directory;
    const std::string path = directory.file("world");
    (void)AtomicDataStore::create(path);
    AtomicDataStore store;
    (void)store.open(path, true);
    store.setCompressionPool(&gameSizedPool());
    const AtomicDataStore::FileMap files = chunkFiles();
    if (!check(state, bool(store.update(files, 1)), "commit failed"))
        return;
    std::atomic<bool> stop { false };
    std::atomic<int> commits { 0 };
    std::thread committer;
    if (duringCommits) {
        committer = std::thread([&] {
            for (uint64_t generation = 2; !stop; ++generation) {
                (void)store.update(files, generation);
                ++commits;
            }
        });
    }
    Bytes out;
    int index = 0;
    double longestMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Result<bool> found = store.read(chunkName(index++ % chunkCount), out);
        if (!check(state, found && *found, "read failed"))
            break;
        longestMs = std::max(
            longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    if (committer.joinable())
        committer.join();
    state.counters["longestReadMs"] = longestMs;
    state.counters["commitsMeanwhile"] = commits.load();
}
BENCHMARK(storeReadOneChunk)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(benchShort::minTime(2.0));

// One small file into a store of 10,000: the tables on its path, the free region table and the
// syncs.
void storeCommitOneIntoTenThousand(benchmark::State& state)
{
    BenchDirectory directory;
    const std::string path = directory.file("world");
    (void)AtomicDataStore::create(path);
    AtomicDataStore store;
    (void)store.open(path, true);
    store.setCompressionPool(&gameSizedPool());
    AtomicDataStore::FileMap files;
    for (int i = 0; i < smallFileCount; ++i)
        files[smallName(i)] = smallData(i);
    if (!check(state, bool(store.update(files, 1)), "commit failed"))
        return;
    uint64_t generation = 2;
    for (auto _ : state) {
        const AtomicDataStore::FileMap one { { smallName(static_cast<int>(generation % smallFileCount)),
            Bytes(100, static_cast<uint8_t>(generation)) } };
        if (!check(state, bool(store.update(one, generation++)), "commit failed"))
            break;
    }
    state.counters["fileBytes"] = static_cast<double>(fileSize(path));
}
BENCHMARK(storeCommitOneIntoTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- SQLite on the same work ---

class SqliteFile {
public:
    explicit SqliteFile(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            return;
        ok = exec("PRAGMA synchronous=FULL")
            && exec("CREATE TABLE IF NOT EXISTS files (name TEXT PRIMARY KEY, data BLOB)");
    }
    ~SqliteFile() { sqlite3_close(db); }

    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool writeAll(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        if (!exec("BEGIN"))
            return false;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO files (name, data) VALUES (?, ?)", -1, &statement, nullptr);
        bool written = statement != nullptr;
        for (const auto& [name, data] : files) {
            sqlite3_bind_text(statement, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_blob(statement, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
            written = written && sqlite3_step(statement) == SQLITE_DONE;
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        return exec("COMMIT") && written;
    }

    bool read(const std::string& name, Bytes& out)
    {
        if (!selectStatement)
            sqlite3_prepare_v2(db, "SELECT data FROM files WHERE name = ?", -1, &selectStatement, nullptr);
        sqlite3_bind_text(selectStatement, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        const bool found = sqlite3_step(selectStatement) == SQLITE_ROW;
        if (found) {
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(selectStatement, 0));
            out.assign(data, data + sqlite3_column_bytes(selectStatement, 0));
        }
        sqlite3_reset(selectStatement);
        return found;
    }

    void finish()
    {
        sqlite3_finalize(selectStatement);
        selectStatement = nullptr;
    }

    bool ok = false;

private:
    sqlite3* db = nullptr;
    sqlite3_stmt* selectStatement = nullptr;
};

// range(0): 1 stores the blobs compressed at level 9, as the store does; 0 stores them as they are.
std::vector<std::pair<std::string, Bytes>> sqliteRows(bool compressed)
{
    std::vector<std::pair<std::string, Bytes>> rows;
    for (int i = 0; i < chunkCount; ++i) {
        Bytes data = chunkData(i);
        if (compressed) {
            Bytes packed;
            compressBytes(data, packed, 9);
            data = std::move(packed);
        }
        rows.emplace_back(chunkName(i), std::move(data));
    }
    return rows;
}

void sqliteCommit(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const AtomicDataStore::FileMap files = chunkFiles();
    int round = 0;
    uint64_t bytes = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchDirectory directory;
        const std::string path = directory.file("world" + std::to_string(round++) + ".db");
        SqliteFile database(path);
        if (!check(state, database.ok, "open failed"))
            break;
        state.ResumeTiming();
        const double cpuBefore = processCpuMs();
        // The compression is part of the work when the rows are stored compressed.
        std::vector<std::pair<std::string, Bytes>> rows;
        rows.reserve(files.size());
        for (const auto& [name, data] : files) {
            if (!compressed) {
                rows.emplace_back(name, data);
                continue;
            }
            Bytes packed;
            compressBytes(data, packed, 9);
            rows.emplace_back(name, std::move(packed));
        }
        if (!check(state, database.writeAll(rows), "commit failed"))
            break;
        cpuMs += processCpuMs() - cpuBefore;
        state.PauseTiming();
        bytes = fileSize(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * chunkCount);
    state.counters["fileBytes"] = static_cast<double>(bytes);
    state.counters["cpuMsAllThreads"] = cpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(sqliteCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void sqliteReadBack(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    BenchDirectory directory;
    SqliteFile database(directory.file("world.db"));
    if (!check(state, database.ok && database.writeAll(sqliteRows(compressed)), "setup failed"))
        return;
    Bytes out;
    Bytes inflated;
    const auto readAll = [&] {
        for (int i = 0; i < chunkCount; ++i) {
            if (!check(state, database.read(chunkName(i), out), "read failed"))
                return false;
            if (compressed && !check(state, uncompressBytes(out, inflated, onePassInflateLimit), "uncompress failed"))
                return false;
        }
        return true;
    };
    for (auto _ : state) {
        if (!readAll())
            break;
    }
    database.finish();
    state.SetItemsProcessed(state.iterations() * chunkCount);
}
BENCHMARK(sqliteReadBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same small files as storeCommitOneIntoTenThousand, stored as they are; then one replaced per
// transaction.
void sqliteCommitOneIntoTenThousand(benchmark::State& state)
{
    BenchDirectory directory;
    const std::string path = directory.file("world.db");
    SqliteFile database(path);
    std::vector<std::pair<std::string, Bytes>> rows;
    for (int i = 0; i < smallFileCount; ++i)
        rows.emplace_back(smallName(i), smallData(i));
    if (!check(state, database.ok && database.writeAll(rows), "setup failed"))
        return;
    uint64_t generation = 2;
    for (auto _ : state) {
        const std::vector<std::pair<std::string, Bytes>> one {
            { smallName(static_cast<int>(generation % smallFileCount)), Bytes(100, static_cast<uint8_t>(generation)) }
        };
        ++generation;
        if (!check(state, database.writeAll(one), "commit failed"))
            break;
    }
    state.counters["fileBytes"] = static_cast<double>(fileSize(path));
}
BENCHMARK(sqliteCommitOneIntoTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

} // namespace quarrytide
