#pragma once
// Helpers for the state of machines with a fixed list of item slots and a table of data
// triggers: both come from files and panels, so they are checked before they are kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "items/ItemStack.h"
#include "world/DataLink.h"

namespace quarrytide {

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

// Whether a trigger value and a channel name an entry a machine can keep: a channel is a bit
// index into the four-bit channel set.
template <typename Trigger> bool isValidTriggerEntry(Trigger trigger, DataLink::Channel channel, Trigger maxTrigger)
{
    return static_cast<uint8_t>(trigger) <= static_cast<uint8_t>(maxTrigger)
        && static_cast<uint8_t>(channel) <= static_cast<uint8_t>(DataLink::Channel::Magenta);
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
