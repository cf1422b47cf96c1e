#pragma once
// The flat world type: fixed layers from z = -1 down over one rest block. Its settings blob is
// the layer list (a u32 count, each layer's block name and NUL and its u32 count) followed by the
// rest block's name and NUL. The creation form's themes map to settings through settingsForTheme.

#include <memory>
#include <string>
#include <vector>

#include "worldgen/FlatWorldGenerator.h"
#include "worldgen/WorldType.h"

namespace quarrytide {

class FlatWorldType : public WorldType {
public:
    class Settings : public WorldTypeSettings {
    public:
        Settings() = default;
        Settings(std::vector<FlatWorldGenerator::LayerSpec> layers, std::string rest)
            : layers(std::move(layers))
            , rest(std::move(rest))
        {
        }

        void serialize(std::vector<uint8_t>& out) const override;
        std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld& world) const override;
        // Never fails: a damaged blob gives fewer or no layers and perhaps an empty rest.
        static std::shared_ptr<Settings> deserialize(const uint8_t* data, size_t length);

        std::vector<FlatWorldGenerator::LayerSpec> layers; // from the top layer down
        std::string rest;
    };

    // The themes of the creation form, in the order of its drop-down.
    enum class Theme : int { Grasslands = 0, Desert = 1, RockSolid = 2 };

    // The theme drop-down of the world creation screen; defined by the client, which has widgets.
    class CreationForm;

    std::string getName() const override { return "Flat"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t* data, size_t length) const override;

    // The settings a theme makes; a value outside the enumeration ends the process.
    static std::shared_ptr<Settings> settingsForTheme(Theme theme);
    // The theme's label in the drop-down.
    static const char* themeLabel(Theme theme);
};

} // namespace quarrytide
