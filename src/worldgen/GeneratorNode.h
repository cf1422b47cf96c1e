#pragma once
// A seeded, stateless source of 64-bit values: the node answers a value for any key and hands
// out child nodes by key. All randomness of world generation comes from these, so the same seed
// gives the same world in any order and on any thread; a world's random chain steps one too.

#include <array>
#include <cstdint>

namespace quarrytide {

class GeneratorNode {
public:
    explicit GeneratorNode(uint64_t seed)
        : seed(seed)
    {
    }

    // The first 8 bytes, read little-endian, of the SHA-256 of the key and then the seed, both
    // as 8 little-endian bytes.
    uint64_t operator[](uint64_t key) const;
    uint64_t permute(uint64_t key) const { return (*this)[key]; }
    // The values for two keys, computed side by side: on the CPU's SHA instructions about as fast
    // as one.
    std::array<uint64_t, 2> valuePair(uint64_t firstKey, uint64_t secondKey) const;
    // The child for a key: the node whose seed is this node's value for the key.
    GeneratorNode operator()(uint64_t key) const { return GeneratorNode((*this)[key]); }

    uint64_t getSeed() const { return seed; }

private:
    uint64_t seed;
};

// The two ways of computing a node's value, both giving the same bits: through the plain
// SHA-256, and through the CPU's SHA instructions on the one block a 16-byte message fills.
// accelerated may only be called when acceleratedAvailable; nodes pick the fast one themselves.
namespace generatorNodeHash {
uint64_t portable(uint64_t key, uint64_t seed);
bool acceleratedAvailable();
uint64_t accelerated(uint64_t key, uint64_t seed);
std::array<uint64_t, 2> acceleratedPair(uint64_t firstKey, uint64_t secondKey, uint64_t seed);
} // namespace generatorNodeHash

} // namespace quarrytide
