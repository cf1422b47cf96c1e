#pragma once
// How far each part of the screen may keep the rays it held while the octree changes: the screen
// cut into tiles, and for each the distance from the camera to the nearest change that a ray
// through the tile, or an occlusion ray from a point of it, can meet. A change to one side of the
// view, behind the camera or past the view distance leaves the rays of the other tiles as they
// were, where one distance for the whole screen (the nearest change anywhere) would march them
// all again.

#include <array>
#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "sprites/VoxelTree.h"

namespace quarrytide {

struct HeldReach {
    // The tiles, row after row, of the clip space's square from (-1, -1) to (1, 1): the tile of a
    // pixel whose ray leaves the camera through (x, y) in clip space is column
    // floor((x + 1) / 2 * columns), row floor((y + 1) / 2 * rows), as the terrain shader takes it.
    static constexpr uint32_t columns = 64;
    static constexpr uint32_t rows = 36;
    // In voxels; infinite where no change lies within the margin of any ray of the tile.
    std::array<double, columns * rows> tiles;
    double nearest() const;
};

// The reach of the changed cubes (in the tree's voxels, with its repeats) seen from a camera at
// the voxel and fraction, through the view's inverse projection (clip space to the direction from
// the camera, whose rays march up to `limit` voxels). A cube counts for a tile where it lies
// within `margin` voxels of one of the tile's rays; the tiles it counts for are widened by one on
// every side, for the rounding of the rays' directions.
HeldReach heldReachOf(const glm::mat4& inverseViewProjection, glm::uvec3 cameraVoxel, glm::vec3 cameraFraction,
    std::span<const VoxelTree::Cube> changes, double limit, double margin);

} // namespace quarrytide
