/*
 * Implements a stack as a pointer to an item kind, a count and a state that the kind manages.
 * Copying, comparing, serialising and destroying the state all go through the kind, so each
 * operation here keeps a state together with the kind it came from. The merge methods shift items
 * between two stacks and leave an emptied one without a kind. The codec stores the kind's id and
 * looks it up in the global registry when reading.
 */
#include "items/ItemStack.h"

#include <algorithm>
#include <utility>

#include "foundation/Format.h"
#include "items/IItemPainter.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"

namespace quarrytide {

ItemStack::ItemStack(Item& item)
    : ItemStack(item, 1)
{
}

ItemStack::ItemStack(Item& item, int count)
    : item(&item)
    , count(count)
{
}

// An unknown id leaves the stack empty and ignores the count.
ItemStack::ItemStack(const std::string& id, int count)
{
    Item* const kind = itemRegistry.getItemByName(id);
    if (!kind)
        return;
    item = kind;
    this->count = count;
}

ItemStack::ItemStack(const ItemStack& source)
    : item(source.item)
    , count(source.count)
{
    if (item)
        source.item->copyState(*this, source);
}

// The source gives up its kind along with its state, so its destructor has nothing left to
// destroy.
ItemStack::ItemStack(ItemStack&& source) noexcept
    : item(std::exchange(source.item, nullptr))
    , count(std::exchange(source.count, 0))
    , state(std::exchange(source.state, nullptr))
{
}

ItemStack& ItemStack::operator=(const ItemStack& source)
{
    if (this == &source)
        return *this;
    copyFrom(source, source.count);
    return *this;
}

ItemStack& ItemStack::operator=(ItemStack&& source) noexcept
{
    if (this == &source)
        return *this;
    // After the swap, taken holds this stack's old contents, and its destructor hands the old
    // state to the old kind.
    ItemStack taken(std::move(source));
    swap(taken);
    return *this;
}

ItemStack::~ItemStack()
{
    if (item)
        item->destroyState(state);
}

bool ItemStack::operator==(ItemStack& other)
{
    if (!item)
        return !other.item;
    return item == other.item && count == other.count && item->isStateEqual(*this, other);
}

void ItemStack::swap(ItemStack& other) noexcept
{
    std::swap(item, other.item);
    std::swap(count, other.count);
    std::swap(state, other.state);
}

bool ItemStack::canMergeFrom(ItemStack& source) { return isEmpty() || isMergeableWith(source); }

int ItemStack::getMaxInsertableFrom(ItemStack& source)
{
    if (isEmpty())
        return source.count;
    if (!isMergeableWith(source))
        return 0;
    return std::min(source.count, item->getMaxStackSize() - count);
}

void ItemStack::insertFrom(ItemStack& source)
{
    if (isEmpty()) {
        swap(source);
        return;
    }
    // A full or unlike stack leaves both sides as they were, where leftMergeFrom would swap them.
    if (count >= item->getMaxStackSize() || !isMergeableWith(source))
        return;
    leftMergeFrom(source);
}

void ItemStack::leftMergeFrom(ItemStack& source)
{
    if (isEmpty() || source.isEmpty() || !isMergeableWith(source)) {
        swap(source);
        return;
    }
    // With a maximum of 64, 60 here and 10 in the source, 4 move and 6 stay behind.
    const int moved = std::min(source.count, item->getMaxStackSize() - count);
    if (moved <= 0) {
        swap(source);
        return;
    }
    count += moved;
    source.count -= moved;
    if (source.count == 0)
        source.becomeEmpty();
}

void ItemStack::rightMergeFrom(ItemStack& source)
{
    if (isEmpty()) {
        if (source.isEmpty())
            return;
        // A kind that does not stack moves over whole by a swap, so its state is not copied.
        if (source.item->getMaxStackSize() == 1) {
            leftMergeFrom(source);
            return;
        }
        copyFrom(source, 1);
        if (--source.count == 0)
            source.becomeEmpty();
        return;
    }
    if (source.isEmpty()) {
        // The source receives the larger half: 5 splits into 3 for it and 2 kept. A single item
        // goes over entirely, leaving 0 here.
        const int kept = count / 2;
        source.copyFrom(*this, count - kept);
        count = kept;
        if (count == 0)
            becomeEmpty();
        return;
    }
    if (!isMergeableWith(source) || count >= item->getMaxStackSize()) {
        leftMergeFrom(source);
        return;
    }
    ++count;
    if (--source.count == 0)
        source.becomeEmpty();
}

ItemStack ItemStack::extractOne()
{
    // Merging into an empty stack takes one item with a copy of the state; an empty stack yields
    // an empty result.
    ItemStack result;
    result.rightMergeFrom(*this);
    return result;
}

void ItemStack::draw(IItemPainter& painter, int x, int y)
{
    if (!item)
        return;
    item->draw(painter, x, y, *this);
    painter.setColor(glm::vec4(1.0f));
    if (item->getMaxStackSize() == 1 && count == 1)
        return;
    const std::string text = formatString("$+", count);
    const int width = painter.measureText(text);
    painter.drawText(text, x + (20 - width) / 2 - 6, y - 9);
}

bool ItemStack::isMergeableWith(ItemStack& source) { return item && item->canMerge(*this, source); }

void ItemStack::becomeEmpty() { *this = ItemStack(); }

void ItemStack::copyFrom(const ItemStack& source, int newCount)
{
    // The old kind must destroy its state before item is replaced. The source must be another
    // stack, since its state is read only afterwards; the copy assignment tests for that.
    if (item)
        item->destroyState(state);
    state = nullptr;
    item = source.item;
    count = newCount;
    if (item)
        item->copyState(*this, source);
}

void SerialCodec<ItemStack>::encode(std::vector<uint8_t>& out, const ItemStack& stack)
{
    // An empty stack is the single byte 0, which decode recognises before reading an id.
    if (stack.isEmpty() || !stack.item) {
        out.push_back(0);
        return;
    }
    std::vector<uint8_t> stateBytes;
    stack.item->serializeState(stateBytes, stack);
    // The count is stored less one, so 1 to 256 fit in the byte.
    serializeInto(out, stack.item->getId(), static_cast<uint8_t>(stack.count - 1), stateBytes);
}

size_t SerialCodec<ItemStack>::decode(const uint8_t* data, size_t length, ItemStack& stack)
{
    if (length == 0) {
        stack = ItemStack();
        return 0;
    }
    if (data[0] == 0) {
        stack = ItemStack();
        return 1;
    }
    std::string id;
    uint8_t countByte = 0;
    uint32_t stateLength = 0;
    const size_t headerBytes = deserialize(data, length, id, countByte, stateLength);
    // The state bytes are read in place: copying them out would cost an allocation per stack,
    // and belts and inventories decode many stacks at once.
    if (!headerBytes || length - headerBytes < stateLength)
        return 0;
    // For an unknown id the stack becomes empty but its bytes still count as read, so the data
    // after it is decoded from the right place.
    const size_t used = headerBytes + stateLength;
    Item* const kind = itemRegistry.getItemByName(id);
    stack = ItemStack();
    if (!kind)
        return used;
    stack.item = kind;
    // The stored byte is one less than the count: 63 means 64, cut down to the kind's maximum if
    // that is lower.
    stack.count = std::min(countByte + 1, kind->getMaxStackSize());
    kind->deserializeState(data + headerBytes, stateLength, stack);
    return used;
}

} // namespace quarrytide
