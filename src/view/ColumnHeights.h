#pragma once
// How high the octree holds anything but empty air, per block column of the ground plane (z is
// up), for the terrain shader's ray toward the sun: a rising ray that passes above every column
// along the rest of its path can meet nothing more, so its march ends there with no hit.
//
// The chunk window tells it which chunks are linked into the octree and which blocks of them are
// not empty air (a block whose octree reference is not the empty leaf), as it links, patches,
// detaches and cuts them. Columns are kept modulo `side` blocks on each horizontal axis, each
// holding the highest of every linked chunk that falls on it: the octree repeats every 4096
// blocks, a multiple of `side`, so whatever a ray reads at a position lies in a chunk counted in
// that column. A column's height is the top of its highest filled block in voxels, raised to the
// highest of its eight neighbours (a march's point may stray a rounding error off the exact line
// into a neighbouring column); a column with nothing has `none`. Coarser levels hold the highest
// of their four children (a max pyramid), up to one cell over everything.
//
// The shader reads `getWords()`: level `levels - 1` (one cell) first, then each finer level, a
// level's cells row after row (x first), as 32-bit signed heights.

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

namespace quarrytide {

class ColumnHeights {
public:
    static constexpr int sideShift = 9;
    static constexpr int side = 1 << sideShift;
    static constexpr int levels = sideShift + 1;
    // The height of a column with nothing in it: below any ray.
    static constexpr int32_t none = -(1 << 30);
    // The top cell's height when a ray's position could read a chunk 4096 blocks above or below
    // it in the octree (linked chunks spanning maxSpan voxels or more): above any ray, so no ray
    // is ended early.
    static constexpr int32_t unbounded = 1 << 30;
    static constexpr int32_t maxSpan = 8192;

    ColumnHeights();

    // A chunk (base corner in blocks) linked with the given octree references of its blocks
    // (x + 16 y + 256 z), `air` standing for empty air; replaces what the chunk had.
    void setChunk(glm::ivec3 base, const std::array<uint32_t, 4096>& refs, uint32_t air);
    // One block of a linked chunk now holds something (filled) or empty air; a block of a chunk
    // not linked is ignored.
    void setBlock(glm::ivec3 block, bool filled);
    void removeChunk(glm::ivec3 base);
    // Every chunk unlinked at once.
    void clear();

    // The height of the cell at `level` holding the block column (x, y), in voxels.
    int32_t heightAt(int level, int x, int y) const;
    static uint32_t levelOffset(int level);
    const std::vector<uint32_t>& getWords() const { return words; }
    // Advanced by every change of the words.
    uint64_t getVersion() const { return version; }
    size_t getChunkCount() const { return chunks.size(); }

private:
    struct ChunkKey {
        int x, y, z;
        bool operator==(const ChunkKey&) const = default;
    };
    struct ChunkKeyHash {
        size_t operator()(const ChunkKey& key) const
        {
            return static_cast<size_t>(static_cast<uint32_t>(key.x) * 73856093u
                ^ static_cast<uint32_t>(key.y) * 19349663u ^ static_cast<uint32_t>(key.z) * 83492791u);
        }
    };
    // Per block column of a chunk (x + 16 y) the filled blocks, bit z.
    using Filled = std::array<uint16_t, 256>;
    static constexpr int slotsPerSide = side / 16;

    static int slotOf(glm::ivec3 base);
    // Works the raw heights of the chunks falling on one slot (a chunk column modulo side) out
    // again, then the neighbours' raised heights and the coarser levels over them.
    void updateSlot(int slot);
    void updateTop();
    uint32_t& word(int level, int x, int y);

    std::unordered_map<ChunkKey, Filled, ChunkKeyHash> chunks;
    // The linked chunks falling on each slot.
    std::vector<std::vector<ChunkKey>> slots;
    // Linked chunks per chunk z, for the span of the linked chunks.
    std::map<int, int> chunkLevels;
    // Per block column modulo side, the top of its highest filled block without its neighbours.
    std::vector<int32_t> raw;
    std::vector<uint32_t> words;
    uint64_t version = 0;
};

} // namespace quarrytide
