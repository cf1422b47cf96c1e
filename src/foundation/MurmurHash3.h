#pragma once
// A streaming 32-bit MurmurHash3 (the x86_32 variant). One feed of a whole message gives the
// standard hash of it. Each feed mixes its own 1 to 3 trailing bytes at once, so several feeds
// differ from one feed of their concatenation unless every feed but the last is a multiple of
// 4 bytes long; the world file store's table slots depend on exactly this behaviour.

#include <cstdint>

namespace quarrytide {

class MurmurHash3 {
public:
    explicit MurmurHash3(uint32_t seed)
        : hash(seed)
    {
    }

    void feed(const uint8_t* data, uint64_t size);

    // The hash of everything fed so far; feeding may continue afterwards.
    uint32_t digest() const { return finalizeMix(hash ^ length); }

    static constexpr uint32_t mixConstants(uint32_t k)
    {
        k *= 0xCC9E2D51u;
        k = (k << 15) | (k >> 17);
        return k * 0x1B873593u;
    }

    static constexpr uint32_t finalizeMix(uint32_t h)
    {
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        return h;
    }

private:
    // Mixes 1 to 3 bytes, the first one lowest, without the rotation of a whole block.
    void processTail(const uint8_t* tail, uint64_t size);

    uint32_t hash;
    uint32_t length = 0;
};

} // namespace quarrytide
