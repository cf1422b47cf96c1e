#pragma once
// A 2D texture that the UI can draw: one or more RGBA components of the material's size. The
// pixels of each component are held here from the moment it is added until its upload to the
// GPU has completed.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Pixels; set by the owner before components are added.
    int32_t width = 0;
    int32_t height = 0;

    // Adds one texture component of the material's own width and height from RGBA pixels, which
    // must hold at least width * height * 4 bytes.
    void addComponent(std::span<const uint8_t> pixels);
    // Adds a component of its own size (the 1 x 1 companions of a loaded image).
    void addComponent(std::span<const uint8_t> pixels, int32_t componentWidth, int32_t componentHeight);

    const std::vector<Component>& getComponents() const { return components; }
    // Forgets every component and the GPU side, so the material can be built again.
    void clear();
    // Drops the pixels waiting for their upload once the GPU holds them.
    void releaseStagingPixels();

    // The GPU side of the material, owned here but only known to the renderer, which builds it
    // from the components and reads it when it draws. Empty until the material is uploaded.
    std::shared_ptr<void> gpuData;

    // The world avatar pictures and the diamond block's picture: they exist for the whole run, and
    // other code only hands out references to them.
    static Material quarrytideAvatar;
    static Material blobAvatar;
    static Material zypeAvatar;
    static Material frogAvatar;
    static Material tovikAvatar;
    static Material lumbrelAvatar;
    static Material maceratorAvatar;
    static Material badAvatar;
    static Material diamond;

    // Built by the graphics context when it opens: the window icon (64 x 64), which the loading
    // screen shows, and one white pixel, which the GUI tints to draw plain rectangles.
    static Material internalGameIcon;
    static Material white;

private:
    std::vector<Component> components;
};

}  // namespace quarrytide
