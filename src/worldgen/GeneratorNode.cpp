#include "worldgen/GeneratorNode.h"

#include "foundation/SHA256.h"

#if defined(__x86_64__)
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
// bits. The CPU's SHA instructions compress that block in a few dozen cycles.
__attribute__((target("sha,sse4.1"))) uint64_t hashOneBlockWithShaInstructions(uint64_t key, uint64_t seed)
{
    const uint32_t keyLow = __builtin_bswap32(static_cast<uint32_t>(key));
    const uint32_t keyHigh = __builtin_bswap32(static_cast<uint32_t>(key >> 32));
    const uint32_t seedLow = __builtin_bswap32(static_cast<uint32_t>(seed));
    const uint32_t seedHigh = __builtin_bswap32(static_cast<uint32_t>(seed >> 32));

    __m128i words[16];
    words[0] = _mm_setr_epi32(static_cast<int>(keyLow), static_cast<int>(keyHigh), static_cast<int>(seedLow),
        static_cast<int>(seedHigh));
    words[1] = _mm_setr_epi32(static_cast<int>(0x80000000u), 0, 0, 0);
    words[2] = _mm_setzero_si128();
    words[3] = _mm_setr_epi32(0, 0, 0, 128);
    for (int group = 4; group < 16; ++group) {
        const __m128i sevenBack = _mm_alignr_epi8(words[group - 1], words[group - 2], 4);
        const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(words[group - 4], words[group - 3]), sevenBack);
        words[group] = _mm_sha256msg2_epu32(partial, words[group - 1]);
    }

    // The instructions keep the state as (a, b, e, f) and (c, d, g, h).
    const __m128i initialAbef = _mm_setr_epi32(static_cast<int>(0x9b05688cu), 0x510e527f, static_cast<int>(0xbb67ae85u),
        0x6a09e667);
    const __m128i initialCdgh = _mm_setr_epi32(0x5be0cd19, 0x1f83d9ab, static_cast<int>(0xa54ff53au), 0x3c6ef372);
    __m128i abef = initialAbef;
    __m128i cdgh = initialCdgh;
    for (int group = 0; group < 16; ++group) {
        const __m128i constants = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256RoundConstants + 4 * group));
        const __m128i scheduled = _mm_add_epi32(words[group], constants);
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, scheduled);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(scheduled, 0x0E));
    }
    abef = _mm_add_epi32(abef, initialAbef);
    // Lane 3 holds a, lane 2 holds b: the digest's first two words.
    const uint32_t first = static_cast<uint32_t>(_mm_extract_epi32(abef, 3));
    const uint32_t second = static_cast<uint32_t>(_mm_extract_epi32(abef, 2));
    return static_cast<uint64_t>(__builtin_bswap32(first)) | static_cast<uint64_t>(__builtin_bswap32(second)) << 32;
}

const bool shaInstructionsPresent = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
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

} // namespace generatorNodeHash

uint64_t GeneratorNode::operator[](uint64_t key) const
{
    if (shaInstructionsPresent)
        return generatorNodeHash::accelerated(key, seed);
    return generatorNodeHash::portable(key, seed);
}

}  // namespace quarrytide
