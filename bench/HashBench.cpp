/*
 * Measures the throughput of three hash implementations. Each benchmark builds its input once
 * through message, before the timed loop, then hashes the whole buffer in every iteration and
 * reports iterations times size as bytes processed.
 */
#include <vector>

#include <benchmark/benchmark.h>
#include <cryptopp/sha.h>

#include "foundation/MurmurHash3.h"
#include "foundation/SHA256.h"

namespace quarrytide {

namespace {
std::vector<uint8_t> message(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // The cast keeps the value modulo 256, so the bytes run 7, 138, 13, 144 and repeat after 256;
    // every run hashes the same input.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}
} // namespace

// Ours and Crypto++'s side by side over the same sizes: an index slot is small, a seed
// derivation is 16 bytes, a whole region is large.
static void sha256Ours(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = message(static_cast<size_t>(state.range(0)));
    SHA256::Digest digest;
    for (auto _ : state) {
        // A new object per iteration keeps the previous message out of the digest, and its
        // construction counts in the time.
        SHA256 hash;
        hash.feed(bytes.data(), bytes.size());
        hash.digest(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(sha256Ours)->Arg(16)->Arg(256)->Arg(64 * 1024);

static void sha256Cryptopp(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = message(static_cast<size_t>(state.range(0)));
    uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
    for (auto _ : state) {
        CryptoPP::SHA256 hash;
        // Feeds and finishes in one call, matching feed and digest above.
        hash.CalculateDigest(digest, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(sha256Cryptopp)->Arg(16)->Arg(256)->Arg(64 * 1024);

static void murmurHash3(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        MurmurHash3 hash(0x12345678);
        hash.feed(bytes.data(), bytes.size());
        // Taking the digest inside the loop times the finishing step too.
        benchmark::DoNotOptimize(hash.digest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(murmurHash3)->Arg(24)->Arg(64 * 1024);

} // namespace quarrytide
