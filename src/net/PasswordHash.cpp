#include "net/PasswordHash.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include <crypto++/scrypt.h>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
constexpr size_t typeOffset = 0;
constexpr size_t saltOffset = 1;
constexpr size_t keyOffset = saltOffset + PasswordHash::saltSize;
constexpr size_t costOffset = keyOffset + PasswordHash::keySize;

void storeU32(uint8_t* out, uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        out[index] = static_cast<uint8_t>(value >> (8 * index));
}

uint32_t loadU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void deriveKey(const std::string& password, const uint8_t* salt, PasswordHash::Cost cost, uint8_t* key)
{
    CryptoPP::Scrypt scrypt;
    scrypt.DeriveKey(key, PasswordHash::keySize, reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
        salt, PasswordHash::saltSize, CryptoPP::word64(1) << cost.log2Cost, cost.blockSize, cost.parallelization);
}
} // namespace

void fillSystemRandom(uint8_t* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            crash("The system's random source failed: no salt or session id can be made.");
        filled += static_cast<size_t>(got);
    }
}

bool equalInConstantTime(const uint8_t* left, const uint8_t* right, size_t count)
{
    volatile uint8_t difference = 0;
    for (size_t index = 0; index < count; ++index)
        difference = difference | (left[index] ^ right[index]);
    return difference == 0;
}

PasswordHash::PasswordHash() { wipe(); }

PasswordHash::~PasswordHash() { wipe(); }

PasswordHash::PasswordHash(const PasswordHash& other)
    : bytes(other.bytes)
{
}

PasswordHash& PasswordHash::operator=(const PasswordHash& other)
{
    bytes = other.bytes;
    return *this;
}

void PasswordHash::wipe()
{
    // Through a volatile pointer, so the compiler cannot drop the stores of a dying object.
    volatile uint8_t* out = bytes.data();
    for (size_t index = 0; index < encodedSize; ++index)
        out[index] = 0;
}

PasswordHash& PasswordHash::operator=(const std::string& password)
{
    assign(password, defaultCost);
    return *this;
}

void PasswordHash::setSaltAndCost(Cost cost)
{
    wipe();
    bytes[typeOffset] = typeScrypt;
    fillSystemRandom(bytes.data() + saltOffset, saltSize);
    storeCost(cost);
}

void PasswordHash::assign(const std::string& password, Cost cost)
{
    setSaltAndCost(cost);
    deriveKey(password, bytes.data() + saltOffset, cost, bytes.data() + keyOffset);
}

void PasswordHash::storeCost(Cost cost)
{
    bytes[costOffset] = cost.log2Cost;
    storeU32(bytes.data() + costOffset + 1, cost.blockSize);
    storeU32(bytes.data() + costOffset + 5, cost.parallelization);
}

PasswordHash::Cost PasswordHash::getCost() const
{
    if (getType() == typeLegacyScrypt)
        return legacyCost;
    if (getType() != typeScrypt)
        return defaultCost;
    return Cost { bytes[costOffset], loadU32(bytes.data() + costOffset + 1), loadU32(bytes.data() + costOffset + 5) };
}

bool PasswordHash::isSupported(Cost cost)
{
    return cost.log2Cost >= 1 && cost.log2Cost <= maxLog2Cost && cost.blockSize >= 1 && cost.blockSize <= maxBlockSize
        && cost.parallelization >= 1 && cost.parallelization <= maxParallelization;
}

bool PasswordHash::isWeakerThan(Cost cost) const
{
    if (getType() != typeScrypt)
        return true;
    const Cost own = getCost();
    return own.log2Cost < cost.log2Cost || own.blockSize < cost.blockSize || own.parallelization < cost.parallelization;
}

bool PasswordHash::operator==(const std::string& password) const
{
    // A record of a type this build does not know comes from a damaged or newer database: it
    // fails to verify, like a record whose costs are refused below, rather than stopping the server.
    if (getType() != typeLegacyScrypt && getType() != typeScrypt) {
        Log::error(formatString("Unrecognized password hash type $+: the login is refused.", int(getType())));
        return false;
    }
    const Cost cost = getCost();
    if (!isSupported(cost)) {
        Log::error(formatString("A stored password hash asks for scrypt parameters this server refuses (log2 N $+, r $+, p $+).",
            int(cost.log2Cost), cost.blockSize, cost.parallelization));
        return false;
    }
    std::array<uint8_t, keySize> key {};
    deriveKey(password, bytes.data() + saltOffset, cost, key.data());
    const bool equal = equalInConstantTime(key.data(), bytes.data() + keyOffset, keySize);
    volatile uint8_t* wipeKey = key.data();
    for (size_t index = 0; index < keySize; ++index)
        wipeKey[index] = 0;
    return equal;
}

bool PasswordHash::sameAs(const PasswordHash& other) const
{
    return equalInConstantTime(bytes.data(), other.bytes.data(), encodedSize);
}

void PasswordHash::decode(const uint8_t* data) { std::memcpy(bytes.data(), data, encodedSize); }

}  // namespace quarrytide
