#include "view/HeldReach.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

namespace quarrytide {

double HeldReach::nearest() const { return *std::min_element(tiles.begin(), tiles.end()); }

namespace {
// The tiles a span of clip space's x (or y) covers, widened by one on each side: none where it
// lies past the square's edge by more than a tile.
std::pair<int, int> tileSpan(double from, double to, uint32_t count)
{
    const double scale = count / 2.0;
    const int first = static_cast<int>(std::floor((std::clamp(from, -2.0, 2.0) + 1.0) * scale)) - 1;
    const int last = static_cast<int>(std::floor((std::clamp(to, -2.0, 2.0) + 1.0) * scale)) + 1;
    return { std::max(first, 0), std::min(last, static_cast<int>(count) - 1) };
}
} // namespace

HeldReach heldReachOf(const glm::mat4& inverseViewProjection, glm::uvec3 cameraVoxel, glm::vec3 cameraFraction,
    std::span<const VoxelTree::Cube> changes, double limit, double margin)
{
    HeldReach reach;
    reach.tiles.fill(std::numeric_limits<double>::infinity());
    const glm::dmat4 toClip = glm::inverse(glm::dmat4(inverseViewProjection));
    const auto reachAll = [&](double distance) {
        for (double& tile : reach.tiles)
            tile = std::min(tile, distance);
    };
    constexpr uint32_t period = VoxelTree::rootSide;
    // A ray's points in front of the camera by less than this (in the view's depth) lie within a
    // voxel of it; a box that near counts for every tile instead of being cut there.
    constexpr double nearDepth = 1e-3;
    for (const VoxelTree::Cube& cube : changes) {
        const double distance = VoxelTree::distanceToCube(cameraVoxel, cameraFraction, cube);
        // No ray marches that far, nor any occlusion ray from a point it reaches.
        if (distance > limit + margin)
            continue;
        if (distance <= margin + 1.0 || cube.side >= period / 2) {
            reachAll(distance);
            continue;
        }
        // The cube's nearest repeat, from the camera, widened by the margin: the rays it can
        // change are those that pass through this box.
        glm::dvec3 low, high;
        for (int axis = 0; axis < 3; ++axis) {
            double start = static_cast<double>((cube.low[axis] - cameraVoxel[axis]) & (period - 1u))
                - static_cast<double>(cameraFraction[axis]);
            if (start + cube.side / 2.0 > period / 2.0)
                start -= period;
            low[axis] = start - margin;
            high[axis] = start + cube.side + margin;
        }
        glm::dvec4 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = toClip
                * glm::dvec4((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z, 1.0);
        // The box's part in front of the camera, as the points of clip space its corners and its
        // edges' crossings of the near depth project to; none where it lies wholly behind.
        glm::dvec2 from(std::numeric_limits<double>::infinity());
        glm::dvec2 to(-std::numeric_limits<double>::infinity());
        const auto add = [&](const glm::dvec4& point) {
            const glm::dvec2 at = glm::dvec2(point) / point.w;
            from = glm::min(from, at);
            to = glm::max(to, at);
        };
        for (int i = 0; i < 8; ++i) {
            if (corners[i].w >= nearDepth)
                add(corners[i]);
            for (int bit = 1; bit < 8; bit <<= 1) {
                const int j = i | bit;
                if (j == i || (corners[i].w >= nearDepth) == (corners[j].w >= nearDepth))
                    continue;
                const double s = (nearDepth - corners[i].w) / (corners[j].w - corners[i].w);
                add(corners[i] + s * (corners[j] - corners[i]));
            }
        }
        if (from.x > to.x)
            continue;
        const auto [firstColumn, lastColumn] = tileSpan(from.x, to.x, HeldReach::columns);
        const auto [firstRow, lastRow] = tileSpan(from.y, to.y, HeldReach::rows);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int column = firstColumn; column <= lastColumn; ++column) {
                double& tile = reach.tiles[static_cast<size_t>(row) * HeldReach::columns + column];
                tile = std::min(tile, distance);
            }
    }
    return reach;
}

} // namespace quarrytide
