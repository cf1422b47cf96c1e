/*
 * Checks how block sprites are packed into an octree of nodes and a palette of voxels. Adding a
 * sprite returns a reference: with the voxel bit set it names palette entries directly, otherwise
 * it is the index of a node with eight child references. The tests add small made-up sprites, then
 * compare the two arrays with expected contents or walk them from the returned reference down to a
 * colour. Sprites must be added before the palette upload is prepared, and finishing the upload
 * empties the palette held here. Misuse and full arrays end the process, so those cases run in a
 * child.
 */
#include "blocks/BlockAtlas.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "blocks/BlockSprite.h"
#include "support/ChildCrash.h"

namespace quarrytide {

// Named, so that the unity build's other tests of this folder do not clash with these helpers.
namespace atlasTest {
constexpr uint32_t air = BlockAtlas::airReference;
constexpr RGBABytes red { 255, 0, 0, 255 };
constexpr RGBABytes green { 0, 255, 0, 255 };
constexpr RGBABytes blue { 0, 0, 255, 255 };

// With frames at 0 this gives a sprite without frames; the other sprites are one colour
// throughout.
BlockSprite spriteOfFrames(int frames, RGBABytes fill)
{
    BlockSprite sprite;
    for (int i = 0; i < frames; ++i)
        sprite.addFrame()->fill(fill);
    return sprite;
}

// The fill is fully transparent, which the atlas turns into air, so the voxel at the position is
// the only one that needs a palette entry.
BlockSprite loneVoxel(glm::ivec3 position, RGBABytes colour)
{
    BlockSprite sprite = spriteOfFrames(1, RGBABytes {});
    sprite.frames[0].colormap.at(position) = colour;
    return sprite;
}

// Bits 28 to 30 hold the base-2 logarithm of the frame count: 0 for one frame, 4 for sixteen. Bit
// 31 is the voxel bit and is masked off.
uint32_t frameBits(uint32_t ref) { return (ref >> 28) & 7u; }
uint32_t firstEntry(uint32_t ref) { return ref & 0xFFFFFFu; }

// Reads a reference the way the shaders do and returns the colour word of the voxel at the
// position in the given frame.
uint32_t colourAt(const BlockAtlas& atlas, uint32_t ref, glm::uvec3 position, uint32_t frame)
{
    // Each level uses one bit of every coordinate, starting with bit 2, which picks the half of
    // the 8-voxel cube. For (6, 7, 7) the child numbers are 7, 7 and 6. The walk stops early at a
    // voxel reference, which then stands for the whole remaining cube.
    for (int level = 2; level >= 0 && !(ref & BlockAtlas::voxelBit); --level) {
        const glm::uvec3 octant = (position >> glm::uvec3(level)) & 1u;
        ref = atlas.getAtlasNodes()[ref][octant.x + 2 * octant.y + 4 * octant.z];
    }
    const uint32_t frames = 1u << frameBits(ref);
    // The modulo repeats a shortened animation, so any frame number of the original sprite can be
    // asked for.
    return atlas.getVoxels()[firstEntry(ref) + frame % frames].color;
}

TEST(BlockAtlas, StartsWithTheAirNodeAndTheAirVoxel)
{
    const BlockAtlas atlas;
    ASSERT_EQ(atlas.getAtlasNodes().size(), 1u);
    EXPECT_EQ(atlas.getAtlasNodes()[0], BlockAtlas::Node({ air, air, air, air, air, air, air, air }));
    ASSERT_EQ(atlas.getVoxels().size(), 1u);
    EXPECT_EQ(atlas.getVoxels()[0], BlockAtlas::Voxel({ 0, 0, 0, 0, 125 }));
    // Still 0 although the array holds the air voxel: this count is set only when the palette
    // upload finishes.
    EXPECT_EQ(atlas.getNumVoxels(), 0u);
}

TEST(BlockAtlas, UniformSpritesAreOneVoxelReference)
{
    BlockAtlas atlas;
    EXPECT_EQ(atlas.addSprite(spriteOfFrames(1, RGBABytes {})), air);
    // Transparent voxels are air whatever their other maps or the sprite's frame duration.
    BlockSprite tinted = spriteOfFrames(1, RGBABytes { 9, 9, 9, 0 });
    // Only alpha decides here: a zero alpha gives air even with a red light map and a duration of
    // 300.
    tinted.frames[0].lightspecmap.fill(red);
    tinted.frameDuration = 300;
    EXPECT_EQ(atlas.addSprite(tinted), air);
    EXPECT_EQ(atlas.getAtlasNodes().size(), 1u);
    EXPECT_EQ(atlas.getVoxels().size(), 1u);

    BlockSprite stone = spriteOfFrames(1, RGBABytes { 10, 20, 30, 255 });
    stone.frames[0].lightspecmap.fill(RGBABytes { 1, 2, 3, 4 });
    stone.frames[0].biasmap.fill(RGBABytes { 5, 6, 7, 8 });
    const uint32_t ref = atlas.addSprite(stone);
    // The voxel bit, no frame bits, and entry 1, the first after air.
    EXPECT_EQ(ref, 0x80000001u);
    EXPECT_EQ(frameBits(ref), 0u);
    ASSERT_EQ(atlas.getVoxels().size(), 2u);
    // Each map's bytes reversed: r in bits 24 to 31, alpha in 0 to 7; a new frame's refraction
    // map is (0, 26, 0, 0).
    EXPECT_EQ(atlas.getVoxels()[1], BlockAtlas::Voxel({ 0x0A141EFFu, 0x01020304u, 0x05060708u, 0x001A0000u, 125 }));

    // Adding the same sprite again must find the stored entry and leave both arrays at their size.
    EXPECT_EQ(atlas.addSprite(stone), ref);
    EXPECT_EQ(atlas.getVoxels().size(), 2u);
    EXPECT_EQ(atlas.getAtlasNodes().size(), 1u);
}

TEST(BlockAtlas, ALoneVoxelAtTheOriginTakesOneNodePerLevel)
{
    BlockAtlas atlas;
    const uint32_t top = atlas.addSprite(loneVoxel(glm::ivec3(0), red));
    // Held by reference so that the checks after the second addSprite see the grown array.
    const auto& nodes = atlas.getAtlasNodes();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(top, 3u);
    const uint32_t voxel = 0x80000001u;
    // Children first: the level-1 node is stored first, the sprite's own node last.
    EXPECT_EQ(nodes[1], BlockAtlas::Node({ voxel, air, air, air, air, air, air, air }));
    EXPECT_EQ(nodes[2], BlockAtlas::Node({ 1, air, air, air, air, air, air, air }));
    EXPECT_EQ(nodes[3], BlockAtlas::Node({ 2, air, air, air, air, air, air, air }));

    // A voxel at the far corner shares the red voxel but no node.
    const uint32_t corner = atlas.addSprite(loneVoxel(glm::ivec3(7), red));
    // Three new nodes, one per level, on top of the four before.
    EXPECT_EQ(nodes.size(), 7u);
    EXPECT_EQ(nodes[4], BlockAtlas::Node({ air, air, air, air, air, air, air, voxel }));
    EXPECT_EQ(colourAt(atlas, corner, glm::uvec3(7), 0), BlockAtlas::encodeColor(red));
    // The neighbour at (6, 7, 7) ends at child 6 of node 4, which is air with colour word 0.
    EXPECT_EQ(colourAt(atlas, corner, glm::uvec3(6, 7, 7), 0), 0u);
    EXPECT_EQ(atlas.getVoxels().size(), 2u);
}

TEST(BlockAtlas, EightEqualSubtreesStayANode)
{
    // Each 4 x 4 x 4 octant holds one voxel at its own origin: the sprite's eight children are
    // one node index, which must not stand in for the whole cube.
    BlockSprite sprite = spriteOfFrames(1, RGBABytes {});
    // The three bits of k choose the octant; k = 5, for example, gives the position (4, 0, 4).
    for (int k = 0; k < 8; ++k)
        sprite.frames[0].colormap.at(glm::ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1) * 4) = green;
    BlockAtlas atlas;
    const uint32_t top = atlas.addSprite(sprite);
    ASSERT_FALSE(top & BlockAtlas::voxelBit);
    const BlockAtlas::Node& node = atlas.getAtlasNodes()[top];
    // Compares the node with its own first child repeated eight times, so the test does not depend
    // on the index given to the shared subtree.
    EXPECT_EQ(node, BlockAtlas::Node({ node[0], node[0], node[0], node[0], node[0], node[0], node[0], node[0] }));
    EXPECT_NE(node[0], top);
    EXPECT_EQ(colourAt(atlas, top, glm::uvec3(4, 4, 4), 0), BlockAtlas::encodeColor(green));
    EXPECT_EQ(colourAt(atlas, top, glm::uvec3(5, 4, 4), 0), 0u);

    // 7 lacks the voxel bit, so it is a node index, and eight equal ones must stay a node. Eight
    // equal voxel references do collapse, and a single different child prevents it.
    EXPECT_EQ(BlockAtlas::tryCollapseNode({ 7, 7, 7, 7, 7, 7, 7, 7 }), std::nullopt);
    EXPECT_EQ(BlockAtlas::tryCollapseNode({ air, air, air, air, air, air, air, air }), air);
    EXPECT_EQ(BlockAtlas::tryCollapseNode({ air, air, air, air, air, air, air, 0x80000001u }), std::nullopt);
}

TEST(BlockAtlas, AnimationFramesCollapseWhileTheSecondHalfRepeatsTheFirst)
{
    struct Case {
        std::vector<RGBABytes> frames;
        uint32_t expectedFrameBits;
    };
    // Halving goes on while the two halves match. Red, green, red, green becomes two frames and
    // stops there, since red differs from green. Red, red, red, green stays at four because its
    // halves differ, even though its first two frames are equal.
    const Case cases[] = {
        { std::vector<RGBABytes>(16, red), 0 },
        { { red, green, red, green }, 1 },
        { { red, green, blue, green }, 2 },
        { { red, red, red, green }, 2 },
        { { red, green, red, green, red, green, red, green }, 1 },
    };
    for (const Case& c : cases) {
        BlockAtlas atlas;
        BlockSprite sprite;
        for (const RGBABytes colour : c.frames)
            sprite.addFrame()->fill(colour);
        const uint32_t ref = atlas.addSprite(sprite);
        ASSERT_TRUE(ref & BlockAtlas::voxelBit);
        EXPECT_EQ(frameBits(ref), c.expectedFrameBits) << c.frames.size();
        for (uint32_t frame = 0; frame < c.frames.size(); ++frame)
            EXPECT_EQ(colourAt(atlas, ref, glm::uvec3(3), frame), BlockAtlas::encodeColor(c.frames[frame]));
        // The air voxel plus the frames that were kept, so the repeated ones take no space.
        EXPECT_EQ(atlas.getVoxels().size(), 1u + (1u << c.expectedFrameBits));
    }
}

TEST(BlockAtlas, FrameDurationSeparatesVoxelsThoughItIsNotHashed)
{
    BlockAtlas atlas;
    const uint32_t oneFrame = atlas.addSprite(spriteOfFrames(1, red));
    // Sixteen equal frames shrink to one and so find the entry that the single-frame sprite made.
    EXPECT_EQ(atlas.addSprite(spriteOfFrames(16, red)), oneFrame);

    BlockSprite slow = spriteOfFrames(1, red);
    slow.frameDuration = 200;
    const uint32_t slowRef = atlas.addSprite(slow);
    // The colour is the same but the duration is 200 instead of 125, so the sprite must get an
    // entry of its own.
    EXPECT_NE(slowRef, oneFrame);
    EXPECT_EQ(firstEntry(slowRef), 2u);
    EXPECT_EQ(atlas.getVoxels()[2].frameDuration, 200u);
    EXPECT_EQ(atlas.getVoxels().size(), 3u);
    // Same list, other order: a frame list is compared entry by entry.
    BlockSprite redGreen;
    redGreen.addFrame()->fill(red);
    redGreen.addFrame()->fill(green);
    BlockSprite greenRed;
    greenRed.addFrame()->fill(green);
    greenRed.addFrame()->fill(red);
    EXPECT_NE(atlas.addSprite(redGreen), atlas.addSprite(greenRed));
}

TEST(BlockAtlas, AirCheckNamesTheReferenceInHexadecimal)
{
    EXPECT_EQ(BlockAtlas::checkAirReference(0x80000000u), "");
    // The reference is printed in lower-case hexadecimal without a prefix.
    EXPECT_EQ(BlockAtlas::checkAirReference(0x9000abcdu),
        "Sanity check failed: the air voxel was given the unexpected node ref 9000abcd");
}

TEST(BlockAtlas, RefusesWhatAReferenceCannotHold)
{
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string message;
    };
    const Case cases[] = {
        { "three frames",
            [] {
                BlockAtlas atlas;
                atlas.addSprite(spriteOfFrames(3, red));
            },
            "BlockAtlas::addSprite() received a sprite with 3 frames; only 1, 2, 4, 8 or 16 frames are allowed." },
        { "no frame",
            [] {
                BlockAtlas atlas;
                atlas.addSprite(BlockSprite());
            },
            "received a sprite with 0 frames" },
        { "a full palette",
            [] {
                // The limit counts the air voxel: red and green fill entries 1 and 2, and blue
                // would be the fourth.
                BlockAtlas atlas(3);
                atlas.addSprite(spriteOfFrames(1, red));
                atlas.addSprite(spriteOfFrames(1, green));
                atlas.addSprite(spriteOfFrames(1, blue));
            },
            "BlockAtlas: the block art needs more than 3 palette entries, the most a voxel reference can address" },
        { "a full node array",
            [] {
                // A lone voxel needs three nodes, and with the air node that makes four, one over
                // the limit.
                BlockAtlas atlas(BlockAtlas::paletteLimit, 3);
                atlas.addSprite(loneVoxel(glm::ivec3(0), red));
            },
            "BlockAtlas: the block art needs more than 3 octree nodes, the most a node reference can address" },
        { "a sprite after the palette's upload began",
            [] {
                BlockAtlas atlas;
                // From here on the palette is fixed, so even a sprite of one plain colour is
                // refused.
                atlas.preparePaletteUpload();
                atlas.addSprite(spriteOfFrames(1, red));
            },
            "after the voxel palette's upload began" },
    };
    for (const Case& c : cases) {
        // Each body builds its own atlas inside the child, so nothing carries over between cases.
        const ChildCrash result = runInChildExpectingCrash(c.body);
        EXPECT_TRUE(result.aborted) << c.what;
        EXPECT_NE(result.log.find(c.message), std::string::npos) << c.what << "\n" << result.log;
    }
}

TEST(BlockAtlas, PaletteUploadStepsSetAirRefractionThenDropTheCpuCopy)
{
    BlockAtlas atlas;
    atlas.addSprite(spriteOfFrames(1, red));
    const std::vector<BlockAtlas::Voxel> palette = atlas.preparePaletteUpload();
    ASSERT_EQ(palette.size(), 2u);
    // The air entry held a refraction of 0 until now; preparing the upload replaces it, while the
    // other fields stay.
    EXPECT_EQ(palette[0], BlockAtlas::Voxel({ 0, 0, 0, BlockAtlas::airRefraction, 125 }));
    // Preparing alone does not set the count; finishing does, and it also empties the array. The
    // nodes are kept.
    EXPECT_EQ(atlas.getNumVoxels(), 0u);
    atlas.finishPaletteUpload();
    EXPECT_EQ(atlas.getNumVoxels(), 2u);
    EXPECT_TRUE(atlas.getVoxels().empty());
    EXPECT_EQ(atlas.getAtlasNodes().size(), 1u);
}

} // namespace atlasTest

} // namespace quarrytide
