#pragma once
// The fixed list of item stacks of an inventory machine, with the slot-list field of its machine
// state, and the table of data triggers of machines that have one. The list never changes length:
// slot numbers outside it read as an empty stack and writes to them are ignored, and a saved list
// of another length is not taken over. Both come from files and panels, so they are checked
// before they are kept.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "world/DataLink.h"

namespace quarrytide {

class MachineSlots {
public:
    explicit MachineSlots(size_t count);

    int count() const { return static_cast<int>(stacks.size()); }
    bool isValid(int slot) const { return slot >= 0 && slot < count(); }
    // A copy of the slot's stack; an empty stack for a slot outside the list.
    ItemStack get(int slot) const;
    // Replaces the slot's stack; a slot outside the list is ignored.
    void set(int slot, ItemStack stack);
    // The machine's own access to one of its slots; the slot must exist.
    ItemStack& operator[](int slot) { return stacks[static_cast<size_t>(slot)]; }

    // The slot list: a u32 count, then each stack's record.
    void serialize(std::vector<uint8_t>& out) const;
    // Reads a saved slot list and answers the bytes it used, 0 when it did not decode. A list of
    // another length is passed over whole and the slots stay as they are, with one warning that
    // names the machine kind and its position: a file of another build keeps what it can.
    size_t deserialize(const uint8_t* data, size_t size, std::string_view machineKind, glm::ivec3 pos);

private:
    std::vector<ItemStack> stacks;
};

// The inventory side of a machine with a fixed slot list: the slot operations over its slots.
// Machines whose slots accept only some stacks, or react to a new stack, override the rest.
class SlottedInventory : public IInventory {
public:
    explicit SlottedInventory(size_t count);

    int getNumSlots() override;
    ItemStack getStackInSlot(int slot) override;
    void setStackInSlot(int slot, ItemStack stack) override;

protected:
    MachineSlots slots;
};

// The state of an inventory machine with an on/off switch: the slot list, then the switch as one
// byte. Reading takes the switch when a byte follows a list that decoded.
void serializeSlotsAndSwitch(std::vector<uint8_t>& out, const MachineSlots& slots, bool switchedOn);
void deserializeSlotsAndSwitch(const uint8_t* data, size_t size, MachineSlots& slots, bool& switchedOn,
    std::string_view machineKind, glm::ivec3 pos);

// Takes one item of the input and adds the result to the output, which is empty or merges it.
void deliverOneItem(ItemStack& input, ItemStack& output, ItemStack result);

// Reads u32 (or i32) values in order from data + used onwards, each while 4 bytes remain for
// it; the values read before a missing one keep their new contents.
void deserializeValuesWhilePresent(
    const uint8_t* data, size_t size, size_t used, std::initializer_list<uint32_t*> values);
void deserializeValuesWhilePresent(
    const uint8_t* data, size_t size, size_t used, std::initializer_list<int32_t*> values);

// Reads a slot list into slots. A list of another length than the machine's keeps the constructed
// slots, with one warning naming the machine kind and position, since the machine's slot roles
// depend on their number. Answers the bytes used, 0 when no list decoded.
size_t deserializeSlotList(
    std::string_view machineKind, glm::ivec3 pos, const uint8_t* data, size_t size, std::vector<ItemStack>& slots);

// The slot at index, or null for an index outside the list.
ItemStack* findSlot(std::vector<ItemStack>& slots, int index);
// A copy of the slot at index; an empty stack for an index outside the list.
ItemStack copySlot(std::vector<ItemStack>& slots, int index);
// Replaces the slot at index; false, and nothing changed, for an index outside the list.
bool replaceSlot(std::vector<ItemStack>& slots, int index, ItemStack stack);

// Whether a channel read from a file or a panel names one of the four bits of the channel set.
inline bool isChannelBit(DataLink::Channel channel)
{
    return static_cast<uint8_t>(channel) <= static_cast<uint8_t>(DataLink::Channel::Magenta);
}

// Whether a trigger value and a channel name an entry a machine can keep: a channel is a bit
// index into the four-bit channel set.
template <typename Trigger> bool isValidTriggerEntry(Trigger trigger, DataLink::Channel channel, Trigger maxTrigger)
{
    return static_cast<uint8_t>(trigger) <= static_cast<uint8_t>(maxTrigger) && isChannelBit(channel);
}

// Drops the entries of a stored trigger table that no panel could have made.
template <typename Trigger>
void dropInvalidTriggerEntries(std::unordered_map<Trigger, DataLink::Channel>& table, Trigger maxTrigger)
{
    std::erase_if(
        table, [maxTrigger](const auto& entry) { return !isValidTriggerEntry(entry.first, entry.second, maxTrigger); });
}

template <typename Trigger> using TriggerChannelTable = std::unordered_map<Trigger, DataLink::Channel>;

// The trigger's channel, or none.
template <typename Trigger>
std::optional<DataLink::Channel> findTriggerChannel(const TriggerChannelTable<Trigger>& table, Trigger trigger)
{
    const auto entry = table.find(trigger);
    if (entry == table.end())
        return std::nullopt;
    return entry->second;
}

// A panel's edit: sets the trigger's channel or, without one, removes the entry. Refuses (false,
// nothing changed) a trigger above maxTrigger and a channel above 3.
template <typename Trigger>
bool setTriggerChannel(
    TriggerChannelTable<Trigger>& table, Trigger trigger, std::optional<DataLink::Channel> channel, Trigger maxTrigger)
{
    if (!isValidTriggerEntry(trigger, channel.value_or(DataLink::Channel::Red), maxTrigger))
        return false;
    if (channel)
        table.insert_or_assign(trigger, *channel);
    else
        table.erase(trigger);
    return true;
}

} // namespace quarrytide
