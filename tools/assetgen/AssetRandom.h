#pragma once
// The generator's own random numbers: a SplitMix64 stream seeded from the name of the asset being
// drawn. The same name gives the same numbers on every machine and standard library, so the
// generated tree is byte-identical from run to run; std:: distributions are not used because their
// output differs between library implementations.

#include <cstdint>
#include <string_view>

namespace quarrytide {

class AssetRandom {
public:
    explicit AssetRandom(std::string_view seedName)
    {
        // FNV-1a over the name: cheap, and well spread after the first SplitMix step.
        uint64_t hash = 14695981039346656037ull;
        for (char character : seedName) {
            hash ^= static_cast<uint8_t>(character);
            hash *= 1099511628211ull;
        }
        state = hash;
    }

    uint64_t next()
    {
        state += 0x9e3779b97f4a7c15ull;
        uint64_t value = state;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
        return value ^ (value >> 31);
    }

    // Uniform in [0, 1), from the top 24 bits so that float keeps every step exactly.
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }
    // Uniform in [-1, 1).
    float signedUnit() { return unit() * 2.0f - 1.0f; }
    // Uniform integer in [low, high], both inclusive.
    int between(int low, int high) { return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1)); }
    bool chance(float probability) { return unit() < probability; }

private:
    uint64_t state;
};

} // namespace quarrytide
