/*
 * Checks how a sprite's filled voxels are merged into boxes. Small sprites with known voxels go
 * through computeBoundingBoxes, and the boxes must match in number, order and extent. A box's
 * upper corner is exclusive, so a single voxel at the origin gives (0, 0, 0) to (1, 1, 1).
 */
#include "entities/VoxelSprite.h"

#include <vector>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
using Boxes = std::vector<BoundingBox<double>>;

constexpr RGBABytes solid { 1, 2, 3, 255 };

VoxelSprite spriteWith(glm::ivec3 size, std::initializer_list<glm::ivec3> filled)
{
    VoxelSprite sprite(size);
    for (const glm::ivec3 voxel : filled)
        sprite.at(voxel) = solid;
    return sprite;
}

BoundingBox<double> box(glm::dvec3 min, glm::dvec3 max) { return { min, max }; }
} // namespace

TEST(VoxelSpriteBoxes, GreedyDecompositionCases)
{
    VoxelSprite full(glm::ivec3(8));
    full.fill(solid);
    struct Case {
        const char* label;
        VoxelSprite sprite;
        Boxes expected;
    };
    // Boxes grow along x, then y, then z. In "L" the first box takes x 0 to 2, cannot grow in y
    // because (1, 1, 0) is empty, and leaves (0, 1, 0) to a second box.
    const Case cases[] = {
        { "full", full, { box({ 0, 0, 0 }, { 8, 8, 8 }) } },
        { "empty", VoxelSprite(glm::ivec3(8)), {} },
        { "no size", VoxelSprite(), {} },
        { "column", spriteWith({ 8, 8, 8 }, { { 0, 0, 0 }, { 0, 0, 1 } }), { box({ 0, 0, 0 }, { 1, 1, 2 }) } },
        { "L", spriteWith({ 2, 2, 1 }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }),
            { box({ 0, 0, 0 }, { 2, 1, 1 }), box({ 0, 1, 0 }, { 1, 2, 1 }) } },
        // Growth along z needs the whole x-y rectangle free on the next layer.
        { "step", spriteWith({ 2, 1, 2 }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 0, 1 } }),
            { box({ 0, 0, 0 }, { 2, 1, 1 }), box({ 0, 0, 1 }, { 1, 1, 2 }) } },
        { "translucent counts", spriteWith({ 3, 1, 1 }, { { 2, 0, 0 } }), { box({ 2, 0, 0 }, { 3, 1, 1 }) } },
    };
    for (const Case& c : cases) {
        // The list starts with an unrelated box that must still be in front afterwards, which
        // shows that results are appended and the list is not cleared.
        Boxes boxes { box({ -1, -1, -1 }, { 0, 0, 0 }) };
        c.sprite.computeBoundingBoxes(boxes);
        Boxes expected { box({ -1, -1, -1 }, { 0, 0, 0 }) };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(boxes, expected) << c.label;
    }

    VoxelSprite faint(glm::ivec3(1));
    // An alpha of 1 is enough for a voxel to count as filled.
    faint.at(0, 0, 0) = RGBABytes { 0, 0, 0, 1 };
    Boxes boxes;
    faint.computeBoundingBoxes(boxes);
    EXPECT_EQ(boxes, (Boxes { box({ 0, 0, 0 }, { 1, 1, 1 }) }));
}

} // namespace quarrytide
