#pragma once
// Some items of one kind: a pointer to the kind, a count and the per-stack state that the kind
// manages. Stacks are plain values with one owner each; copies are deep. A stack that becomes
// empty holds no kind and no state.
//
// The item stack record is the one encoded form of a stack in every file and message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/Serialization.h"

namespace quarrytide {

class IItemPainter;
class Item;

class ItemStack {
public:
    ItemStack() = default;
    explicit ItemStack(Item& item);
    ItemStack(Item& item, int count);
    // The kind registered under id; an id that names no kind gives an empty stack.
    ItemStack(const std::string& id, int count);
    ItemStack(const ItemStack& source);
    ItemStack(ItemStack&& source) noexcept;
    ItemStack& operator=(const ItemStack& source);
    ItemStack& operator=(ItemStack&& source) noexcept;
    ~ItemStack();

    bool isEmpty() const { return count == 0; }
    // Without a kind, equal to any stack without a kind; otherwise the same kind, count and state.
    bool operator==(ItemStack& other);
    bool operator!=(ItemStack& other) { return !(*this == other); }

    // True when this stack is empty, else whether this stack's kind lets the source merge in.
    bool canMergeFrom(ItemStack& source);
    // How many of the source's items this stack could take.
    int getMaxInsertableFrom(ItemStack& source);

    // Exchanges kind, count and state: each state stays with its items.
    void swap(ItemStack& other) noexcept;
    // Takes in as many of the source's items as fit: all of them into an empty stack, none into a
    // full stack or one of another kind. Machines and inventories take stacks in with it.
    void insertFrom(ItemStack& source);
    // The left-click transfer: merges what fits, otherwise swaps.
    void leftMergeFrom(ItemStack& source);
    // The right-click transfer: one item at a time, or half of this stack into an empty source.
    void rightMergeFrom(ItemStack& source);
    // Takes one item out (the whole stack for a kind that does not stack).
    ItemStack extractOne();

    // The stack in a slot at a screen position: the icon, then the count unless the stack is a
    // single item of a kind that does not stack.
    void draw(IItemPainter& painter, int x, int y);

    Item* item = nullptr;
    int32_t count = 0;
    // Made and freed only by the kind.
    void* state = nullptr;

private:
    bool isMergeableWith(ItemStack& source);
    void becomeEmpty();
    // This stack becomes a copy of the source's kind and state with the given count.
    void copyFrom(const ItemStack& source, int newCount);
};

// The longest id of a kind (item, block, fluid, milestone) that a record names. Records are
// sized from it (a kind's state holds at most another kind's id, its 0x00 and a 32-bit amount),
// and a test holds every registry of this build to it.
inline constexpr size_t maxKindIdBytes = 64;
// The longest stack record of this build's kinds.
inline constexpr size_t maxStackRecordBytes = (maxKindIdBytes + 1) + 1 + 4 + (maxKindIdBytes + 1 + 4);

// The item stack record: 0x00 for an empty stack; otherwise the kind's id and a 0x00, count - 1
// as one byte, then the state bytes as a byte vector (u32 length, the bytes).
template <> struct SerialCodec<ItemStack> {
    static void encode(std::vector<uint8_t>& out, const ItemStack& stack);
    // A kind this build does not know reads as an empty stack and still counts as read. A count
    // above the kind's maximum stack size is clamped to it, so no transfer starts from an
    // overfull stack.
    static size_t decode(const uint8_t* data, size_t length, ItemStack& stack);
};
// Vectors and lists of stacks use the generic container codecs: a failed vector decode leaves
// the vector as it was, a failed list decode keeps the stacks read before the failing record.

} // namespace quarrytide
