#pragma once
// An axis-aligned box that includes both of its corners: voxel regions and chunk windows over
// int, block collision boxes (in block units) over double. Nothing enforces min <= max.

#include <optional>
#include <type_traits>

#include <glm/vec3.hpp>

#include "foundation/Log.h"
#include "foundation/Side.h"

namespace quarrytide {

template <typename T> struct BoundingBox {
    glm::vec<3, T> min;
    glm::vec<3, T> max;

    // The coordinate of a face: x of min for West, x of max for East, and so on along y and z.
    T getSideValue(Side side) const
    {
        switch (side.value) {
        case 0:
            return min.x;
        case 1:
            return max.x;
        case 2:
            return min.y;
        case 3:
            return max.y;
        case 4:
            return min.z;
        case 5:
            return max.z;
        }
        crash("BoundingBox::getSideValue() given invalid side number");
    }

    // The face that the whole line through origin along direction meets at the smallest
    // parameter t, faces behind the origin included; on equal t the first side of Side::all
    // wins. The hit point's other two coordinates are compared in single precision, and a
    // coordinate that is not a number does not rule a face out.
    std::optional<Side> getSideIntersectedByRay(
        const glm::dvec3& origin, const glm::dvec3& direction) const requires std::is_same_v<T, double>
    {
        std::optional<Side> found;
        double bestDistance = 0;
        for (const Side side : Side::all) {
            const int axis = side.axis();
            const double t = (getSideValue(side) - origin[axis]) / direction[axis];
            bool hit = true;
            for (const int other : { (axis + 1) % 3, (axis + 2) % 3 }) {
                const float coordinate = static_cast<float>(direction[other] * t + origin[other]);
                if (coordinate < min[other] || coordinate > max[other])
                    hit = false;
            }
            if (hit && (!found || t < bestDistance)) {
                found = side;
                bestDistance = t;
            }
        }
        return found;
    }

    // Whether the boxes share a point: closed intervals overlap on every axis, touching counts.
    bool intersects(const BoundingBox& other) const
    {
        for (int axis = 0; axis < 3; ++axis) {
            if (min[axis] > other.max[axis] || max[axis] < other.min[axis])
                return false;
        }
        return true;
    }

    bool operator==(const BoundingBox&) const = default;
};

} // namespace quarrytide
