#include "foundation/Material.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

Material Material::quarrytideAvatar;
Material Material::blobAvatar;
Material Material::zypeAvatar;
Material Material::frogAvatar;
Material Material::tovikAvatar;
Material Material::lumbrelAvatar;
Material Material::maceratorAvatar;
Material Material::badAvatar;
Material Material::diamond;

void Material::addComponent(std::span<const uint8_t> pixels)
{
    if (width < 0 || height < 0)
        crash(formatString("Sanity check failed: a material of $+ x $+ pixels", width, height));
    const size_t byteCount = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (pixels.size() < byteCount)
        crash(formatString(
            "Sanity check failed: $+ bytes of pixels for a material of $+ x $+", pixels.size(), width, height));
    components.push_back(Component { std::vector<uint8_t>(pixels.begin(), pixels.begin() + byteCount) });
}

}  // namespace quarrytide
