#pragma once
// The machines of a local world: the list in creation order that the tick walks (a removal moves
// the last machine into the gap), an index by position that holds at most one machine per
// position, and the table of block ids and positions that "machtab.dat" keeps, from which the
// machines are recreated when the world opens. Beside each machine it keeps the bytes of its
// machine file as last planned, so that a commit writes only the files that changed. The world's
// thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"
#include "world/LocalWorldRecords.h"

namespace quarrytide {

class DataUpdatePlanner;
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
    // storedFile holds the bytes its machine file already has in the world file (empty when it
    // has none): the file is planned again only once the machine's bytes differ from them.
    bool add(std::shared_ptr<Machine> machine, std::vector<uint8_t> storedFile = {});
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

    // Serialises every machine and plans the files whose bytes differ from those last planned
    // (or stored); returns how many it planned. The planned bytes are those a full rewrite would
    // write, taken in one tick, so the files of one commit agree with each other.
    size_t planChangedFiles(DataUpdatePlanner& planner);

private:
    std::vector<std::shared_ptr<Machine>> machines;
    std::unordered_map<glm::ivec3, size_t, PositionHash> indexByPosition;
    std::vector<Entry> entries;
    // At the index of the machine they belong to.
    std::vector<std::vector<uint8_t>> plannedFiles;
    // Reused by every serialisation, so that an unchanged machine costs no allocation.
    std::vector<uint8_t> scratch;
    bool dirty = false;
};

} // namespace quarrytide
