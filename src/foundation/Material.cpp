/*
 * Defines the static materials and moves pixel bytes through a material on their way to the GPU.
 * The size has to be set before the one-argument addComponent, which reads it; setImage does both
 * and keeps a second copy that outlives releaseStagingPixels.
 */
#include "foundation/Material.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

#define QUARRYTIDE_DEFINE_MATERIAL(materialName) Material Material::materialName(#materialName, 0);
QUARRYTIDE_MATERIAL_CATALOGUE(QUARRYTIDE_DEFINE_MATERIAL)
#undef QUARRYTIDE_DEFINE_MATERIAL
Material Material::internalGameIcon;
Material Material::white;

Material::Material(const char* materialName, unsigned char v)
    : name(materialName)
    , constantColor { v, v, v, 255 }
{
}

const std::array<Material*, Material::catalogueSize>& Material::catalogue()
{
#define QUARRYTIDE_LIST_MATERIAL(name) &Material::name,
    // catalogueSize must equal the number of names: more would not compile, fewer would leave null
    // pointers at the end.
    static const std::array<Material*, catalogueSize> all { QUARRYTIDE_MATERIAL_CATALOGUE(QUARRYTIDE_LIST_MATERIAL) };
#undef QUARRYTIDE_LIST_MATERIAL
    return all;
}

void Material::clear()
{
    components.clear();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The width and height stay.
    std::vector<uint8_t>().swap(m_pixels);
    gpuData.reset();
}

void Material::releaseStagingPixels()
{
    for (Component& component : components)
        std::vector<uint8_t>().swap(component.staging);
}

void Material::setSize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void Material::setImage(int32_t width, int32_t height, std::span<const uint8_t> rgbaPixels)
{
    setSize(width, height);
    addComponent(rgbaPixels);
    // Copied from the new component, so it holds exactly width * height * 4 bytes even when
    // rgbaPixels is longer.
    m_pixels = components.back().staging;
}

void Material::addComponent(std::span<const uint8_t> pixels) { addComponent(pixels, m_width, m_height); }

void Material::addComponent(std::span<const uint8_t> pixels, int32_t componentWidth, int32_t componentHeight)
{
    if (componentWidth < 0 || componentHeight < 0)
        crash(formatString("Sanity check failed: a material of $+ x $+ pixels", componentWidth, componentHeight));
    // Widened before multiplying: 32768 x 32768 x 4 is 4294967296, past int32_t.
    const size_t byteCount = static_cast<size_t>(componentWidth) * static_cast<size_t>(componentHeight) * 4;
    if (pixels.size() < byteCount)
        crash(formatString("Sanity check failed: $+ bytes of pixels for a material of $+ x $+", pixels.size(),
            componentWidth, componentHeight));
    components.push_back(Component {
        std::vector<uint8_t>(pixels.begin(), pixels.begin() + byteCount), componentWidth, componentHeight });
}

} // namespace quarrytide
