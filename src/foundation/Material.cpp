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
Material Material::internalGameIcon;
Material Material::white;

void Material::clear()
{
    components.clear();
    gpuData.reset();
}

void Material::releaseStagingPixels()
{
    for (Component& component : components)
        std::vector<uint8_t>().swap(component.staging);
}

void Material::addComponent(std::span<const uint8_t> pixels) { addComponent(pixels, width, height); }

void Material::addComponent(std::span<const uint8_t> pixels, int32_t componentWidth, int32_t componentHeight)
{
    if (componentWidth < 0 || componentHeight < 0)
        crash(formatString("Sanity check failed: a material of $+ x $+ pixels", componentWidth, componentHeight));
    const size_t byteCount = static_cast<size_t>(componentWidth) * static_cast<size_t>(componentHeight) * 4;
    if (pixels.size() < byteCount)
        crash(formatString("Sanity check failed: $+ bytes of pixels for a material of $+ x $+", pixels.size(),
            componentWidth, componentHeight));
    components.push_back(Component {
        std::vector<uint8_t>(pixels.begin(), pixels.begin() + byteCount), componentWidth, componentHeight });
}

}  // namespace quarrytide
