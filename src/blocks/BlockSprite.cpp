/*
 * Builds, checks, writes and reads the voxel art of a block state. Reading appends one default
 * frame per numbered directory and then replaces whichever maps load, so an absent optional map
 * leaves its defaults in place. Light colour and specular share one map in memory but are two
 * files on disk; writing splits them and reading merges them channel by channel. The collision
 * mask belongs to the whole sprite and lies beside the frame directories.
 */
#include "blocks/BlockSprite.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
constexpr RGBABytes defaultRefraction { 0, 26, 0, 0 };

bool isOpaqueOnSurface(const VoxelSprite& colormap)
{
    // Visits the shell only: layers z = 0 and z = 7 whole, and the outer ring of the six layers
    // between. That makes 2 * 64 + 6 * 28 = 296 of the 512 voxels; a hole inside does not count.
    const glm::ivec3 last = blockFrameSize - 1;
    for (int z = 0; z <= last.z; ++z) {
        const bool wholeLayer = z == 0 || z == last.z;
        for (int y = 0; y <= last.y; ++y) {
            for (int x = 0; x <= last.x; ++x) {
                const bool onRing = x == 0 || x == last.x || y == 0 || y == last.y;
                if ((wholeLayer || onRing) && colormap.at(x, y, z).a != 255)
                    return false;
            }
        }
    }
    return true;
}

// The sprite of a ".vsp" file, or nothing when it cannot be read whole.
std::optional<VoxelSprite> loadFrameMap(const std::string& path)
{
    VoxelSprite sprite;
    if (!sprite.loadFromVSP(path))
        return std::nullopt;
    // The size is whatever the file held, so callers compare it with blockFrameSize before they
    // use the voxels.
    return sprite;
}

// An optional map of a frame: nothing when the file is missing or damaged, and nothing with a
// warning when it holds another size than the frame, whose maps all are 8 x 8 x 8.
std::optional<VoxelSprite> loadOptionalMap(const std::string& path)
{
    std::optional<VoxelSprite> sprite = loadFrameMap(path);
    if (sprite && sprite->getSize() != blockFrameSize) {
        Log::warn(formatString("Ignoring voxel sprite file '$+': its size is not 8 x 8 x 8.", escapeOutsideText(path)));
        return std::nullopt;
    }
    return sprite;
}

// Both sprites must be 8 x 8 x 8. The callback picks the channels to write, which lets two files
// fill one map without erasing each other.
template <typename Copy> void copyVoxels(const VoxelSprite& source, VoxelSprite& target, Copy copy)
{
    for (int z = 0; z < blockFrameSize.z; ++z) {
        for (int y = 0; y < blockFrameSize.y; ++y) {
            for (int x = 0; x < blockFrameSize.x; ++x)
                copy(target.at(x, y, z), source.at(x, y, z));
        }
    }
}
} // namespace

BlockSprite::Frame::Frame()
    : colormap(blockFrameSize)
    , lightspecmap(blockFrameSize)
    , biasmap(blockFrameSize)
    , refractmap(blockFrameSize)
{
    refractmap.fill(defaultRefraction);
}

VoxelSprite* BlockSprite::addFrame()
{
    // Growing the vector may move the frames, which ends the life of pointers and references taken
    // earlier.
    frames.emplace_back();
    return &frames.back().colormap;
}

bool BlockSprite::isFullyOpaque() const
{
    for (const Frame& frame : frames) {
        if (!isOpaqueOnSurface(frame.colormap))
            return false;
    }
    return true;
}

void BlockSprite::dumpToDir(const std::string& dir) const
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames[i];
        const std::string frameDir = formatString("$+/frame$+", dir, i);
        std::error_code error;
        // With an error code a failure does not throw; the writes below are then still tried.
        std::filesystem::create_directories(frameDir, error);
        VoxelSprite light(blockFrameSize);
        VoxelSprite specular(blockFrameSize);
        for (int z = 0; z < blockFrameSize.z; ++z) {
            for (int y = 0; y < blockFrameSize.y; ++y) {
                for (int x = 0; x < blockFrameSize.x; ++x) {
                    // Both files borrow the colour map's alpha. With colour alpha 255, a
                    // light/specular voxel (10, 20, 30, 200) becomes light (10, 20, 30, 255) and
                    // specular (200, 200, 200, 255).
                    const uint8_t alpha = frame.colormap.at(x, y, z).a;
                    const RGBABytes lightSpec = frame.lightspecmap.at(x, y, z);
                    light.at(x, y, z) = { lightSpec.r, lightSpec.g, lightSpec.b, alpha };
                    specular.at(x, y, z) = { lightSpec.a, lightSpec.a, lightSpec.a, alpha };
                }
            }
        }
        frame.colormap.writeToVSP(formatString("$+/$+-colormap.vsp", frameDir, i));
        light.writeToVSP(formatString("$+/$+-lightmap.vsp", frameDir, i));
        specular.writeToVSP(formatString("$+/$+-specularmap.vsp", frameDir, i));
        frame.biasmap.writeToVSP(formatString("$+/$+-biasmap.vsp", frameDir, i));
        frame.refractmap.writeToVSP(formatString("$+/$+-refractmap.vsp", frameDir, i));
    }
    collisionMask.writeToVSP(formatString("$+/collisionMask.vsp", dir));
}

void BlockSprite::readFromDir(const std::string& dir)
{
    // Here i numbers directories, not entries of frames, which may already hold some. With frame0,
    // frame1 and frame3 present, two frames are read.
    for (size_t i = 0;; ++i) {
        const std::string frameDir = formatString("$+/frame$+", dir, i);
        std::error_code error;
        // An error also yields false and so ends the reading like a missing directory.
        if (!std::filesystem::exists(frameDir, error))
            break;
        addFrame();
        // Stays valid through this pass, since the next frame is added only in the next one.
        Frame& frame = frames.back();
        const std::string colormapPath = formatString("$+/$+-colormap.vsp", frameDir, i);
        std::optional<VoxelSprite> colormap = loadFrameMap(colormapPath);
        if (!colormap || colormap->getSize() != blockFrameSize)
            crash(formatString("Failed to load required voxel sprite file '$+'!", escapeOutsideText(colormapPath)));
        frame.colormap = std::move(*colormap);
        if (const std::optional<VoxelSprite> light = loadOptionalMap(formatString("$+/$+-lightmap.vsp", frameDir, i))) {
            copyVoxels(*light, frame.lightspecmap, [](RGBABytes& target, RGBABytes source) {
                target.r = source.r;
                target.g = source.g;
                target.b = source.b;
            });
        }
        if (const std::optional<VoxelSprite> specular
            = loadOptionalMap(formatString("$+/$+-specularmap.vsp", frameDir, i))) {
            // Specular is stored as grey, so one channel is enough; the file's alpha is the
            // colour's and is ignored.
            copyVoxels(*specular, frame.lightspecmap, [](RGBABytes& target, RGBABytes source) { target.a = source.g; });
        }
        if (std::optional<VoxelSprite> bias = loadOptionalMap(formatString("$+/$+-biasmap.vsp", frameDir, i)))
            frame.biasmap = std::move(*bias);
        if (std::optional<VoxelSprite> refract = loadOptionalMap(formatString("$+/$+-refractmap.vsp", frameDir, i)))
            frame.refractmap = std::move(*refract);
    }
    // A mask of another size would be built into boxes without a bound; without one, the loader
    // derives the mask from the colour map.
    if (std::optional<VoxelSprite> mask = loadOptionalMap(formatString("$+/collisionMask.vsp", dir)))
        collisionMask = std::move(*mask);
}

} // namespace quarrytide
