/*
 * Hashes a byte stream in 64-byte blocks. feed() passes whole blocks to compress(), which folds
 * them into the eight state words, and keeps the remainder in the buffer for the next call;
 * digest() feeds the padding the same way and writes out the state.
 */
#include "foundation/SHA256.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarrytide {

namespace {
constexpr uint32_t initialState[8]
    = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

uint32_t readBigEndian32(const uint8_t* bytes)
{
    // Widened before shifting: a byte of 0x80 or more, promoted to int, would reach the sign bit
    // at 24.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}
} // namespace

SHA256::SHA256() { std::memcpy(state, initialState, sizeof state); }

void SHA256::feed(const void* data, uint64_t size)
{
    // Lets an empty input come with a null pointer, which memcpy must not get.
    if (size == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    totalBytes += size;
    // Top up a partly filled block first; whole blocks of the input are then compressed
    // straight from it, and the rest waits in the buffer.
    if (bufferFill > 0) {
        const uint64_t take = std::min<uint64_t>(size, 64 - bufferFill);
        std::memcpy(buffer + bufferFill, bytes, take);
        bufferFill += take;
        bytes += take;
        size -= take;
        if (bufferFill < 64)
            return;
        compress(buffer);
        bufferFill = 0;
    }
    // The buffer is empty from here on, so input order is kept.
    for (; size >= 64; bytes += 64, size -= 64)
        compress(bytes);
    if (size > 0) {
        std::memcpy(buffer, bytes, size);
        bufferFill = size;
    }
}

void SHA256::digest(Digest& out)
{
    // 0x80, zeros up to 56 bytes into a block, then the message length in bits: fed as one
    // piece, this completes the last block.
    const uint64_t messageBits = totalBytes * 8;
    // Room for the longest padding: 1 + 63 zeros + 8 length bytes.
    uint8_t padding[64 + 8] = { 0x80 };
    // With 3 bytes buffered, 52 zeros give 3 + 1 + 52 + 8 = 64. With 56, the length no longer
    // fits, so 63 zeros run on to 128.
    const uint64_t zeros = bufferFill < 56 ? 55 - bufferFill : 119 - bufferFill;
    uint64_to_be(messageBits, padding + 1 + zeros);
    // Changes totalBytes too, which is why the bit length was taken before.
    feed(padding, 1 + zeros + 8);
    for (int i = 0; i < 8; ++i)
        uint32_to_be(state[i], out.bytes.data() + 4 * i);
}

void SHA256::uint32_to_be(uint32_t value, uint8_t* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void SHA256::uint64_to_be(uint64_t value, uint8_t* out)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

void SHA256::compress(const uint8_t* block)
{
    uint32_t schedule[64];
    for (int t = 0; t < 16; ++t)
        schedule[t] = readBigEndian32(block + 4 * t);
    // Each word draws on the sixteen before it; the unsigned sums wrap modulo 2^32, as the
    // algorithm requires.
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = std::rotr(schedule[t - 15], 7) ^ std::rotr(schedule[t - 15], 18) ^ (schedule[t - 15] >> 3);
        const uint32_t s1 = std::rotr(schedule[t - 2], 17) ^ std::rotr(schedule[t - 2], 19) ^ (schedule[t - 2] >> 10);
        schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
    }

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t temp1 = h + sum1 + choose + sha256RoundConstants[t] + schedule[t];
        const uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t temp2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + temp2;
    }
    // Adding to the old state, rather than replacing it, chains each block to those before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

std::ostream& operator<<(std::ostream& stream, const SHA256::Digest& digest)
{
    static const char hexDigits[] = "0123456789abcdef";
    char text[64];
    for (size_t i = 0; i < digest.bytes.size(); ++i) {
        text[2 * i] = hexDigits[digest.bytes[i] >> 4];
        text[2 * i + 1] = hexDigits[digest.bytes[i] & 15];
    }
    // The text has no terminating zero, so its length is passed.
    return stream.write(text, sizeof text);
}

} // namespace quarrytide
