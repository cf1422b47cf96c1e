#pragma once
// The substation: a 2,000,000 J store at the heart of a steel-casing structure. It charges from
// the casing's energy-input port and from an energy item, charges an energy item, gives energy to
// the network on every face, drives up to four data channels by conditions on its stored energy,
// and shows its charge level (0 to 3) in bits 2 and up of its block meta.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "storage/Serialization.h"

namespace quarrytide {

class MSubstation : public Machine, public IInventory, public IElectricMachine, public IDataMachine {
public:
    enum class Operator : uint8_t { Never = 0, Below = 1, Above = 2 };

    struct Condition {
        Operator op = Operator::Never;
        int32_t value = 0;
    };

    // Energy per tick that entered and left the store.
    struct Stats {
        int32_t powerIn = 0;
        int32_t powerOut = 0;
    };

    using ConditionMap = std::unordered_map<DataLink::Channel, Condition>;

    static constexpr int slotCount = 2;
    static constexpr int inputSlotIndex = 0;
    static constexpr int outputSlotIndex = 1;
    static constexpr int32_t capacity = 2000000;
    static constexpr int maxLevel = 3;
    static constexpr uint8_t orientationBits = 0x3;
    static constexpr int levelShift = 2;

    MSubstation(LocalWorld& world, glm::ivec3 pos);

    // Measures what left since the last tick, charges from the input item and the casing port,
    // charges the output item, then shows the level in the meta.
    void update() override;
    // The slot list, the conditions (u32 count, then u8 channel, u8 operator, i32 value), then the
    // stats as a byte vector of 8 bytes.
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops quietly at the first part that is missing or fails. A slot list of another length than
    // 2 keeps the constructed slots (with a warning); conditions on a channel above 3 are dropped.
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    // An empty stack for an index outside the slots.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slots.
    void setStackInSlot(int slot, ItemStack stack) override;
    // Both slots take items that store energy (one charges the store, the other is charged).
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    Side getDataInputSide() override;
    // The channels whose condition holds now.
    DataLink::ChannelSet getActiveChannels() override;

    ItemStack& inputSlot() { return stacks[inputSlotIndex]; }
    ItemStack& outputSlot() { return stacks[outputSlotIndex]; }

    // The panel's operations.
    int getEnergy();
    // Sets the channel's condition and advances the update counter. Refuses (false, nothing
    // changed) a channel above 3: the value comes from a client and names a bit of the set.
    bool setCondition(DataLink::Channel channel, Operator op, int32_t value);
    const ConditionMap& getChannelConditions() const { return conditions; }
    int getChannelUpdateCounter() const { return channelUpdateCounter; }
    const Stats& getStats() const { return stats; }

    bool isConditionTrue(const Condition& condition);
    // The level shown in the meta for a stored energy: 0 to 3.
    static int levelOf(int32_t energy);

private:
    void showLevel(std::optional<uint8_t> oldMeta);

    std::vector<ItemStack> stacks;
    Stats stats;
    std::optional<int32_t> lastEnergy;
    ConditionMap conditions;
    int channelUpdateCounter = 0;
};

// A condition's record: the operator byte, then the value as an i32.
template <> struct SerialCodec<MSubstation::Condition> {
    static void encode(std::vector<uint8_t>& out, const MSubstation::Condition& condition)
    {
        serializeInto(out, condition.op, condition.value);
    }
    static size_t decode(const uint8_t* data, size_t length, MSubstation::Condition& condition)
    {
        return deserialize(data, length, condition.op, condition.value);
    }
};

} // namespace quarrytide
