#pragma once
// The machines of a local world: the list in creation order that the tick walks (a removal moves
// the last machine into the gap), an index by position that holds at most one machine per
// position, and the table of block ids and positions that "machtab.dat" keeps, from which the
// machines are recreated when the world opens. The world's thread only.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"
#include "world/LocalWorldRecords.h"

namespace quarrytide {

class Machine;

class MachineTable {
public:
    using Entry = LocalWorldRecords::MachineTableEntry;

    MachineTable();
    ~MachineTable();
    MachineTable(const MachineTable&) = delete;
    MachineTable& operator=(const MachineTable&) = delete;

    const std::vector<std::shared_ptr<Machine>>& getMachines() const { return machines; }
    // Null when no machine stands there.
    std::shared_ptr<Machine> find(glm::ivec3 pos) const;
    // Appends the machine; false, and nothing added, when its position has one already.
    bool add(std::shared_ptr<Machine> machine);
    // Takes the machine at pos out of the list; null when there is none.
    std::shared_ptr<Machine> remove(glm::ivec3 pos);
    void clear();

    // The saved table: as read from the file until the machines change, then as they stand.
    const std::vector<Entry>& getEntries() const { return entries; }
    void setEntries(std::vector<Entry> loaded) { entries = std::move(loaded); }
    // The list changed since the entries were last taken from it (or must be written anew).
    bool isDirty() const { return dirty; }
    void markDirty() { dirty = true; }
    // Takes the entries from the machines and clears the dirty mark.
    void refreshEntries();

private:
    std::vector<std::shared_ptr<Machine>> machines;
    std::unordered_map<glm::ivec3, size_t, PositionHash> indexByPosition;
    std::vector<Entry> entries;
    bool dirty = false;
};

}  // namespace quarrytide
