#pragma once
// Helpers for the state of machines with a fixed list of item slots and a table of data
// triggers: both come from files and panels, so they are checked before they are kept.

#include <cstddef>
#include <cstdint>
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
    std::erase_if(table, [maxTrigger](const auto& entry) {
        return !isValidTriggerEntry(entry.first, entry.second, maxTrigger);
    });
}

} // namespace quarrytide
