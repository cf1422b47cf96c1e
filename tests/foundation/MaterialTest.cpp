#include "foundation/Material.h"

#include <gtest/gtest.h>

#include "support/ChildCrash.h"

namespace quarrytide {

TEST(Material, ComponentsTakeTheMaterialsSizeOfPixels)
{
    Material material;
    EXPECT_TRUE(material.getComponents().empty());
    material.width = 2;
    material.height = 1;
    const std::vector<uint8_t> pixels { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    material.addComponent(pixels);
    material.addComponent(std::span(pixels).subspan(2, 8));
    ASSERT_EQ(material.getComponents().size(), 2u);
    EXPECT_EQ(material.getComponents()[0].staging, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(material.getComponents()[1].staging, (std::vector<uint8_t> { 3, 4, 5, 6, 7, 8, 9, 10 }));
}

TEST(Material, TooFewPixelsForItsSizeIsAFault)
{
    const ChildCrash child = runInChildExpectingCrash([] {
        Material material;
        material.width = 8;
        material.height = 8;
        const std::vector<uint8_t> pixels(4 * 4 * 4);
        material.addComponent(pixels);
    });
    EXPECT_TRUE(child.aborted);
    EXPECT_NE(child.log.find("Sanity check failed: 64 bytes of pixels for a material of 8 x 8"), std::string::npos)
        << child.log;
}

}  // namespace quarrytide
