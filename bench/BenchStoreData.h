#pragma once
// What the storage benchmarks write: chunk-sized files shaped like terrain, their names as a world
// stores them, a fresh directory per benchmark and a worker pool sized like the game's.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Async.h"

namespace quarrytide {

namespace benchStore {

using Bytes = std::vector<uint8_t>;

// A fresh directory for one benchmark, removed with everything in it.
class BenchDirectory {
public:
    BenchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarrytide-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            root = pattern;
    }
    ~BenchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    BenchDirectory(const BenchDirectory&) = delete;
    BenchDirectory& operator=(const BenchDirectory&) = delete;

    std::string file(const std::string& name) const { return (root / name).string(); }
    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

// A chunk of 16 x 16 x 16 blocks as a world stores it: one block byte and one meta byte per
// block. Stone below a rolling surface with scattered ores, a few layers of dirt, grass on top,
// air above; the meta bytes are mostly zero.
inline Bytes chunkData(int index)
{
    std::mt19937 random(static_cast<uint32_t>(index) * 7919u + 1);
    Bytes data(2 * 4096 + 120, 0);
    const int baseHeight = 4 + index % 9;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int surface = baseHeight + static_cast<int>((x * 3 + y * 5 + index) % 5) - 2;
            for (int z = 0; z < 16; ++z) {
                uint8_t block = 0;
                if (z < surface - 3)
                    block = random() % 40 == 0 ? static_cast<uint8_t>(5 + random() % 4) : 1;
                else if (z < surface)
                    block = 2;
                else if (z == surface)
                    block = 3;
                data[x + 16 * y + 256 * z] = block;
                if (block >= 5 && random() % 3 == 0)
                    data[4096 + x + 16 * y + 256 * z] = static_cast<uint8_t>(random());
            }
        }
    }
    for (size_t i = 8192; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(random()); // entity and machine records
    return data;
}

inline std::string chunkName(int index)
{
    return "wgrid/lvl0/x" + std::to_string(index % 32) + "/y" + std::to_string(index / 32) + "/z0/grid.dat";
}

// A small record like a player's file: size 64 to 263 bytes.
inline std::string smallName(int index) { return "players/p" + std::to_string(index) + ".dat"; }
inline Bytes smallData(int index) { return Bytes(64 + index % 200, static_cast<uint8_t>(index)); }

// A pool of as many workers as the game starts on this machine (one less than the hardware
// threads), started once per process and kept, like every pool.
inline AsyncPool& gameSizedPool()
{
    static AsyncPool& pool = AsyncPool::start(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1));
    return pool;
}

inline uint64_t fileSize(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

} // namespace benchStore

} // namespace quarrytide
