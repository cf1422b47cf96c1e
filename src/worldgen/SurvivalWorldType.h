#pragma once
// The survival world type: generated terrain from a 64-bit seed. Its settings blob is the seed,
// 8 bytes little-endian. The seed text of the creation form is read by readSeedText.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "worldgen/WorldType.h"

namespace quarrytide {

class SurvivalWorldType : public WorldType {
public:
    class Settings : public WorldTypeSettings {
    public:
        explicit Settings(uint64_t seed)
            : seed(seed)
        {
        }

        void serialize(std::vector<uint8_t>& out) const override;
        std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld& world) const override;
        // Never fails: a blob of fewer than 8 bytes gives seed 0, bytes after the eighth are ignored.
        static std::shared_ptr<Settings> deserialize(const uint8_t* data, size_t length);

        uint64_t seed;
    };

    // The seed entry of the world creation screen; defined by the client, which has widgets.
    class CreationForm;

    std::string getName() const override { return "Survival"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t* data, size_t length) const override;

    // The given seed, or a random one when there is none (a dedicated server's new world).
    static std::shared_ptr<Settings> createServerWorldSettings(std::optional<uint64_t> seed);
    // A fresh random seed: the first output of a 64-bit Mersenne Twister seeded from the system's
    // random device.
    static uint64_t randomSeed();
};

// The texts shown under a seed field that does not hold a number, or one a seed cannot hold.
inline constexpr const char* seedNotANumberText = "The seed must be a number.";
inline constexpr const char* seedTooLargeText = "The seed may be at most 18446744073709551615.";

// Reads a seed text as an unsigned 64-bit decimal number, as strtoull does in base 10: leading
// white space is skipped, one sign may come first (a minus negates modulo 2^64), then digits up
// to the first non-digit; the rest is not used, which getSeedTextNote tells. Empty when no digit
// was read or the digits exceed 2^64 - 1. The one reader of seeds typed by a person: the creation
// form's and the server initializer's.
std::optional<uint64_t> readSeedText(const std::string& text);
// The same, setting end to where the number's digits end in the text.
std::optional<uint64_t> readSeedText(const std::string& text, size_t& end);
// Why readSeedText reads no seed from the text (one of the texts above), or empty when it reads one.
std::string getSeedTextError(const std::string& text);
// What the person who typed the text is told when readSeedText reads a seed from it but leaves
// more than white space unused ("12abc"): "The seed is 12; the rest is not used.". Empty
// otherwise.
std::string getSeedTextNote(const std::string& text);

} // namespace quarrytide
