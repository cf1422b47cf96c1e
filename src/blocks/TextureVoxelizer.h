#pragma once
// Builds block sprites from six face textures, as a textured cube would look: every voxel on a face
// of a box shows the pixel of that face's texture at the voxel's place in the sprite, frame by
// frame for animated textures. A face texture is 8 pixels wide with one 8 x 8 cell per animation
// frame stacked downwards; its light, bias, specular and refraction images share its layout.
//
// Images are read from the assets directory: "<assets>/blocktex/<name>.png" (colour),
// "blocklm" (light), "blockbias", "blockspecular" and "blockrefract". A colour image that is
// missing, narrower than 8 pixels or not made of whole 8 x 8 cells is replaced by the default
// checker with a warning naming the file; an optional image smaller than the colour image is
// left out with a warning.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/Bitmap.h"
#include "foundation/BoundingBox.h"

namespace quarrytide {

class BlockSprite;

class TextureVoxelizer {
public:
    // The images of one face.
    struct Texture {
        // Loads the five images of the texture name.
        explicit Texture(const std::string& name);
        // Takes images as they are; the colour image must be 8 or more pixels wide and a multiple
        // of 8 high, the others at least as large.
        explicit Texture(Bitmap color, std::optional<Bitmap> light = std::nullopt,
            std::optional<Bitmap> bias = std::nullopt, std::optional<Bitmap> specular = std::nullopt,
            std::optional<Bitmap> refract = std::nullopt);

        Bitmap color;
        std::optional<Bitmap> light;
        std::optional<Bitmap> bias;
        std::optional<Bitmap> specular;
        std::optional<Bitmap> refract;
    };

    // The textures one block kind loads, each name read once, shared by its voxelizers.
    class TextureCache {
    public:
        std::shared_ptr<const Texture> get(const std::string& name);

    private:
        std::unordered_map<std::string, std::shared_ptr<const Texture>> textures;
    };

    using Faces = std::array<std::shared_ptr<const Texture>, 6>;

    // Faces in Side order: West, East, South, North, Bottom, Top.
    explicit TextureVoxelizer(const std::array<std::string, 6>& names);
    TextureVoxelizer(const std::array<std::string, 6>& names, TextureCache& cache);
    explicit TextureVoxelizer(Faces faces);

    // Fills the box (minimum inclusive, maximum exclusive, in voxels; the part outside the
    // 8 x 8 x 8 sprite is cut off) in every frame. The sprite first gets as many frames as the
    // longest face animation, keeping more when it has them.
    void makeBox(BlockSprite& sprite, BoundingBox<int> box) const;
    // Sets one voxel of one frame from the pixel of the texture's cell for that frame (cells
    // repeat when the texture has fewer than the sprite). Maps without an image keep their value.
    static void makeVoxel(
        BlockSprite& sprite, size_t frame, glm::ivec3 position, const Texture& texture, glm::uvec2 pixel);

private:
    Faces faces;
};

} // namespace quarrytide
