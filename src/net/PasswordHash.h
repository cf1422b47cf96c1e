#pragma once
// A stored password: scrypt over the password with a salt of its own, in a 256-byte record.
// Type 1 records (scrypt with N = 2) are still verified; every new hash is type 2, whose scrypt
// parameters are stored after the key, so that raising them later needs no new type. The record
// is wiped when it is made and when it is destroyed, so no key material stays in freed memory.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/Result.h"

namespace quarrytide {

// scrypt's cost: N = 2^log2Cost, block size r, parallelization p.
struct ScryptCost {
    uint8_t log2Cost = 15;
    uint32_t blockSize = 8;
    uint32_t parallelization = 1;
    bool operator==(const ScryptCost&) const = default;
};

class PasswordHash {
public:
    static constexpr size_t encodedSize = 256;
    static constexpr size_t saltSize = 64;
    static constexpr size_t keySize = 64;
    static constexpr uint8_t typeLegacyScrypt = 1;
    static constexpr uint8_t typeScrypt = 2;

    using Cost = ScryptCost;
    // About a third of a second and 32 MiB per hash on the server's hardware.
    static constexpr Cost defaultCost {};
    // The parameters type 1 records were made with.
    static constexpr Cost legacyCost { 1, 8, 1 };
    // The most a stored record may ask for, a small multiple of the default: a damaged or foreign
    // record cannot make a login take unbounded memory or time. scrypt's memory is 128 * r * N
    // bytes, held to 128 MiB.
    static constexpr uint8_t maxLog2Cost = 17;
    static constexpr uint32_t maxBlockSize = 16;
    static constexpr uint32_t maxParallelization = 2;
    static constexpr uint64_t maxMemoryBytes = uint64_t(128) << 20;

    PasswordHash();
    ~PasswordHash();
    PasswordHash(const PasswordHash& other);
    PasswordHash& operator=(const PasswordHash& other);

    // Hashes the password with a fresh salt at the default cost.
    PasswordHash& operator=(const std::string& password);
    // Fails, with the record wiped, when the key cannot be derived (the system is out of memory).
    Result<void> assign(const std::string& password, Cost cost);
    // Whether the password is the one hashed here; type 1 and 2 compare in constant time. A record
    // that cannot be checked (see check) is logged and never matches.
    bool operator==(const std::string& password) const;
    // Whether the password is the one hashed here; fails with why the record cannot be checked (an
    // unknown type, refused costs, a failed derivation).
    Result<bool> check(const std::string& password) const;
    // Whether this record can be checked without deriving a key; fails with why not: an unknown
    // type or costs beyond the limits.
    Result<void> checkable() const;
    // The same record, byte for byte.
    bool sameAs(const PasswordHash& other) const;

    uint8_t getType() const { return bytes[0]; }
    // The parameters this record was made with; for an unknown type, the default.
    Cost getCost() const;
    // Whether a login should store a new hash made at the given cost.
    bool isWeakerThan(Cost cost) const;

    const std::array<uint8_t, encodedSize>& encoded() const { return bytes; }
    void decode(const uint8_t* data);

    // A type 2 record with a fresh salt and no key: one that matches no password, yet costs a
    // full hash to check.
    void setSaltAndCost(Cost cost);

private:
    // type at 0, salt at 1, key at 65, then for type 2: log2 N at 129, r at 130, p at 134 (u32
    // little-endian); zero to the end.
    std::array<uint8_t, encodedSize> bytes {};

    void wipe();
    void storeCost(Cost cost);
    static bool isSupported(Cost cost);
};

// Fills the bytes from the system's random source; stops the program when there is none.
void fillSystemRandom(uint8_t* bytes, size_t count);

// Compares two byte runs of equal length in time that does not depend on where they differ.
bool equalInConstantTime(const uint8_t* left, const uint8_t* right, size_t count);

} // namespace quarrytide
