#pragma once
// The per-stack states of the stateful item kinds other than block items, with their encodings
// (integers little-endian, strings as their bytes and a NUL). Each kind's behaviour lives with the
// kind; these are only the values that stacks carry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/Serialization.h"

namespace quarrytide {

// A hand tool's wear: the uses spent.
struct BasicToolState {
    uint32_t uses = 0;

    bool operator==(const BasicToolState&) const = default;
};

// A fluid and its amount, as a capsule holds them.
struct CapsuleState {
    std::string fluid;
    int32_t amount = 0;

    bool operator==(const CapsuleState&) const = default;
};

// A fluid and its amount, as a jetpack's tank holds them.
struct JetpackState {
    std::string fluid;
    int32_t amount = 0;

    bool operator==(const JetpackState&) const = default;
};

template <> struct SerialCodec<BasicToolState> {
    static void encode(std::vector<uint8_t>& out, const BasicToolState& state) { serializeInto(out, state.uses); }
    // 4 bytes; fewer is a failure and writes nothing.
    static size_t decode(const uint8_t* data, size_t length, BasicToolState& state)
    {
        return SerialCodec<uint32_t>::decode(data, length, state.uses);
    }
};

// The fluid name and the amount. A state whose amount is missing keeps the name just read.
template <typename FluidState> struct FluidStateCodec {
    static void encode(std::vector<uint8_t>& out, const FluidState& state)
    {
        serializeInto(out, state.fluid, state.amount);
    }
    static size_t decode(const uint8_t* data, size_t length, FluidState& state)
    {
        const size_t nameLength = SerialCodec<std::string>::decode(data, length, state.fluid);
        if (!nameLength)
            return 0;
        const size_t amountLength = SerialCodec<int32_t>::decode(data + nameLength, length - nameLength, state.amount);
        return amountLength ? nameLength + amountLength : 0;
    }
};

template <> struct SerialCodec<CapsuleState> : FluidStateCodec<CapsuleState> {
};
template <> struct SerialCodec<JetpackState> : FluidStateCodec<JetpackState> {
};

} // namespace quarrytide
