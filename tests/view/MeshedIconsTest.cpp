// The meshed item icons and the model-in-a-box matrix: which voxel each icon pixel becomes, and
// where the matrices put the model's corners.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/constants.hpp>

#include "foundation/Material.h"
#include "view/MeshedIcons.h"

namespace quarrytide {
namespace {

// The point gets w = 1, so the matrix's translation counts as well as its rotation and scale.
glm::vec3 apply(const glm::mat4& matrix, glm::vec3 point) { return glm::vec3(matrix * glm::vec4(point, 1.0f)); }

void expectNear(glm::vec3 actual, glm::vec3 expected, const char* what)
{
    // One distance covers the three axes together, so the whole offset must stay within 1e-5.
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, 1e-5f)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

TEST(MeshedIcons, PixelIJBecomesVoxelMirroredInXWithTheTopRowAtTheTop)
{
    // 3 x 2 pixels, each with its index in red.
    std::array<uint8_t, 24> pixels {};
    // Green and blue stay 0, so pixel 4, the middle of the lower row, is the bytes 4, 0, 0, 255.
    for (uint8_t i = 0; i < 6; ++i)
        pixels[i * 4] = i, pixels[i * 4 + 3] = 255;
    Material material;
    material.setImage(3, 2, pixels);
    const VoxelSprite sprite = makeMeshedIconSprite(material);
    EXPECT_EQ(sprite.getSize(), glm::ivec3(3, 1, 2));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            // Pixel (0, 0) is looked for at voxel (2, 0, 1): x runs backwards, and z runs up while
            // the image's rows run down.
            const RGBABytes voxel = sprite.at(3 - 1 - i, 0, 2 - 1 - j);
            EXPECT_EQ(voxel.r, i + j * 3) << i << "," << j;
            EXPECT_EQ(voxel.a, 255);
        }

    // A material with a size but no image still gives a sprite of that size, with every voxel
    // transparent.
    Material imageless;
    imageless.setSize(2, 2);
    const VoxelSprite empty = makeMeshedIconSprite(imageless);
    EXPECT_EQ(empty.getSize(), glm::ivec3(2, 1, 2));
    for (const RGBABytes& voxel : empty.getVoxels())
        EXPECT_EQ(voxel.a, 0);
}

TEST(MeshedIcons, TheSpinningMatrixCentresHalfABlockAndTurnsARadianEvery300Ms)
{
    const glm::vec3 position(10, 20, 30);
    // An 8 x 8 icon is one block by one eighth: its centre (0.5, 0.0625, 0.5) goes to the position.
    const glm::mat4 still = meshedIconMatrix(position, 0);
    expectNear(apply(still, { 0.5f, 0.0625f, 0.5f }), position, "centre");
    expectNear(apply(still, { 1.0f, 0.0625f, 0.5f }), position + glm::vec3(0.25f, 0, 0), "x at rest");
    // A quarter turn after 300 x pi / 2 ms: x turns to y.
    const glm::mat4 turned = meshedIconMatrix(position, static_cast<uint32_t>(300.0f * glm::half_pi<float>()));
    const glm::vec3 x = apply(turned, { 1.0f, 0.0625f, 0.5f }) - position;
    // The cast cuts 471.24 ms to 471, which is 1.57 radians and about 0.0008 short of the quarter
    // turn. On an arm of 0.25 that leaves x near 0.0002, hence the tolerance of 1e-3. The turn is
    // about z, so z is held tighter.
    EXPECT_NEAR(x.x, 0.0f, 1e-3f);
    EXPECT_NEAR(x.y, 0.25f, 1e-3f);
    EXPECT_NEAR(x.z, 0.0f, 1e-6f);
}

TEST(MeshedIcons, TheFlatMatrixLaysTheIconInTheCallersXYPlane)
{
    const glm::mat4 identity(1.0f);
    const glm::vec3 points[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.3f, 0.7f, 0.2f } };
    // The icon's z becomes minus y and its thickness y becomes z, both halved: (0.3, 0.7, 0.2)
    // goes to (-0.1, 0.15, 0.35).
    for (const glm::vec3& p : points)
        expectNear(
            apply(meshedIconFlatMatrix(identity), p), { 0.5f * p.x - 0.25f, 0.25f - 0.5f * p.z, 0.5f * p.y }, "flat");
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7));
    expectNear(apply(meshedIconFlatMatrix(moved), { 0, 0, 0 }), { 4.75f, 6.25f, 7.0f }, "after the caller's matrix");
}

TEST(MeshedIcons, AModelInABoxCoversTheBoxGrownByATenThousandthRelativeToTheEye)
{
    const BoundingBox<double> box { { 100.0, 200.0, -3.0 }, { 101.0, 200.5, -2.0 } };
    const glm::dvec3 eye(100.5, 199.0, -1.25);
    const glm::mat4 matrix = modelInBoxMatrix(box, eye);
    // The eye is subtracted in doubles and only the small difference, here (-0.5, 1, -1.75), is
    // narrowed to float.
    expectNear(apply(matrix, { 0, 0, 0 }), glm::vec3(box.min - eye) - glm::vec3(1e-4f), "low corner");
    expectNear(apply(matrix, { 1, 1, 1 }), glm::vec3(box.max - eye) + glm::vec3(1e-4f), "high corner");
}

} // namespace
} // namespace quarrytide
