#pragma once
// The base of the item kinds whose every stack carries its own value of T: a tool's wear, stored
// energy, a fluid and its amount, the block of a block item. A stack without a state stands for
// T's zero value; a stack with one owns exactly one heap T, made, copied and freed only here.
// A state is created on first access, so reading or comparing a stack may add one to it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "items/Item.h"
#include "items/ItemStack.h"
#include "storage/Serialization.h"

namespace quarrytide {

template <typename T> class StatefulItem : public Item {
public:
    // Such kinds do not stack unless a subclass raises the size afterwards.
    explicit StatefulItem(std::string id)
        : Item(std::move(id))
    {
        setMaxStackSize(1);
    }

    // Encodes the stack's state, or the zero value when it has none; never creates a state.
    void serializeState(std::vector<uint8_t>& out, const ItemStack& stack) override
    {
        const T* state = static_cast<const T*>(stack.state);
        SerialCodec<T>::encode(out, state ? *state : defaultState);
    }

    // On failure the stack keeps its state, or the zero value just created.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override
    {
        return SerialCodec<T>::decode(data, length, getState(stack));
    }

    void copyState(ItemStack& destination, const ItemStack& source) override
    {
        if (!source.state)
            return;
        T* const copy = new T(*static_cast<const T*>(source.state));
        if (destination.item)
            destination.item->destroyState(destination.state);
        destination.state = copy;
    }

    void destroyState(void* state) override { delete static_cast<T*>(state); }

    bool isStateEqual(ItemStack& a, ItemStack& b) override { return getState(a) == getState(b); }

protected:
    // The stack's T, first created as the zero value when the stack has none.
    T& getState(ItemStack& stack)
    {
        if (!stack.state)
            stack.state = new T(defaultState);
        return *static_cast<T*>(stack.state);
    }

    const T defaultState {};
};

} // namespace quarrytide
