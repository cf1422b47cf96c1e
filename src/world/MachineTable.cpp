/*
 * Stores the machines and their last planned file bytes in two parallel vectors, with a map from
 * position to index. Adding, removing and clearing change all three together, so that one index
 * means the same machine throughout; planChangedFiles depends on this pairing when it compares
 * bytes.
 */
#include "world/MachineTable.h"

#include <utility>

#include "machines/Machine.h"
#include "storage/DataUpdatePlanner.h"

namespace quarrytide {

MachineTable::MachineTable() = default;

MachineTable::~MachineTable() = default;

std::shared_ptr<Machine> MachineTable::find(glm::ivec3 pos) const
{
    const auto found = indexByPosition.find(pos);
    return found == indexByPosition.end() ? nullptr : machines[found->second];
}

bool MachineTable::add(std::shared_ptr<Machine> machine, std::vector<uint8_t> storedFile)
{
    // Reads the position and the coming index before the machine is moved into the list.
    const auto [it, inserted] = indexByPosition.try_emplace(machine->pos, machines.size());
    if (!inserted)
        return false;
    machines.push_back(std::move(machine));
    plannedFiles.push_back(std::move(storedFile));
    dirty = true;
    return true;
}

std::shared_ptr<Machine> MachineTable::remove(glm::ivec3 pos)
{
    const auto found = indexByPosition.find(pos);
    if (found == indexByPosition.end())
        return nullptr;
    const size_t index = found->second;
    indexByPosition.erase(found);
    std::shared_ptr<Machine> removed = std::move(machines[index]);
    // Removing A from A, B, C puts C at index 0 and leaves B at 1. For the last machine this is
    // skipped: its slot is already null, and reading its position would crash.
    if (index != machines.size() - 1) {
        machines[index] = std::move(machines.back());
        plannedFiles[index] = std::move(plannedFiles.back());
        indexByPosition[machines[index]->pos] = index;
    }
    machines.pop_back();
    plannedFiles.pop_back();
    dirty = true;
    return removed;
}

// Leaves the saved entries and the dirty mark as they are.
void MachineTable::clear()
{
    machines.clear();
    plannedFiles.clear();
    indexByPosition.clear();
}

void MachineTable::refreshEntries()
{
    dirty = false;
    entries.clear();
    entries.reserve(machines.size());
    for (const auto& machine : machines)
        entries.push_back({ machine->blockId, machine->pos });
}

size_t MachineTable::planChangedFiles(DataUpdatePlanner& planner)
{
    size_t planned = 0;
    for (size_t index = 0; index < machines.size(); ++index) {
        scratch.clear();
        machines[index]->serializeMachineFile(scratch);
        std::vector<uint8_t>& last = plannedFiles[index];
        // A machine that serialises to nothing and has no stored file also matches, so no file is
        // planned.
        if (scratch == last)
            continue;
        last.assign(scratch.begin(), scratch.end());
        planner.write(machines[index]->getFilePath(), scratch);
        ++planned;
    }
    return planned;
}

} // namespace quarrytide
