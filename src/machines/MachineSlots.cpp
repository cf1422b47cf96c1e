#include "machines/MachineSlots.h"

#include <string>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

size_t deserializeSlotList(
    std::string_view machineKind, glm::ivec3 pos, const uint8_t* data, size_t size, std::vector<ItemStack>& slots)
{
    std::vector<ItemStack> decoded;
    const size_t used = deserialize(data, size, decoded);
    if (!used)
        return 0;
    if (decoded.size() == slots.size()) {
        slots = std::move(decoded);
        return used;
    }
    Log::warn(formatString("$+ at $+: the saved state holds $+ slots instead of $+; the slots stay empty",
        std::string(machineKind), pos, decoded.size(), slots.size()));
    return used;
}

ItemStack* findSlot(std::vector<ItemStack>& slots, int index)
{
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
