/*
 * Loads face images and copies their pixels into the voxels of a sprite. Shape checks happen once,
 * while an image is loaded, so that the later pixel reads need none. The constructors end with six
 * faces, read directly or through a cache shared between voxelizers. makeBox then lengthens the
 * sprite to fit the animation, clips the box, picks a face for each voxel and passes the pixel to
 * makeVoxel, which writes the maps.
 */
#include "blocks/TextureVoxelizer.h"

#include <algorithm>
#include <utility>

#include <glm/common.hpp>

#include "blocks/BlockSprite.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
constexpr int cellSize = 8;

// Extra width is accepted because just the left 8 columns are addressed: 8 x 24 passes as three
// cells, 16 x 8 passes as one, 8 x 12 fails.
bool isWholeCells(const Bitmap& image)
{
    const glm::uvec2 size = image.getSize();
    return size.x >= cellSize && size.y >= cellSize && size.y % cellSize == 0;
}

Bitmap loadColorImage(const std::string& path)
{
    std::optional<Bitmap> image = Bitmap::fromFile(path);
    // An image that cannot be read takes this way out; the warning further down is for one that
    // was read but has the wrong shape.
    if (!image)
        return Bitmap::fromFileOrDefault(path);
    if (isWholeCells(*image))
        return std::move(*image);
    Log::warn(formatString("Texture '$+' is not 8 pixels wide in whole 8 x 8 cells - the default bitmap will be used.",
        escapeOutsideText(path)));
    return Bitmap::makeDefault();
}

// Every pixel that the colour image's cells address must exist in the optional image.
std::optional<Bitmap> loadOptionalImage(const std::string& path, const Bitmap& color)
{
    std::optional<Bitmap> image = Bitmap::fromFile(path);
    if (!image)
        return std::nullopt;
    const glm::uvec2 size = image->getSize();
    // Height need not be in whole cells here. For an 8 x 16 colour image, an 8 x 20 image is kept
    // and its last 4 rows stay unread, while 8 x 8 is refused.
    if (size.x < cellSize || size.y < color.getSize().y) {
        Log::warn(formatString("Ignoring texture '$+': it is smaller than its colour image.", escapeOutsideText(path)));
        return std::nullopt;
    }
    return image;
}

std::string imagePath(const char* folder, const std::string& name)
{
    return formatString("$+/$+/$+.png", envVars.assetsDir, folder, name);
}

int frameCountOf(const TextureVoxelizer::Texture& texture)
{
    return static_cast<int>(texture.color.getSize().y) / cellSize;
}
} // namespace

// The colour image is declared first in Texture and so is loaded first; the four optional images
// are measured against it.
TextureVoxelizer::Texture::Texture(const std::string& name)
    : color(loadColorImage(imagePath("blocktex", name)))
    , light(loadOptionalImage(imagePath("blocklm", name), color))
    , bias(loadOptionalImage(imagePath("blockbias", name), color))
    , specular(loadOptionalImage(imagePath("blockspecular", name), color))
    , refract(loadOptionalImage(imagePath("blockrefract", name), color))
{
}

TextureVoxelizer::Texture::Texture(Bitmap color, std::optional<Bitmap> light, std::optional<Bitmap> bias,
    std::optional<Bitmap> specular, std::optional<Bitmap> refract)
    : color(std::move(color))
    , light(std::move(light))
    , bias(std::move(bias))
    , specular(std::move(specular))
    , refract(std::move(refract))
{
}

std::shared_ptr<const TextureVoxelizer::Texture> TextureVoxelizer::TextureCache::get(const std::string& name)
{
    // A new name gets a null entry here, and the reference lets the loaded texture fill it without
    // a second lookup.
    std::shared_ptr<const Texture>& texture = textures[name];
    if (!texture)
        texture = std::make_shared<const Texture>(name);
    return texture;
}

TextureVoxelizer::TextureVoxelizer(const std::array<std::string, 6>& names)
{
    for (size_t face = 0; face < faces.size(); ++face)
        faces[face] = std::make_shared<const Texture>(names[face]);
}

TextureVoxelizer::TextureVoxelizer(const std::array<std::string, 6>& names, TextureCache& cache)
{
    for (size_t face = 0; face < faces.size(); ++face)
        faces[face] = cache.get(names[face]);
}

// No face may be null, since makeBox dereferences all six.
TextureVoxelizer::TextureVoxelizer(Faces faces)
    : faces(std::move(faces))
{
}

void TextureVoxelizer::makeBox(BlockSprite& sprite, BoundingBox<int> box) const
{
    // Starting from the sprite's own count means frames are never removed: one frame and a face of
    // four cells give four. This happens before clipping, so even a box that fills nothing can
    // lengthen the sprite.
    int frameCount = static_cast<int>(sprite.frames.size());
    for (const std::shared_ptr<const Texture>& face : faces)
        frameCount = std::max(frameCount, frameCountOf(*face));
    while (static_cast<int>(sprite.frames.size()) < frameCount)
        sprite.addFrame();
    // Boxes belong inside the sprite; the part of one that reaches outside has no voxels to fill.
    box.min = glm::clamp(box.min, glm::ivec3(0), blockFrameSize);
    box.max = glm::clamp(box.max, glm::ivec3(0), blockFrameSize);
    // A box wholly outside collapses in the clamp, for example x from 9 to 12 becomes 8 to 8.
    if (box.min.x >= box.max.x || box.min.y >= box.max.y || box.min.z >= box.max.z)
        return;
    const Texture& west = *faces[Side::West.value];
    const Texture& east = *faces[Side::East.value];
    const Texture& south = *faces[Side::South.value];
    const Texture& north = *faces[Side::North.value];
    const Texture& bottom = *faces[Side::Bottom.value];
    const Texture& top = *faces[Side::Top.value];
    for (size_t frame = 0; frame < static_cast<size_t>(frameCount); ++frame) {
        for (int z = box.min.z; z < box.max.z; ++z) {
            for (int y = box.min.y; y < box.max.y; ++y) {
                for (int x = box.min.x; x < box.max.x; ++x) {
                    const glm::ivec3 position(x, y, z);
                    const auto u = [](int value) { return static_cast<unsigned>(value); };
                    // The first matching test wins, so edges and corners go to west or east, then
                    // south or north. Inner voxels take the top texture, as does a box one voxel
                    // thick in z. Pixels follow the place in the sprite, not in the box: z = 7
                    // reads row 0, and a box with z from 0 to 4 shows rows 7 to 4.
                    if (x == box.min.x)
                        makeVoxel(sprite, frame, position, west, { u(7 - y), u(7 - z) });
                    else if (x == box.max.x - 1)
                        makeVoxel(sprite, frame, position, east, { u(y), u(7 - z) });
                    else if (y == box.min.y)
                        makeVoxel(sprite, frame, position, south, { u(x), u(7 - z) });
                    else if (y == box.max.y - 1)
                        makeVoxel(sprite, frame, position, north, { u(7 - x), u(7 - z) });
                    else if (z == box.max.z - 1 || z != box.min.z)
                        makeVoxel(sprite, frame, position, top, { u(x), u(7 - y) });
                    else
                        makeVoxel(sprite, frame, position, bottom, { u(x), u(y) });
                }
            }
        }
    }
}

void TextureVoxelizer::makeVoxel(
    BlockSprite& sprite, size_t frame, glm::ivec3 position, const Texture& texture, glm::uvec2 pixel)
{
    BlockSprite::Frame& target = sprite.frames[frame];
    // Moves down to the frame's cell, wrapping at the image's end: with an 8 x 16 texture, frame 3
    // gives 24 % 16 = 8, the second cell.
    const glm::uvec2 at(pixel.x, pixel.y + (cellSize * frame) % texture.color.getSize().y);
    target.colormap.at(position) = texture.color.getColor(at);
    RGBABytes& lightSpec = target.lightspecmap.at(position);
    if (texture.light) {
        lightSpec = texture.light->getColor(at);
        // Alpha holds the specular value, so the light image's own alpha is dropped. This must
        // come before the specular step, which would otherwise be wiped.
        lightSpec.a = 0;
    }
    if (texture.bias)
        target.biasmap.at(position) = texture.bias->getColor(at);
    if (texture.specular)
        lightSpec.a = texture.specular->getColor(at).g;
    if (texture.refract)
        target.refractmap.at(position) = texture.refract->getColor(at);
}

} // namespace quarrytide
