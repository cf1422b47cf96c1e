/*
 * Keeps a fill mask for each linked chunk and derives a pyramid of maximum heights from the masks.
 * An edit of a chunk or block changes its mask first, keeping `slots` and `chunkLevels` in step,
 * then has updateSlot rebuild the one 16 by 16 area it touches: raw heights, widened level 0,
 * coarser cells, top cell, in that order, since each reads the one before. clear resets all of it
 * directly. The version advances after the words have changed.
 */
#include "view/ColumnHeights.h"

#include <algorithm>

namespace quarrytide {

namespace {
// The mask works as a modulo because `side` is a power of two, and it brings negatives into range
// too: -1 becomes 511.
constexpr int wrap(int v) { return v & (ColumnHeights::side - 1); }

uint32_t asWord(int32_t height) { return static_cast<uint32_t>(height); }

int32_t asHeight(uint32_t word) { return static_cast<int32_t>(word); }

// The top (exclusive) in voxels of the highest block set in a chunk column's mask, none if empty.
int32_t topOf(int baseZ, uint16_t filled)
{
    if (filled == 0)
        return ColumnHeights::none;
    int highest = 15;
    // Ends at bit 0 at the latest, since an empty mask has returned already.
    while ((filled >> highest) == 0)
        --highest;
    // With baseZ 16 and bit 3 the highest, the top is (16 + 3 + 1) * 8 = 160 voxels.
    return (baseZ + highest + 1) * 8;
}
} // namespace

ColumnHeights::ColumnHeights()
    : slots(static_cast<size_t>(slotsPerSide * slotsPerSide))
    , raw(static_cast<size_t>(side * side), none)
    , words(levelOffset(0) + static_cast<size_t>(side * side), asWord(none))
{
}

// Takes levels 0 to 9. Level 9 starts at 0, level 8 at 3 & 0x55555555 = 1, and level 7 at 15 &
// 0x55555555 = 5, after the 1 + 4 cells above it.
uint32_t ColumnHeights::levelOffset(int level)
{
    // The levels above hold 4^0 + 4^1 + ... cells: every second bit up to theirs.
    return 0x55555555u & ((1u << (2 * (levels - 1 - level))) - 1u);
}

uint32_t& ColumnHeights::word(int level, int x, int y)
{
    const int cells = side >> level;
    // Takes cell coordinates, not blocks, and wraps them at the level's own width.
    return words[levelOffset(level) + static_cast<uint32_t>((x & (cells - 1)) + (y & (cells - 1)) * cells)];
}

int32_t ColumnHeights::heightAt(int level, int x, int y) const
{
    const int cells = side >> level;
    // Wraps in blocks before scaling down to cells: x = -1 at level 4 gives 511 >> 4 = 31, the
    // last cell of the row.
    const int cx = wrap(x) >> level;
    const int cy = wrap(y) >> level;
    return asHeight(words[levelOffset(level) + static_cast<uint32_t>(cx + cy * cells)]);
}

int ColumnHeights::slotOf(glm::ivec3 base)
{
    // Chunks 512 blocks apart share a slot, as do all chunks of one vertical stack. A base x of
    // -16 gives -1 & 31 = 31.
    const int cx = (base.x >> 4) & (slotsPerSide - 1);
    const int cy = (base.y >> 4) & (slotsPerSide - 1);
    return cx + cy * slotsPerSide;
}

void ColumnHeights::setChunk(glm::ivec3 base, const std::array<uint32_t, 4096>& refs, uint32_t air)
{
    Filled filled {};
    for (int index = 0; index < 4096; ++index) {
        // The low eight bits of the index are the column, the high four the z: index 786 is column
        // 18 (x 2, y 1) at z 3.
        if (refs[static_cast<size_t>(index)] != air)
            filled[static_cast<size_t>(index & 255)] |= static_cast<uint16_t>(1u << (index >> 8));
    }
    const ChunkKey key { base.x, base.y, base.z };
    const auto [found, inserted] = chunks.insert_or_assign(key, filled);
    // A replaced chunk is already listed and counted. Counting it again would keep its level in
    // `chunkLevels` after its removal and overstate the span.
    if (inserted) {
        slots[static_cast<size_t>(slotOf(base))].push_back(key);
        ++chunkLevels[base.z];
    }
    updateSlot(slotOf(base));
}

void ColumnHeights::setBlock(glm::ivec3 block, bool filled)
{
    // Clearing the low bits rounds down for negatives as well: block -1 lies in the chunk at -16,
    // at local position 15.
    const glm::ivec3 base { block.x & ~15, block.y & ~15, block.z & ~15 };
    const auto found = chunks.find({ base.x, base.y, base.z });
    if (found == chunks.end())
        return;
    uint16_t& mask = found->second[static_cast<size_t>((block.x & 15) + 16 * (block.y & 15))];
    const uint16_t bit = static_cast<uint16_t>(1u << (block.z & 15));
    const uint16_t updated = filled ? static_cast<uint16_t>(mask | bit) : static_cast<uint16_t>(mask & ~bit);
    // An edit that changes nothing skips the rebuild and leaves the version alone.
    if (updated == mask)
        return;
    mask = updated;
    updateSlot(slotOf(base));
}

void ColumnHeights::removeChunk(glm::ivec3 base)
{
    const ChunkKey key { base.x, base.y, base.z };
    if (chunks.erase(key) == 0)
        return;
    // The key must leave the slot before updateSlot runs, whose chunks.at would throw for a chunk
    // already erased.
    std::erase(slots[static_cast<size_t>(slotOf(base))], key);
    // Levels that reach zero are dropped because updateTop takes the first and last keys as the
    // linked range.
    if (--chunkLevels[base.z] == 0)
        chunkLevels.erase(base.z);
    updateSlot(slotOf(base));
}

void ColumnHeights::clear()
{
    if (chunks.empty())
        return;
    chunks.clear();
    for (std::vector<ChunkKey>& slot : slots)
        slot.clear();
    chunkLevels.clear();
    std::fill(raw.begin(), raw.end(), none);
    std::fill(words.begin(), words.end(), asWord(none));
    ++version;
}

void ColumnHeights::updateSlot(int slot)
{
    const int x0 = (slot % slotsPerSide) * 16;
    const int y0 = (slot / slotsPerSide) * 16;
    // Starts again from `none`, as the maximum below can only raise a height and an edit may have
    // lowered one.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            raw[static_cast<size_t>(x0 + x + (y0 + y) * side)] = none;
    }
    for (const ChunkKey& key : slots[static_cast<size_t>(slot)]) {
        const Filled& filled = chunks.at(key);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                int32_t& top = raw[static_cast<size_t>(x0 + x + (y0 + y) * side)];
                top = std::max(top, topOf(key.z, filled[static_cast<size_t>(x + 16 * y)]));
            }
        }
    }
    // Level 0 over the slot and the ring of columns around it, each the highest of itself and
    // its eight neighbours.
    for (int y = y0 - 1; y <= y0 + 16; ++y) {
        // The ring is needed because a column on the slot's edge also raises columns just outside
        // it. For slot 0, x runs from -1 to 16, and -1 wraps to 511.
        for (int x = x0 - 1; x <= x0 + 16; ++x) {
            int32_t highest = none;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx)
                    highest = std::max(highest, raw[static_cast<size_t>(wrap(x + dx) + wrap(y + dy) * side)]);
            }
            word(0, wrap(x), wrap(y)) = asWord(highest);
        }
    }
    // The coarser cells over that ring, below the top one: at level k the cells from (x0 - 1) >> k to (x0 + 16) >> k,
    // wrapped.
    for (int level = 1; level < levels - 1; ++level) {
        const int cells = side >> level;
        const int lowX = (x0 - 1) >> level;
        const int highX = (x0 + 16) >> level;
        const int lowY = (y0 - 1) >> level;
        const int highY = (y0 + 16) >> level;
        for (int cy = lowY; cy <= highY; ++cy) {
            for (int cx = lowX; cx <= highX; ++cx) {
                const int x = cx & (cells - 1);
                const int y = cy & (cells - 1);
                int32_t highest = none;
                // Bit 0 of k picks the child in x, bit 1 the child in y.
                for (int k = 0; k < 4; ++k)
                    highest = std::max(highest, asHeight(word(level - 1, 2 * x + (k & 1), 2 * y + (k >> 1))));
                word(level, x, y) = asWord(highest);
            }
        }
    }
    updateTop();
    ++version;
}

void ColumnHeights::updateTop()
{
    int32_t highest = none;
    for (int k = 0; k < 4; ++k)
        highest = std::max(highest, asHeight(word(levels - 2, k & 1, k >> 1)));
    if (!chunkLevels.empty()) {
        // The 16 takes in the highest chunk's own blocks. Chunks at z 0 and 1008 span 1024 * 8 =
        // 8192 voxels, which reaches maxSpan; 0 and 992 give 8064, which does not.
        const int32_t span = (chunkLevels.rbegin()->first + 16 - chunkLevels.begin()->first) * 8;
        if (span >= maxSpan)
            highest = unbounded;
    }
    word(levels - 1, 0, 0) = asWord(highest);
}

} // namespace quarrytide
