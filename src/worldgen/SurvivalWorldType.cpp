/*
 * Carries a world's seed from typed text to the generator built from it. Text goes through the
 * two-argument readSeedText; the error and note functions run it again and explain its outcome, so
 * they agree on what counts as a seed. The number then lives in a Settings object, which writes
 * itself as bytes, is rebuilt from them, and makes the generator for a given world. Nothing is
 * kept between calls.
 */
#include "worldgen/SurvivalWorldType.h"

#include <random>
#include <string_view>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "storage/Serialization.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

void SurvivalWorldType::Settings::serialize(std::vector<uint8_t>& out) const
{
    SerialCodec<uint64_t>::encode(out, seed);
}

std::unique_ptr<WorldGenerator> SurvivalWorldType::Settings::makeWorldGenerator(LocalWorld& world) const
{
    Log::info(formatString("Initializing survival world generator with seed: $+", seed));
    return std::make_unique<SurvivalWorldGenerator>(world, seed);
}

std::shared_ptr<SurvivalWorldType::Settings> SurvivalWorldType::Settings::deserialize(
    const uint8_t* data, size_t length)
{
    uint64_t seed = 0;
    if (length >= sizeof seed)
        SerialCodec<uint64_t>::decode(data, length, seed);
    return std::make_shared<Settings>(seed);
}

std::shared_ptr<WorldTypeSettings> SurvivalWorldType::deserializeSettings(const uint8_t* data, size_t length) const
{
    return Settings::deserialize(data, length);
}

uint64_t SurvivalWorldType::randomSeed()
{
    std::random_device device("default");
    std::mt19937_64 twister(device());
    return twister();
}

std::shared_ptr<SurvivalWorldType::Settings> SurvivalWorldType::createServerWorldSettings(std::optional<uint64_t> seed)
{
    return std::make_shared<Settings>(seed ? *seed : randomSeed());
}

namespace {
// Where a seed text's number begins: after its leading white space.
size_t seedNumberStart(const std::string& text)
{
    size_t position = 0;
    while (position < text.size() && std::string_view(" \t\n\v\f\r").find(text[position]) != std::string_view::npos)
        ++position;
    return position;
}
} // namespace

std::string getSeedTextError(const std::string& text)
{
    if (readSeedText(text))
        return "";
    // A failed read has two causes, no digit or too large a number, so a digit right after the
    // white space and sign means too large. "-x" and "- 5" are not numbers.
    size_t digits = seedNumberStart(text);
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
        ++digits;
    return digits < text.size() && text[digits] >= '0' && text[digits] <= '9' ? seedTooLargeText : seedNotANumberText;
}

std::optional<uint64_t> readSeedText(const std::string& text)
{
    size_t end = 0;
    return readSeedText(text, end);
}

std::string getSeedTextNote(const std::string& text)
{
    size_t end = 0;
    const std::optional<uint64_t> seed = readSeedText(text, end);
    // White space that fills the whole tail is not worth a note: "12 " leaves one unused character
    // and one space, while "12 3" leaves two characters of which only one is space.
    if (!seed || seedNumberStart(text.substr(end)) == text.size() - end)
        return "";
    return formatString("The seed is $+; the rest is not used.", *seed);
}

std::optional<uint64_t> readSeedText(const std::string& text, size_t& end)
{
    size_t position = seedNumberStart(text);
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    uint64_t value = 0;
    bool anyDigit = false;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        const uint64_t digit = static_cast<uint64_t>(text[position] - '0');
        // Tested before the multiplication, which would wrap silently. With 1844674407370955161
        // read so far, a next digit 5 gives exactly the largest value and passes, while 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        anyDigit = true;
    }
    if (!anyDigit)
        return std::nullopt;
    // Written only on success, so a caller must look at the result before using end.
    end = position;
    return negative ? 0 - value : value;
}

} // namespace quarrytide
