#pragma once
// Owns every belt of one local world and keeps them in step with the blocks: conveyor blocks add
// and remove segments, machines acquire the belts that leave them, items are handed to whatever
// lies at a position, and all belts live in the world file as "belts.dat" (a u32 count, then the
// belt records in the manager's order). The world builds it and loads it when it opens, and saves
// it at every commit.
//
// World thread only. Belts are kept in creation order, and a removal moves the last belt into
// the freed place; every "first belt that ..." below means the first in that order. Position
// indexes find those belts without walking the list; they never change which belt is found.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"
#include "foundation/Side.h"
#include "machines/belts/Belt.h"
#include "storage/StoredFileKind.h"

namespace quarrytide {

class ItemStack;
class LocalWorld;

class BeltManager {
public:
    static constexpr const char* fileName = "belts.dat";
    // Belts grow with the world: a conveyor block holds at most two items, about 150 bytes of
    // record. 64 MiB, the room of every record that grows with the world, holds over 200,000
    // conveyor blocks full of items.
    static constexpr StoredFileKind fileKind { "belts.dat file", uint64_t(64) << 20 };

    explicit BeltManager(LocalWorld& world);
    ~BeltManager();
    BeltManager(const BeltManager&) = delete;
    BeltManager& operator=(const BeltManager&) = delete;

    // Reads "belts.dat" through the world's plan; gives every belt a fresh id and reports it to
    // the world. A missing or damaged file gives no belts at all.
    void load();
    // Plans "belts.dat" with every belt.
    void save();

    // The operational belt that leaves the machine at pos on side: the one already there, the
    // conveyor line starting right in front of the machine (taken over), or a new 1-block belt.
    std::shared_ptr<Belt> acquireOperationalBelt(glm::ivec3 pos, Side side);
    // A conveyor block heading side was placed at pos: it extends the belt ending there, joins
    // the line starting in front of it, or starts a belt of its own.
    void addBeltSegment(glm::ivec3 pos, Side side);
    // The block at pos no longer carries belts: every belt covering it loses that block, and the
    // items on it drop into the world at the block's centre.
    void removeBeltSegment(glm::ivec3 pos);
    // Offers the stack to whatever is at pos, entering through its face side: a machine (also
    // through its casing), a belt, a solid block (which refuses) or open space (the whole stack
    // drops). A position whose chunk is not ready takes nothing. The caller sees in its stack what
    // was taken.
    void tryInsertInto(glm::ivec3 pos, Side side, ItemStack& stack);
    // Advances the first belt covering pos by one step.
    void tryAdvanceBelt(glm::ivec3 pos);

    const std::vector<std::shared_ptr<Belt>>& getBelts() const { return belts; }

    // The whole file: every belt is read, or none.
    static size_t decodeBelts(const uint8_t* data, size_t length, std::vector<std::shared_ptr<Belt>>& belts);
    static void encodeBelts(std::vector<uint8_t>& out, const std::vector<std::shared_ptr<Belt>>& belts);

private:
    // Almost every key holds one belt: a multimap keeps each entry in a single node.
    using IndexMap = std::unordered_multimap<glm::ivec3, size_t, PositionHash>;

    // The list position of the first belt covering pos at or after position from.
    std::optional<size_t> findCovering(glm::ivec3 pos, size_t from = 0) const;
    // The first belt with that start (or end position) and direction, optionally only one that
    // is not operational.
    std::optional<size_t> findStartingAt(glm::ivec3 pos, Side direction, bool onlyConveyors) const;
    std::optional<size_t> findEndingAt(glm::ivec3 pos, Side direction) const;

    std::shared_ptr<Belt> makeBelt(glm::ivec3 start, Side direction, bool operational);
    void append(std::shared_ptr<Belt> belt);
    // Moves the last belt into the place of the belt at index and drops the last.
    void removeAt(size_t index);
    void join(size_t first, size_t second);
    // Takes block k out of the belt at index; answers whether the belt at index was removed.
    bool removeBlock(size_t index, uint32_t k, glm::ivec3 pos);
    void split(size_t index, uint32_t k, glm::ivec3 pos);
    void dropAt(glm::ivec3 pos, ItemStack& stack);
    void deliverToMachine(glm::ivec3 machinePos, Side side, ItemStack& stack);
    // Whether a casing at pos belongs to a machine; delivers to it when one is found.
    bool tryDeliverThroughCasing(glm::ivec3 pos, Side side, ItemStack& stack);
    void reportConveyor(const Belt& belt);

    // The indexes follow each belt's start, end position and line; a belt's entries are taken
    // out before its start, length or list position changes and put back afterwards.
    void index(size_t position);
    void unindex(size_t position);
    // Calls visit(index, key) for the belt's start, end and line entries.
    template <typename Visit> void visitIndexEntries(size_t position, const Visit& visit);
    static glm::ivec3 lineKey(glm::ivec3 pos, int axis);

    LocalWorld& world;
    std::vector<std::shared_ptr<Belt>> belts;
    IndexMap byStart;
    IndexMap byEnd;
    // Per axis: the belts along that axis through a position whose coordinate on the axis is 0.
    std::array<IndexMap, 3> byLine;
};

} // namespace quarrytide
