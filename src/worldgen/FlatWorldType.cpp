/*
 * Carries flat world settings between a theme, a byte blob and a generator. settingsForTheme
 * builds them, serialize writes them, and deserializeSettings reads them back through
 * Settings::deserialize. makeWorldGenerator logs the layers, then builds the generator. Reading
 * must follow the writing order, because the rest name is found only by where the layer list ends.
 */
#include "worldgen/FlatWorldType.h"

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "storage/Serialization.h"

namespace quarrytide {

void FlatWorldType::Settings::serialize(std::vector<uint8_t>& out) const
{
    SerialCodec<std::vector<FlatWorldGenerator::LayerSpec>>::encode(out, layers);
    SerialCodec<std::string>::encode(out, rest);
}

namespace {
const std::string& displayNameOf(const std::string& blockName)
{
    return blockRegistry.getBlockByName(blockName)->getDisplayName();
}
} // namespace

std::unique_ptr<WorldGenerator> FlatWorldType::Settings::makeWorldGenerator(LocalWorld& world) const
{
    std::string message = "Initializing flat world generator with the following layers:";
    for (const FlatWorldGenerator::LayerSpec& layer : layers)
        message += formatString("\n  $+x $+", layer.count, displayNameOf(layer.block));
    message += formatString("\n  Rest: $+", displayNameOf(rest));
    Log::info(message);
    // The constructor turns the names into ids and depths and keeps no reference to these
    // settings.
    return std::make_unique<FlatWorldGenerator>(world, layers, rest);
}

// The layer decoder keeps its output only when the whole list decodes, and reserves no more
// elements than the remaining bytes could hold, whatever count the blob announces.
std::shared_ptr<FlatWorldType::Settings> FlatWorldType::Settings::deserialize(const uint8_t* data, size_t length)
{
    auto settings = std::make_shared<Settings>();
    const size_t used = SerialCodec<std::vector<FlatWorldGenerator::LayerSpec>>::decode(data, length, settings->layers);
    // Even an empty list takes up its four count bytes, so 0 means the list did not decode and the
    // start of the rest name is unknown.
    if (used > 0 && used < length)
        SerialCodec<std::string>::decode(data + used, length - used, settings->rest);
    return settings;
}

std::shared_ptr<WorldTypeSettings> FlatWorldType::deserializeSettings(const uint8_t* data, size_t length) const
{
    return Settings::deserialize(data, length);
}

std::shared_ptr<FlatWorldType::Settings> FlatWorldType::settingsForTheme(Theme theme)
{
    switch (theme) {
    case Theme::Grasslands:
        // Grass lies at z = -1, dirt from -2 to -16 and stone from -17 down.
        return std::make_shared<Settings>(
            std::vector<FlatWorldGenerator::LayerSpec> { { "main:grass", 1 }, { "main:dirt", 15 } }, "main:stone");
    case Theme::Desert:
        // With no layers the rest block starts right at z = -1.
        return std::make_shared<Settings>(std::vector<FlatWorldGenerator::LayerSpec> {}, "main:sand");
    case Theme::RockSolid:
        return std::make_shared<Settings>(std::vector<FlatWorldGenerator::LayerSpec> {}, "main:stone");
    }
    crash("Invalid selectedTheme value in FlatWorldType::CreationForm::makeSettings()");
}

// Unlike settingsForTheme, a value outside the enumeration does not end the process here.
const char* FlatWorldType::themeLabel(Theme theme)
{
    switch (theme) {
    case Theme::Grasslands:
        return "Grasslands";
    case Theme::Desert:
        return "Desert";
    case Theme::RockSolid:
        return "Rock solid";
    }
    return "";
}

} // namespace quarrytide
