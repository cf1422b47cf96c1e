#include "worldgen/GeneratorNode.h"

#include "foundation/SHA256.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quarrytide {

namespace {
uint64_t leadingBytesLittleEndian(const SHA256::Digest& digest)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(digest.bytes[i]) << (8 * i);
    return value;
}

#if defined(__x86_64__)
// The message is always 16 bytes, so it and its padding fill exactly one block: the key's and
// the seed's bytes read as four big-endian words, the 0x80 marker, zeros and the length of 128
// bits. The CPU's SHA instructions compress that block in a few dozen cycles. Each round waits
// for the one before, so the blocks of several keys go through the rounds side by side: the
// processor overlaps their rounds and two values cost little more than one.
template <size_t count>
__attribute__((target("sha,sse4.1"), always_inline)) inline std::array<uint64_t, count> hashBlocksWithShaInstructions(
    const std::array<uint64_t, count>& keys, uint64_t seed)
{
    const uint32_t seedLow = __builtin_bswap32(static_cast<uint32_t>(seed));
    const uint32_t seedHigh = __builtin_bswap32(static_cast<uint32_t>(seed >> 32));
    // The instructions keep the state as (a, b, e, f) and (c, d, g, h).
    const __m128i initialAbef
        = _mm_setr_epi32(static_cast<int>(0x9b05688cu), 0x510e527f, static_cast<int>(0xbb67ae85u), 0x6a09e667);
    const __m128i initialCdgh = _mm_setr_epi32(0x5be0cd19, 0x1f83d9ab, static_cast<int>(0xa54ff53au), 0x3c6ef372);
    // The last four groups of message words of each block: a group is made from the four before
    // it just before its rounds, so every value stays in a register once the loops are unrolled.
    __m128i words[count][4];
    __m128i abef[count];
    __m128i cdgh[count];
    for (size_t lane = 0; lane < count; ++lane) {
        const uint32_t keyLow = __builtin_bswap32(static_cast<uint32_t>(keys[lane]));
        const uint32_t keyHigh = __builtin_bswap32(static_cast<uint32_t>(keys[lane] >> 32));
        words[lane][0] = _mm_setr_epi32(
            static_cast<int>(keyLow), static_cast<int>(keyHigh), static_cast<int>(seedLow), static_cast<int>(seedHigh));
        words[lane][1] = _mm_setr_epi32(static_cast<int>(0x80000000u), 0, 0, 0);
        words[lane][2] = _mm_setzero_si128();
        words[lane][3] = _mm_setr_epi32(0, 0, 0, 128);
        abef[lane] = initialAbef;
        cdgh[lane] = initialCdgh;
    }
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
        const __m128i constants = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256RoundConstants + 4 * group));
#pragma GCC unroll 4
        for (size_t lane = 0; lane < count; ++lane) {
            __m128i* const window = words[lane];
            if (group >= 4) {
                const __m128i sevenBack = _mm_alignr_epi8(window[(group - 1) & 3], window[(group - 2) & 3], 4);
                const __m128i partial
                    = _mm_add_epi32(_mm_sha256msg1_epu32(window[(group - 4) & 3], window[(group - 3) & 3]), sevenBack);
                window[group & 3] = _mm_sha256msg2_epu32(partial, window[(group - 1) & 3]);
            }
            const __m128i scheduled = _mm_add_epi32(window[group & 3], constants);
            cdgh[lane] = _mm_sha256rnds2_epu32(cdgh[lane], abef[lane], scheduled);
            abef[lane] = _mm_sha256rnds2_epu32(abef[lane], cdgh[lane], _mm_shuffle_epi32(scheduled, 0x0E));
        }
    }
    std::array<uint64_t, count> values {};
    for (size_t lane = 0; lane < count; ++lane) {
        const __m128i state = _mm_add_epi32(abef[lane], initialAbef);
        // Lane 3 holds a, lane 2 holds b: the digest's first two words.
        const uint32_t first = static_cast<uint32_t>(_mm_extract_epi32(state, 3));
        const uint32_t second = static_cast<uint32_t>(_mm_extract_epi32(state, 2));
        values[lane]
            = static_cast<uint64_t>(__builtin_bswap32(first)) | static_cast<uint64_t>(__builtin_bswap32(second)) << 32;
    }
    return values;
}

__attribute__((target("sha,sse4.1"))) uint64_t hashOneBlockWithShaInstructions(uint64_t key, uint64_t seed)
{
    return hashBlocksWithShaInstructions<1>({ key }, seed)[0];
}

__attribute__((target("sha,sse4.1"))) std::array<uint64_t, 2> hashTwoBlocksWithShaInstructions(
    uint64_t firstKey, uint64_t secondKey, uint64_t seed)
{
    return hashBlocksWithShaInstructions<2>({ firstKey, secondKey }, seed);
}

// Asked of the processor itself: not every compiler's __builtin_cpu_supports knows "sha".
bool detectShaInstructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSE4_1))
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & bit_SHA) != 0;
}

const bool shaInstructionsPresent = detectShaInstructions();
#else
const bool shaInstructionsPresent = false;
#endif
} // namespace

namespace generatorNodeHash {

uint64_t portable(uint64_t key, uint64_t seed)
{
    uint8_t message[16];
    for (int i = 0; i < 8; ++i) {
        message[i] = static_cast<uint8_t>(key >> (8 * i));
        message[8 + i] = static_cast<uint8_t>(seed >> (8 * i));
    }
    SHA256 hash;
    hash.feed(message, sizeof message);
    SHA256::Digest digest;
    hash.digest(digest);
    return leadingBytesLittleEndian(digest);
}

bool acceleratedAvailable() { return shaInstructionsPresent; }

uint64_t accelerated(uint64_t key, uint64_t seed)
{
#if defined(__x86_64__)
    return hashOneBlockWithShaInstructions(key, seed);
#else
    return portable(key, seed);
#endif
}

std::array<uint64_t, 2> acceleratedPair(uint64_t firstKey, uint64_t secondKey, uint64_t seed)
{
#if defined(__x86_64__)
    return hashTwoBlocksWithShaInstructions(firstKey, secondKey, seed);
#else
    return { portable(firstKey, seed), portable(secondKey, seed) };
#endif
}

} // namespace generatorNodeHash

uint64_t GeneratorNode::operator[](uint64_t key) const
{
    if (shaInstructionsPresent)
        return generatorNodeHash::accelerated(key, seed);
    return generatorNodeHash::portable(key, seed);
}

std::array<uint64_t, 2> GeneratorNode::valuePair(uint64_t firstKey, uint64_t secondKey) const
{
    if (shaInstructionsPresent)
        return generatorNodeHash::acceleratedPair(firstKey, secondKey, seed);
    return { generatorNodeHash::portable(firstKey, seed), generatorNodeHash::portable(secondKey, seed) };
}

} // namespace quarrytide
