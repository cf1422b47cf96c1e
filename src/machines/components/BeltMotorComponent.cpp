/*
 * Collects the belts a machine drives, charges for them one by one and steps those that were paid
 * for. The list is rebuilt on every call by walking from belt end to machine to branching belts,
 * so changed connections count from the next call. One saved counter sets the pace for the whole
 * list.
 */
#include "machines/components/BeltMotorComponent.h"

#include <algorithm>

#include "foundation/Side.h"
#include "machines/IBeltMachine.h"
#include "machines/Machine.h"
#include "machines/belts/Belt.h"
#include "machines/components/ElectricComponent.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
constexpr int maxBranchDepth = 3;
} // namespace

BeltMotorComponent::BeltMotorComponent(Machine& machine)
    : MachineComponent(machine)
{
}

void BeltMotorComponent::serializeState(std::vector<uint8_t>& out) { serializeInto(out, counter); }

void BeltMotorComponent::deserializeState(const uint8_t* data, size_t size)
{
    if (size < sizeof(counter))
        return;
    deserialize(data, size, counter);
}

bool BeltMotorComponent::tryAdvance(const std::shared_ptr<Belt>& belt)
{
    std::vector<std::shared_ptr<Belt>> driven { belt };
    walkBranchingBelts(belt, driven, 0);
    LocalWorld& world = machine.getWorld();
    const bool anyItems = std::any_of(driven.begin(), driven.end(), [](const auto& each) { return each->hasItems(); });
    if (!anyItems) {
        // Reporting every belt as not running keeps their views from moving on while nothing is
        // driven.
        for (const auto& each : driven)
            world.onBeltUpdated(*each, false);
        return false;
    }
    ElectricComponent& electric = machine.getComponent<ElectricComponent>();
    bool anyPaid = false;
    // Payment is per belt in list order, the output belt first, so with little energy earlier
    // belts may run while later ones stand. A belt unpaid on a stepping tick misses that step.
    for (const auto& each : driven) {
        const int32_t weight = each->getWeight();
        electric.rechargeFrom(Side::Bottom, weight);
        const bool paid = electric.tryConsume(weight);
        // Every paid belt of the list moves in the same tick: the counter rises after the list.
        if (paid && counter % ticksPerStep == 0)
            each->advance(world);
        world.onBeltUpdated(*each, paid);
        anyPaid = anyPaid || paid;
    }
    // Counting from 0, the first paid tick steps the belts, then the 7th and the 13th.
    if (anyPaid)
        ++counter;
    return anyPaid;
}

void BeltMotorComponent::walkBranchingBelts(
    const std::shared_ptr<Belt>& belt, std::vector<std::shared_ptr<Belt>>& out, int depth)
{
    // The walk starts at depth 0, so machines are looked up at depths 0, 1 and 2. This limit also
    // ends the walk when belts form a loop.
    if (depth == maxBranchDepth)
        return;
    const std::shared_ptr<Machine> next = machine.getWorld().getMachine(belt->getEndPos());
    auto* const beltMachine = dynamic_cast<IBeltMachine*>(next.get());
    if (!beltMachine)
        return;
    const size_t before = out.size();
    beltMachine->getBeltsBranchingFrom(belt->direction.opposite(), out);
    // The end is fixed before recursing, because deeper calls append to the same list and walk
    // their own belts.
    const size_t after = out.size();
    for (size_t i = before; i < after; ++i) {
        // out grows during the walk, so the branch is held by a copy of its pointer.
        const std::shared_ptr<Belt> branch = out[i];
        walkBranchingBelts(branch, out, depth + 1);
    }
}

} // namespace quarrytide
