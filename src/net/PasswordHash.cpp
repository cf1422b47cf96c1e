/*
 * Turns a password into a scrypt record and checks later attempts against it. Hashing puts the
 * type, a fresh salt and the costs into the record first, then derives the key from that stored
 * salt. Checking judges the type and costs before it derives anything, then derives the key again
 * and compares it with the stored one. Failures travel as Result up to the string operators, which
 * log them.
 */
#include "net/PasswordHash.h"

#include <cerrno>
#include <cstring>
#include <exception>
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
    // Lowest byte first whatever the host's order, and with no need of alignment: offsets 130 and
    // 134 are not multiples of four. A block size of 8 is stored as 8, 0, 0, 0.
    for (int index = 0; index < 4; ++index)
        out[index] = static_cast<uint8_t>(value >> (8 * index));
}

uint32_t loadU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The derived key into key, or why it could not be derived. The library reports parameters it
// refuses and a failed allocation by exceptions, which end here: a record that cannot be checked
// is one failed login, never a stopped server.
Result<void> deriveKey(const std::string& password, const uint8_t* salt, PasswordHash::Cost cost, uint8_t* key)
{
    try {
        CryptoPP::Scrypt scrypt;
        // The cost is an exponent, so 15 becomes N = 32768. The shift needs it below 64; check
        // gets here only after checkable has bounded it.
        scrypt.DeriveKey(key, PasswordHash::keySize, reinterpret_cast<const CryptoPP::byte*>(password.data()),
            password.size(), salt, PasswordHash::saltSize, CryptoPP::word64(1) << cost.log2Cost, cost.blockSize,
            cost.parallelization);
        return {};
    } catch (const std::exception& exception) {
        return Failure { formatString("the key derivation failed: $+", exception.what()) };
    } catch (...) {
        return Failure { "the key derivation failed." };
    }
}

void wipeBytes(uint8_t* bytes, size_t count)
{
    // Through a volatile pointer, so the compiler cannot drop the stores of a dying object.
    volatile uint8_t* out = bytes;
    for (size_t index = 0; index < count; ++index)
        out[index] = 0;
}
} // namespace

void fillSystemRandom(uint8_t* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from what is filled.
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
    // Gathers the differing bits of each pair instead of returning at the first mismatch; volatile
    // keeps the compiler from adding such an exit.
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

void PasswordHash::wipe() { wipeBytes(bytes.data(), encodedSize); }

PasswordHash& PasswordHash::operator=(const std::string& password)
{
    if (const Result<void> hashed = assign(password, defaultCost); !hashed)
        Log::error(formatString("A password could not be hashed: $+", hashed.error()));
    return *this;
}

void PasswordHash::setSaltAndCost(Cost cost)
{
    wipe();
    bytes[typeOffset] = typeScrypt;
    fillSystemRandom(bytes.data() + saltOffset, saltSize);
    storeCost(cost);
}

Result<void> PasswordHash::assign(const std::string& password, Cost cost)
{
    setSaltAndCost(cost);
    Result<void> derived = deriveKey(password, bytes.data() + saltOffset, cost, bytes.data() + keyOffset);
    // Wiping puts the type back to 0, which checkable refuses, so a half-made record matches no
    // password.
    if (!derived)
        wipe();
    return derived;
}

void PasswordHash::storeCost(Cost cost)
{
    bytes[costOffset] = cost.log2Cost;
    storeU32(bytes.data() + costOffset + 1, cost.blockSize);
    storeU32(bytes.data() + costOffset + 5, cost.parallelization);
}

PasswordHash::Cost PasswordHash::getCost() const
{
    // The costs of a type 1 record come from the constant; the bytes after its key are not read.
    if (getType() == typeLegacyScrypt)
        return legacyCost;
    if (getType() != typeScrypt)
        return defaultCost;
    return Cost { bytes[costOffset], loadU32(bytes.data() + costOffset + 1), loadU32(bytes.data() + costOffset + 5) };
}

bool PasswordHash::isSupported(Cost cost)
{
    // The range tests come first, which keeps the shift small. The memory limit still binds within
    // them: log2 N 17 with r 8 takes exactly 128 MiB and passes, with r 16 it takes 256 MiB and is
    // refused.
    return cost.log2Cost >= 1 && cost.log2Cost <= maxLog2Cost && cost.blockSize >= 1 && cost.blockSize <= maxBlockSize
        && cost.parallelization >= 1 && cost.parallelization <= maxParallelization
        && (uint64_t(128) * cost.blockSize << cost.log2Cost) <= maxMemoryBytes;
}

bool PasswordHash::isWeakerThan(Cost cost) const
{
    if (getType() != typeScrypt)
        return true;
    const Cost own = getCost();
    // One lower parameter is enough: log2 N 14 with r 16 is weaker than 15 with r 8, though both
    // take 32 MiB.
    return own.log2Cost < cost.log2Cost || own.blockSize < cost.blockSize || own.parallelization < cost.parallelization;
}

Result<void> PasswordHash::checkable() const
{
    // A record of a type this build does not know comes from a damaged or newer database.
    if (getType() != typeLegacyScrypt && getType() != typeScrypt)
        return Failure { formatString("unrecognized password hash type $+", int(getType())) };
    const Cost cost = getCost();
    if (!isSupported(cost))
        return Failure { formatString(
            "its password hash asks for scrypt parameters this server refuses (log2 N $+, r $+, p $+)",
            int(cost.log2Cost), cost.blockSize, cost.parallelization) };
    return {};
}

Result<bool> PasswordHash::check(const std::string& password) const
{
    if (Result<void> usable = checkable(); !usable)
        return usable.failure();
    std::array<uint8_t, keySize> key {};
    const Result<void> derived = deriveKey(password, bytes.data() + saltOffset, getCost(), key.data());
    // Compares only a key that was derived, and keeps the answer so that the key can be wiped
    // before either return.
    const bool matches = derived && equalInConstantTime(key.data(), bytes.data() + keyOffset, keySize);
    wipeBytes(key.data(), keySize);
    if (!derived)
        return derived.failure();
    return matches;
}

bool PasswordHash::operator==(const std::string& password) const
{
    const Result<bool> matches = check(password);
    if (!matches)
        Log::error(formatString("A password could not be checked: $+. The login is refused.", matches.error()));
    // The first test asks whether the check could be made, the second what it found.
    return matches && *matches;
}

bool PasswordHash::sameAs(const PasswordHash& other) const
{
    // Covers salt and costs too, so two separate hashes of one password differ.
    return equalInConstantTime(bytes.data(), other.bytes.data(), encodedSize);
}

void PasswordHash::decode(const uint8_t* data) { std::memcpy(bytes.data(), data, encodedSize); }

} // namespace quarrytide
