/*
 * Keeps items in a flat list of slots that belts fill and extractors search. Insertion shrinks the
 * caller's stack, so whatever remains in it was not stored. The search position nextSlot is moved
 * only by extraction in alternating mode, and it is saved behind the slots.
 */
#include "machines/MCrate.h"

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "items/ItemFilter.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MCrate::MCrate(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , slots(slotCount)
{
}

void MCrate::serializeState(std::vector<uint8_t>& out) { serializeInto(out, slots, nextSlot); }

void MCrate::deserializeState(const uint8_t* data, size_t size)
{
    // Decoded apart from the live slots, which are replaced only once the length is known to
    // match.
    std::vector<ItemStack> decoded;
    const size_t used = deserialize(data, size, decoded);
    if (!used)
        return;
    if (decoded.size() == slots.size())
        slots = std::move(decoded);
    else
        Log::warn(formatString("MCrate at $+: the saved state holds $+ slots instead of $+; the slots stay empty", pos,
            decoded.size(), slots.size()));
    // A state that ends after the slot list leaves nextSlot as it is.
    if (size - used < sizeof(nextSlot))
        return;
    deserialize(data + used, size - used, nextSlot);
    // Brings a saved position into range: 75 becomes 15 with 60 slots.
    nextSlot %= static_cast<uint32_t>(slots.size());
}

int MCrate::getNumSlots() { return static_cast<int>(slots.size()); }

ItemStack MCrate::getStackInSlot(int slot)
{
    if (!isSlot(slot))
        return {};
    return slots[static_cast<size_t>(slot)];
}

void MCrate::setStackInSlot(int slot, ItemStack stack)
{
    if (isSlot(slot))
        slots[static_cast<size_t>(slot)] = std::move(stack);
}

bool MCrate::isAllowedStackInSlot(int, ItemStack) { return true; }

void MCrate::onItemStackEntering(Side, ItemStack& stack)
{
    if (stack.isEmpty())
        return;
    insertStack(stack);
    if (stack.isEmpty())
        world.playSound(Sound::crateItemDrop, pos, glm::vec3(0.0f));
}

ItemStack MCrate::tryExtractItem(Side, ItemFilter& filter, unsigned mode)
{
    const auto count = static_cast<uint32_t>(slots.size());
    const uint32_t start = mode == alternatingMode ? nextSlot : 0;
    // Visits each slot at most once, wrapping at the end: from 58 the order is 58, 59, 0 and on to
    // 57.
    for (uint32_t step = 0; step < count; ++step) {
        const uint32_t slot = (start + step) % count;
        ItemStack& stack = slots[slot];
        if (stack.isEmpty() || !filter.matches(stack))
            continue;
        // Moves on only after a match, so a failed search keeps its place. With matches in slots 5
        // and 9 the items come from 5, 9, 5 in turn.
        if (mode == alternatingMode)
            nextSlot = (slot + 1) % count;
        return stack.extractOne();
    }
    return {};
}

bool MCrate::canConnectExtractor(Side) { return true; }

void MCrate::getExtractionModes(Side, std::vector<ExtractionModeSpec>& out)
{
    out.push_back({ frontMode, "First item from the front" });
    out.push_back({ alternatingMode, "From alternating slots" });
}

} // namespace quarrytide
