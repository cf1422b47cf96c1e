#pragma once
// The art of one block state as the simulation keeps it: animation frames of four 8 x 8 x 8 maps,
// the collision mask and the frame duration. The GPU side of block art reads these records; the
// collision boxes and the opacity of a block kind are derived from them.
//
// A block sprite directory D holds, for frames 0 to n - 1 numbered in decimal without gaps,
// D/frameI/I-colormap.vsp (required), I-lightmap.vsp (light colour in r, g, b; the colour's
// alpha), I-specularmap.vsp (specular as grey; the colour's alpha), I-biasmap.vsp and
// I-refractmap.vsp, and D/collisionMask.vsp; every map is 8 x 8 x 8, the mask too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entities/VoxelSprite.h"

namespace quarrytide {

class BlockSprite {
public:
    // One animation frame. A new frame has colour, light/specular and bias maps of RGBA 0 and a
    // refraction map of (0, 26, 0, 0) in every voxel.
    struct Frame {
        Frame();

        VoxelSprite colormap;
        VoxelSprite lightspecmap;
        VoxelSprite biasmap;
        VoxelSprite refractmap;
    };

    static constexpr int32_t defaultFrameDuration = 125;
    // The most frames a block's art has; the atlas takes 1, 2, 4, 8 or 16.
    static constexpr size_t maxFrames = 16;

    // Appends a new frame and returns its colour map; the pointer is valid until the next frame
    // is added.
    VoxelSprite* addFrame();

    // True when every frame's colour map has alpha 255 on all six outer faces of the cube; a
    // sprite without frames counts as opaque.
    bool isFullyOpaque() const;

    // Writes every frame and the collision mask as a block sprite directory, creating the frame
    // directories. Write failures are not reported.
    void dumpToDir(const std::string& dir) const;
    // Appends the frames of a block sprite directory, from frame0 up to the first missing number,
    // and loads its collision mask when it has one. A frame whose colour map cannot be read as
    // 8 x 8 x 8 voxels stops the program; an optional map or the mask that cannot be read or has
    // another size is left at its default (with a warning for the wrong size).
    void readFromDir(const std::string& dir);

    std::vector<Frame> frames;
    // The voxels that collide (alpha not 0); (0, 0, 0) until a source or the loader sets one.
    VoxelSprite collisionMask;
    int32_t frameDuration = defaultFrameDuration;
};

} // namespace quarrytide
