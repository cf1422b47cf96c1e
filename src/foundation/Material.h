#pragma once
// A 2D texture that the UI can draw: one or more RGBA components of the material's size. The
// pixels of each component are held here from the moment it is added until its upload to the
// GPU has completed.

#include <cstdint>
#include <span>
#include <vector>

namespace quarrytide {

class Material {
public:
    // One texture of the material.
    struct Component {
        // The RGBA pixels waiting for their upload, rows from the top.
        std::vector<uint8_t> staging;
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

    const std::vector<Component>& getComponents() const { return components; }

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

private:
    std::vector<Component> components;
};

}  // namespace quarrytide
