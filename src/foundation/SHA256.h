#pragma once
// SHA-256 (FIPS 180-4), fed incrementally. The world file store checks its index slots with it
// and world generation derives per-node values from seeds with it.

#include <array>
#include <cstdint>
#include <ostream>

namespace quarrytide {

class SHA256 {
public:
    struct Digest {
        std::array<uint8_t, 32> bytes {};

        bool operator==(const Digest&) const = default;
    };

    SHA256();

    void feed(const void* data, uint64_t size);

    // Finishes the computation and writes the digest. The object keeps the padded state and is
    // not used again afterwards.
    void digest(Digest& out);

    // Write a value most significant byte first, as 4 or 8 bytes.
    static void uint32_to_be(uint32_t value, uint8_t* out);
    static void uint64_to_be(uint64_t value, uint8_t* out);

private:
    void compress(const uint8_t* block);

    uint32_t state[8];
    uint64_t totalBytes = 0;
    uint64_t bufferFill = 0;
    uint8_t buffer[64];
};

// 64 lower-case hexadecimal digits, first byte first.
std::ostream& operator<<(std::ostream& stream, const SHA256::Digest& digest);

}  // namespace quarrytide
