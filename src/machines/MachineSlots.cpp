/*
 * Keeps a machine's stacks in a vector whose length is set at construction, and offers the same
 * bounds-checked access to machines that hold a bare vector. Saved state is read front to back:
 * the slot list comes first, and the byte count it answers tells the readers of the switch and of
 * the number values where to go on. A count of 0 means the list did not decode, so the position of
 * whatever follows is unknown.
 */
#include "machines/MachineSlots.h"

#include <string>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "storage/Serialization.h"

namespace quarrytide {

MachineSlots::MachineSlots(size_t count)
    : stacks(count)
{
}

ItemStack MachineSlots::get(int slot) const
{
    if (!isValid(slot))
        return ItemStack();
    return stacks[static_cast<size_t>(slot)];
}

void MachineSlots::set(int slot, ItemStack stack)
{
    if (isValid(slot))
        stacks[static_cast<size_t>(slot)] = std::move(stack);
}

void MachineSlots::serialize(std::vector<uint8_t>& out) const { serializeInto(out, stacks); }

size_t MachineSlots::deserialize(const uint8_t* data, size_t size, std::string_view machineKind, glm::ivec3 pos)
{
    return deserializeSlotList(machineKind, pos, data, size, stacks);
}

SlottedInventory::SlottedInventory(size_t count)
    : slots(count)
{
}

int SlottedInventory::getNumSlots() { return slots.count(); }

ItemStack SlottedInventory::getStackInSlot(int slot) { return slots.get(slot); }

void SlottedInventory::setStackInSlot(int slot, ItemStack stack) { slots.set(slot, std::move(stack)); }

void serializeSlotsAndSwitch(std::vector<uint8_t>& out, const MachineSlots& slots, bool switchedOn)
{
    slots.serialize(out);
    serializeInto(out, switchedOn);
}

void deserializeSlotsAndSwitch(const uint8_t* data, size_t size, MachineSlots& slots, bool& switchedOn,
    std::string_view machineKind, glm::ivec3 pos)
{
    const size_t used = slots.deserialize(data, size, machineKind, pos);
    // A list of the wrong length still answers its byte count, so the switch behind it is read
    // even when the stacks are not taken over. Without a byte at data[used] the switch keeps its
    // value.
    if (used && used < size)
        switchedOn = data[used] != 0;
}

// Nothing here checks the item kind or the stack limit: the caller must already know that the
// result fits. An output of 5 with a result of 2 simply becomes 7.
void deliverOneItem(ItemStack& input, ItemStack& output, ItemStack result)
{
    if (output.isEmpty())
        output = std::move(result);
    else
        output.count += result.count;
    input.extractOne();
}

namespace {
// Needs used <= size, as size - used is unsigned and would wrap. With size 27 and used 20, the
// first value takes bytes 20 to 23; the second finds 3 bytes left, so it and those after it keep
// their contents.
template <typename Value>
void deserializeWhilePresent(const uint8_t* data, size_t size, size_t used, std::initializer_list<Value*> values)
{
    for (Value* const value : values) {
        const size_t valueBytes = quarrytide::deserialize(data + used, size - used, *value);
        if (!valueBytes)
            return;
        used += valueBytes;
    }
}
} // namespace

void deserializeValuesWhilePresent(
    const uint8_t* data, size_t size, size_t used, std::initializer_list<uint32_t*> values)
{
    deserializeWhilePresent(data, size, used, values);
}

void deserializeValuesWhilePresent(
    const uint8_t* data, size_t size, size_t used, std::initializer_list<int32_t*> values)
{
    deserializeWhilePresent(data, size, used, values);
}

size_t deserializeSlotList(
    std::string_view machineKind, glm::ivec3 pos, const uint8_t* data, size_t size, std::vector<ItemStack>& slots)
{
    // Decoded into a list of its own, so that slots stays untouched until both the decoding and
    // the length are known to be good.
    std::vector<ItemStack> decoded;
    const size_t used = deserialize(data, size, decoded);
    if (!used)
        return 0;
    if (decoded.size() == slots.size()) {
        slots = std::move(decoded);
        return used;
    }
    Log::warn(
        formatString("$+ at $+ $+ $+: the saved slot list holds $+ stacks instead of $+; the slots stay as they were",
            std::string(machineKind), pos.x, pos.y, pos.z, decoded.size(), slots.size()));
    // The skipped list's bytes still count as used, so the caller finds the fields behind it.
    return used;
}

ItemStack* findSlot(std::vector<ItemStack>& slots, int index)
{
    // The sign is tested before the cast, which would turn -1 into a huge index. The pointer
    // answered below holds until the vector reallocates.
    if (index < 0 || static_cast<size_t>(index) >= slots.size())
        return nullptr;
    return &slots[static_cast<size_t>(index)];
}

ItemStack copySlot(std::vector<ItemStack>& slots, int index)
{
    const ItemStack* const stack = findSlot(slots, index);
    return stack ? *stack : ItemStack();
}

bool replaceSlot(std::vector<ItemStack>& slots, int index, ItemStack stack)
{
    ItemStack* const target = findSlot(slots, index);
    if (!target)
        return false;
    *target = std::move(stack);
    return true;
}

} // namespace quarrytide
