#pragma once
// Flat item icons drawn into the world as one-voxel-thick models, and models stretched over
// boxes of the world: the models and matrices that the world display's drawMeshedIcon,
// drawMeshedIconFlat and drawModelInBox draw with.

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "entities/VoxelSprite.h"
#include "foundation/BoundingBox.h"

namespace quarrytide {

class Material;

// The icon standing in the x-z plane, one voxel deep: pixel (i, j) of the material's image (rows
// from the top) becomes voxel (w - 1 - i, 0, h - 1 - j), mirrored in x with its top row at the top.
// A material without an image gives a sprite of its size with every voxel empty.
VoxelSprite makeMeshedIconSprite(const Material& material);
// Half a block wide, centred on the position (relative to the eye) and turning about the vertical
// axis at one radian per 300 ms of the clock, so every icon in the world turns in step.
glm::mat4 meshedIconMatrix(glm::vec3 position, uint32_t milliseconds);
// The icon lying in the matrix's x-y plane: the model's (x, y, z) goes to (0.5x - 0.25,
// 0.25 - 0.5z, 0.5y) before the matrix.
glm::mat4 meshedIconFlatMatrix(const glm::mat4& matrix);
// A model's unit cube over the box grown by 1e-4 on every side, relative to the eye.
glm::mat4 modelInBoxMatrix(const BoundingBox<double>& box, glm::dvec3 eye);

} // namespace quarrytide
