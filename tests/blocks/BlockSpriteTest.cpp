#include "blocks/BlockSprite.h"

#include <gtest/gtest.h>

namespace quarrytide {

TEST(BlockSprite, NewFramesAndOpacity)
{
    BlockSprite sprite;
    EXPECT_TRUE(sprite.isFullyOpaque());
    EXPECT_EQ(sprite.frameDuration, 125);
    EXPECT_EQ(sprite.collisionMask.getSize(), glm::ivec3(0));
    VoxelSprite* const colormap = sprite.addFrame();
    ASSERT_EQ(colormap, &sprite.frames[0].colormap);
    const BlockSprite::Frame& frame = sprite.frames[0];
    EXPECT_EQ(frame.refractmap.at(1, 2, 3), (RGBABytes { 0, 26, 0, 0 }));
    EXPECT_EQ(frame.lightspecmap.at(1, 2, 3), RGBABytes {});
    EXPECT_EQ(frame.biasmap.getSize(), glm::ivec3(8));
    EXPECT_FALSE(sprite.isFullyOpaque());

    colormap->fill({ 10, 20, 30, 255 });
    colormap->at(3, 3, 3) = RGBABytes {};
    EXPECT_TRUE(sprite.isFullyOpaque());
    colormap->at(0, 3, 3).a = 254;
    EXPECT_FALSE(sprite.isFullyOpaque());
    colormap->at(0, 3, 3).a = 255;
    sprite.addFrame()->fill({ 1, 1, 1, 255 });
    sprite.frames[1].colormap.at(7, 7, 7).a = 0;
    EXPECT_FALSE(sprite.isFullyOpaque());
}

}  // namespace quarrytide
