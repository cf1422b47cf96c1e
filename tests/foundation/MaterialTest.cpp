/*
 * Checks how a material takes in pixels at four bytes each and which copies it keeps. The size set
 * on the material decides how many bytes a component without its own size takes, so setSize comes
 * before addComponent. setImage sets the size, adds a component and keeps a separate copy of the
 * image that outlives the release of the staging bytes.
 */
#include "foundation/Material.h"

#include <gtest/gtest.h>

#include "support/ChildCrash.h"

namespace quarrytide {

TEST(Material, ComponentsTakeTheMaterialsSizeOfPixels)
{
    Material material;
    EXPECT_TRUE(material.getComponents().empty());
    material.setSize(2, 1);
    const std::vector<uint8_t> pixels { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    material.addComponent(pixels);
    // A 2 x 1 material needs 2 * 1 * 4 = 8 bytes. The first call offers 10 and the last two are
    // ignored; this one offers exactly 8, starting at the third byte.
    material.addComponent(std::span(pixels).subspan(2, 8));
    ASSERT_EQ(material.getComponents().size(), 2u);
    EXPECT_EQ(material.getComponents()[0].staging, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(material.getComponents()[1].staging, (std::vector<uint8_t> { 3, 4, 5, 6, 7, 8, 9, 10 }));
}

TEST(Material, TheImageOutlivesTheUploadCopiesOfItsComponents)
{
    Material material;
    EXPECT_EQ(material.getPixels(), nullptr);
    // 2 x 2 with a distinct value per byte, so a row or byte out of place shows.
    std::vector<uint8_t> image(16);
    for (size_t index = 0; index < image.size(); ++index)
        image[index] = static_cast<uint8_t>(index + 1);
    material.setImage(2, 2, image);
    const uint8_t companion[4] = { 0, 0, 255, 255 };
    // This component brings its own 1 x 1 size, which must leave the material's 2 x 2 alone.
    material.addComponent(companion, 1, 1);
    EXPECT_EQ(material.width(), 2);
    EXPECT_EQ(material.height(), 2);
    ASSERT_EQ(material.getComponents().size(), 2u);
    EXPECT_EQ(material.getComponents()[0].staging, image);

    material.releaseStagingPixels();
    // Only the bytes go: the component entry itself can still be indexed.
    EXPECT_TRUE(material.getComponents()[0].staging.empty());
    ASSERT_NE(material.getPixels(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(material.getPixels(), material.getPixels() + 16), image);

    material.clear();
    EXPECT_EQ(material.getPixels(), nullptr);
}

TEST(Material, TooFewPixelsForItsSizeIsAFault)
{
    const ChildCrash child = runInChildExpectingCrash([] {
        Material material;
        material.setSize(8, 8);
        // 4 * 4 * 4 = 64 bytes, where 8 x 8 pixels need 256.
        const std::vector<uint8_t> pixels(4 * 4 * 4);
        material.addComponent(pixels);
    });
    EXPECT_TRUE(child.aborted);
    EXPECT_NE(child.log.find("Sanity check failed: 64 bytes of pixels for a material of 8 x 8"), std::string::npos)
        << child.log;
}

} // namespace quarrytide
