#pragma once
// The part of a machine that drives belts with electric energy: each tick it pays every belt of
// its list (its output belt and the belts branching from the machines at its end, three levels
// deep) the belt's weight from the machine's electric component, advances the paid belts every
// sixth paid tick, and tells the world's belt views which belts run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machines/MachineComponent.h"

namespace quarrytide {

class Belt;

class BeltMotorComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:beltMotorComponent";
    // Paid ticks between two advances of a driven belt.
    static constexpr uint64_t ticksPerStep = 6;

    // The machine must carry an ElectricComponent when it drives belts.
    explicit BeltMotorComponent(Machine& machine);

    // The counter as a little-endian u64.
    void serializeState(std::vector<uint8_t>& out) override;
    // Fewer than 8 bytes leave the counter as it is; bytes after the eighth are ignored.
    void deserializeState(const uint8_t* data, size_t size) override;

    // Drives belt and its branch belts for one tick; true when at least one was paid for. A list
    // without items costs nothing and keeps the counter.
    bool tryAdvance(const std::shared_ptr<Belt>& belt);
    // Appends the belts branching from the machine at belt's end, and theirs, down to depth 3.
    // The list is kept as collected: a belt reached along two ways is listed (and paid) twice.
    void walkBranchingBelts(const std::shared_ptr<Belt>& belt, std::vector<std::shared_ptr<Belt>>& out, int depth);

    uint64_t getCounter() const { return counter; }

private:
    // Ticks in which at least one driven belt was paid for.
    uint64_t counter = 0;
};

} // namespace quarrytide
