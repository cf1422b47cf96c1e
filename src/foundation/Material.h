#pragma once
// A 2D texture that the UI can draw: one or more RGBA components of the material's size. The
// pixels of each component are held here from the moment it is added until its upload to the
// GPU has completed; the material's own image (set with setImage) stays for the material's life,
// so that code drawing on the CPU side (the meshed item icons) can read it.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/MaterialCatalogue.h"
#include "foundation/RGBABytes.h"

namespace quarrytide {

class Material {
public:
    // One texture of the material.
    struct Component {
        // The RGBA pixels waiting for their upload, rows from the top.
        std::vector<uint8_t> staging;
        int32_t width = 0;
        int32_t height = 0;
    };

    // An empty material; its owner sets width and height before adding components.
    Material() = default;
    // A named material (the name is not copied) whose third component is (v, v, v, 255).
    Material(const char* name, unsigned char v);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Not owned; null for an unnamed material.
    const char* name = nullptr;
    // The colour of the third component of a loaded material.
    RGBABytes constantColor {};

    // The size in pixels, which is also the drawn size in GUI pixels.
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // Sets the size before components are added.
    void setSize(int32_t width, int32_t height);
    // Sets the size and adds the material's image as its next component from RGBA pixels, which
    // must hold at least width * height * 4 bytes. The material keeps a copy of the image for its
    // life; only the component's upload copy goes once the GPU holds it.
    void setImage(int32_t width, int32_t height, std::span<const uint8_t> rgbaPixels);
    // The image's RGBA bytes row by row from the top, width() * height() * 4 of them; null while no
    // image was set.
    const uint8_t* getPixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }

    // Adds one texture component of the material's own width and height from RGBA pixels, which
    // must hold at least width * height * 4 bytes.
    void addComponent(std::span<const uint8_t> pixels);
    // Adds a component of its own size (the 1 x 1 companions of a loaded image).
    void addComponent(std::span<const uint8_t> pixels, int32_t componentWidth, int32_t componentHeight);

    const std::vector<Component>& getComponents() const { return components; }
    // Forgets every component, the image and the GPU side, so the material can be built again.
    void clear();
    // Drops the pixels waiting for their upload once the GPU holds them.
    void releaseStagingPixels();

    // The GPU side of the material, owned here but only known to the renderer, which builds it
    // from the components and reads it when it draws. Empty until the material is uploaded.
    std::shared_ptr<void> gpuData;

    // The catalogue: one static per name, each named after itself with v = 0.
#define QUARRYTIDE_DECLARE_MATERIAL(name) static Material name;
    QUARRYTIDE_MATERIAL_CATALOGUE(QUARRYTIDE_DECLARE_MATERIAL)
#undef QUARRYTIDE_DECLARE_MATERIAL
    static constexpr size_t catalogueSize = 193;
    // The catalogue's materials in declaration order.
    static const std::array<Material*, catalogueSize>& catalogue();

    // Built by the graphics context when it opens: the window icon (64 x 64), which the loading
    // screen shows, and one white pixel, which the GUI tints to draw plain rectangles.
    static Material internalGameIcon;
    static Material white;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_pixels;
    std::vector<Component> components;
};

} // namespace quarrytide
