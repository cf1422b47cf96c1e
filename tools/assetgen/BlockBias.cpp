// The bias maps of natural blocks: how far the item sprite and the icon of a block may push each
// pixel's hue, saturation and value at random (red, green and blue reach), so that stone, ores,
// soil, wood and leaves look a little different in every inventory slot and every run. Man-made
// blocks (machines, bricks, glass) get no bias map and keep their exact colours.

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "AssetFamilies.h"
#include "AssetNames.h"
#include "AssetRandom.h"
#include "foundation/Bitmap.h"

namespace quarrytide {

namespace {
struct Reach {
    float hue;
    float saturation;
    float value;
};

// Only natural looks have a bias; how much each channel may move, in 0 to 1.
std::optional<Reach> naturalReach(FaceLook look)
{
    switch (look) {
    case FaceLook::Stone:
        return Reach { 0.02f, 0.10f, 0.14f };
    case FaceLook::Ore:
        return Reach { 0.02f, 0.12f, 0.14f };
    case FaceLook::Grass:
        return Reach { 0.04f, 0.16f, 0.12f };
    case FaceLook::Leaves:
        return Reach { 0.05f, 0.18f, 0.14f };
    case FaceLook::LogSide:
    case FaceLook::LogEnd:
        return Reach { 0.02f, 0.10f, 0.12f };
    case FaceLook::Mushroom:
        return Reach { 0.04f, 0.14f, 0.10f };
    case FaceLook::Pebble:
        return Reach { 0.02f, 0.08f, 0.14f };
    default:
        return std::nullopt;
    }
}

uint8_t reachByte(float reach, AssetRandom& random)
{
    // Each pixel's reach varies by a quarter around the look's own.
    const float scaled = reach * (1.0f + 0.25f * random.signedUnit()) * 255.0f;
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// The noise moves a pixel's value in linear light, where dark colours are small: a reach larger
// than the value itself would turn dark bark and basalt into black specks. A pixel may lose at
// most half of its own value.
float valueReach(float reach, RGBABytes colour)
{
    const glm::vec3 linear = Bitmap::sRGBToLinear(glm::vec3(colour.r, colour.g, colour.b) / 255.0f);
    return std::min(reach, 0.5f * std::max({ linear.r, linear.g, linear.b }));
}
} // namespace

void generateBlockBiasMaps(AssetTree& tree)
{
    // A bias map has its colour texture's size, cell for cell; the colours are written already.
    std::map<std::string, const Bitmap*> colours;
    for (const auto& [path, image] : tree.getImages())
        colours.emplace(path, &image);
    for (const std::string& name : assetnames::blockTextures()) {
        // A stone look inside a folder is a machine's face (a burnt reactor wall), not rock.
        const FaceLook look = faceLook(name);
        if (look == FaceLook::Stone && name.find('/') != std::string::npos)
            continue;
        const std::optional<Reach> reach = naturalReach(look);
        const auto colour = colours.find("blocktex/" + name + ".png");
        if (!reach || colour == colours.end())
            continue;
        AssetRandom random("blockbias/" + name);
        const glm::uvec2 size = colour->second->getSize();
        Bitmap bias(size, nullptr);
        for (uint32_t y = 0; y < size.y; ++y) {
            for (uint32_t x = 0; x < size.x; ++x) {
                const float value = valueReach(reach->value, colour->second->getColor({ x, y }));
                bias.setColor({ x, y }, reachByte(reach->hue, random), reachByte(reach->saturation, random),
                    reachByte(value, random), 255);
            }
        }
        tree.writePng("blockbias/" + name + ".png", bias);
    }
}

} // namespace quarrytide
