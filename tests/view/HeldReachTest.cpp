// The held hits' reach per tile of the screen, against rays cast through every tile: no tile whose
// rays pass near a change may keep hits past it, and the tiles that see no change keep them all.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "view/FrameRecords.h"
#include "view/HeldReach.h"

namespace quarrytide {

namespace {
constexpr double limit = 1024.0;
constexpr double margin = 10.0;

// Where the ray from the origin along the direction first comes within the box, short of the
// limit; none where it does not.
std::optional<double> rayEntersBox(glm::dvec3 direction, glm::dvec3 low, glm::dvec3 high)
{
    double near = 0.0;
    double far = limit;
    for (int axis = 0; axis < 3; ++axis) {
        if (direction[axis] == 0.0) {
            if (low[axis] > 0.0 || high[axis] < 0.0)
                return std::nullopt;
            continue;
        }
        double a = low[axis] / direction[axis];
        double b = high[axis] / direction[axis];
        if (a > b)
            std::swap(a, b);
        near = std::max(near, a);
        far = std::min(far, b);
    }
    return near <= far ? std::optional<double>(near) : std::nullopt;
}

// The cube's nearest repeat from the camera, widened by the margin, in voxels from the camera.
void widenedBox(glm::uvec3 voxel, glm::vec3 fraction, const VoxelTree::Cube& cube, glm::dvec3& low, glm::dvec3& high)
{
    for (int axis = 0; axis < 3; ++axis) {
        double start
            = static_cast<double>((cube.low[axis] - voxel[axis]) & (VoxelTree::rootSide - 1u)) - fraction[axis];
        if (start + cube.side / 2.0 > VoxelTree::rootSide / 2.0)
            start -= VoxelTree::rootSide;
        low[axis] = start - margin;
        high[axis] = start + cube.side + margin;
    }
}
// Rays through 3 x 3 points of each tile, out to the limit: one that comes within the margin of a
// change finds its tile's reach no farther than the change.
void expectNoTileReachesPastAChangeItsRaysMeet(const glm::mat4& inverse, glm::uvec3 camera, glm::vec3 fraction,
    const std::vector<VoxelTree::Cube>& changes, const HeldReach& reach)
{
    for (uint32_t row = 0; row < HeldReach::rows; ++row)
        for (uint32_t column = 0; column < HeldReach::columns; ++column) {
            const double tileReach = reach.tiles[row * HeldReach::columns + column];
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    const glm::vec2 clip((column + (sx + 0.5f) / 3.0f) * 2.0f / HeldReach::columns - 1.0f,
                        (row + (sy + 0.5f) / 3.0f) * 2.0f / HeldReach::rows - 1.0f);
                    const glm::vec4 h = inverse * glm::vec4(clip, -1.0f, 1.0f);
                    const glm::dvec3 direction = glm::normalize(glm::dvec3(h) / static_cast<double>(h.w));
                    for (const VoxelTree::Cube& cube : changes) {
                        glm::dvec3 low, high;
                        widenedBox(camera, fraction, cube, low, high);
                        if (rayEntersBox(direction, low, high)) {
                            EXPECT_LE(tileReach, VoxelTree::distanceToCube(camera, fraction, cube))
                                << "tile " << column << ", " << row;
                        }
                    }
                }
        }
}
} // namespace

TEST(HeldReach, EveryTileWhoseRaysPassNearAChangeReachesNoFartherAndTheOthersKeepAll)
{
    // Looking along +y, z up, at 70 degrees and 16:9, as a player stands.
    const glm::mat4 projection = makeProjection(16.0f / 9.0f, halfFieldOfView(70), farPlane(8));
    const glm::mat4 view = glm::lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::mat4 inverse = glm::inverse(projection * view);
    const glm::vec3 fraction(0.5f, 0.25f, 0.75f);

    const auto inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        glm::uvec3 camera;
        std::vector<VoxelTree::Cube> changes;
        // How many tiles reach less than everything, at least and at most.
        size_t fewestReached;
        size_t mostReached;
    };
    const uint32_t wrap = VoxelTree::rootSide;
    const size_t all = HeldReach::columns * HeldReach::rows;
    const std::vector<Case> cases {
        { "nothing changed", { 1000, 1000, 1000 }, {}, 0, 0 },
        { "a chunk ahead, in the line of sight", { 1000, 1000, 1000 }, { { { 992, 1200, 992 }, 16 } }, 1, all / 20 },
        { "a chunk behind the camera", { 1000, 1000, 1000 }, { { { 992, 880, 992 }, 16 } }, 0, 0 },
        { "chunks all round, at the camera's height, behind it", { 1000, 1000, 1000 },
            { { { 880, 960, 992 }, 32 }, { { 1100, 900, 992 }, 32 }, { { 992, 850, 1100 }, 32 } }, 0, 0 },
        { "a chunk to the right, across the camera's plane", { 1000, 1000, 1000 }, { { { 1030, 980, 992 }, 32 } }, 8,
            all / 2 },
        { "a chunk past the view distance", { 1000, 1000, 1000 }, { { { 992, 2100, 992 }, 16 } }, 0, 0 },
        { "a chunk around the camera", { 1000, 1000, 1000 }, { { { 992, 992, 992 }, 16 } }, all, all },
        { "a chunk ahead to the left, past the octree's repeat", { 20, 1000, 1000 },
            { { { wrap - 64, 1100, 992 }, 32 } }, 1, all / 2 },
        { "a change too large to place", { 1000, 1000, 1000 }, { { { 0, 0, wrap / 2 }, wrap / 2 } }, all, all },
        { "ground below the view, far ahead", { 1000, 1000, 1000 }, { { { 960, 1400, 500 }, 64 } }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeldReach reach = heldReachOf(inverse, c.camera, fraction, c.changes, limit, margin);
        const size_t reached = static_cast<size_t>(
            std::count_if(reach.tiles.begin(), reach.tiles.end(), [](double tile) { return !std::isinf(tile); }));
        EXPECT_GE(reached, c.fewestReached);
        EXPECT_LE(reached, c.mostReached);
        expectNoTileReachesPastAChangeItsRaysMeet(inverse, c.camera, fraction, c.changes, reach);
    }
    {
        SCOPED_TRACE("zoomed in, a cube beside the camera reaching from behind it to ahead");
        // Its corners ahead are seen left of the screen's right edge; the rays farther right meet
        // it between them and the camera.
        const glm::mat4 zoomed = glm::inverse(makeProjection(16.0f / 9.0f, halfFieldOfView(30), farPlane(8)) * view);
        const std::vector<VoxelTree::Cube> changes { { { 1015, 980, 872 }, 256 } };
        expectNoTileReachesPastAChangeItsRaysMeet(zoomed, { 1000, 1000, 1000 }, fraction, changes,
            heldReachOf(zoomed, { 1000, 1000, 1000 }, fraction, changes, limit, margin));
    }
    EXPECT_EQ(heldReachOf(inverse, { 1000, 1000, 1000 }, fraction, {}, limit, margin).nearest(), inf);
}

} // namespace quarrytide
