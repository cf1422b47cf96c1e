#pragma once
// The part of a machine that gives it its output belts: for each side on which the machine sends
// items out, the operational belt that starts on the machine's block and heads that way. When
// the machine goes, its block is taken out of those belts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Side.h"
#include "machines/MachineComponent.h"

namespace quarrytide {

class Belt;
class IBeltMachine;

class BeltComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:beltComponent";

    // The machine must offer IBeltMachine.
    explicit BeltComponent(Machine& machine);

    // The belts live in "belts.dat"; the component keeps nothing of its own.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;
    // Every belt starting on the machine's block loses that block.
    void onRemoving() override;

    // The output belt on side; the first call for a side acquires it from the world's belt
    // manager, later calls return the same belt.
    std::shared_ptr<Belt> getOutputBelt(Side side);

private:
    IBeltMachine& beltMachine;
    std::array<std::shared_ptr<Belt>, 6> outputBelts;
};

} // namespace quarrytide
