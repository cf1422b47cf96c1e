// The chunk encoder on the window's octree: subtrees built from grids, blocks patched in place,
// chunks unlinked again, and the lights, sounds and effects kept beside the tree.
#include <memory>

#include <gtest/gtest.h>

#include "audio/AudioSource.h"
#include "support/ChildCrash.h"
#include "view/WindowFixture.h"

namespace quarrytide {

namespace {
using EncoderFixture = WindowFixture;

// Every node of the root's eight children is an air voxel.
bool rootIsAllAir(const VoxelTree& tree)
{
    for (uint32_t k = 0; k < 8; ++k) {
        if (tree.getChildNode(0, k) != ChunkEncoder::air)
            return false;
    }
    return true;
}
} // namespace

TEST_F(EncoderFixture, AnAirChunkLinksNothingUntilABlockIsPlacedAndDetachGivesEverythingBack)
{
    const ChunkHandle chunk = world.requestChunk({ 32, -16, 48 }, nullptr, 0.0f);
    const std::shared_ptr<ChunkEncoder> encoder = link(chunk);
    EXPECT_EQ(encoder->getChunkNode(), ChunkEncoder::air);
    EXPECT_TRUE(encoder->getAllocatedNodes().empty());
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);

    place(chunk, { 3, 4, 5 }, spriteNode);
    EXPECT_EQ(leafAt({ 35, -12, 53 }), 5u);
    EXPECT_EQ(leafAt({ 34, -12, 53 }), ChunkEncoder::air);
    // Levels 7 to 4 belong to the chunk; levels 14 to 8 to the world.
    EXPECT_EQ(encoder->getAllocatedNodes().size(), 4u);
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u + 7 + 4);

    chunk->detach();
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);
    EXPECT_TRUE(rootIsAllAir(window->voxelTree));
    EXPECT_TRUE(encoder->getAllocatedNodes().empty());
}

TEST_F(EncoderFixture, OneAtlasNodeInEveryBlockTakes585NodesAndUniformVoxelsCollapse)
{
    registerTestBlocks(2);
    const ChunkHandle full = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    for (int z = 0; z < 16; ++z)
        full->fillLayer(z, spriteNode);
    const std::shared_ptr<ChunkEncoder> encoder = link(full);
    EXPECT_EQ(encoder->getAllocatedNodes().size(), 585u);
    EXPECT_EQ(leafAt({ 15, 15, 15 }), 5u);
    EXPECT_EQ(encoder->getGrid(), nullptr) << "a linked chunk keeps no grid";

    // A chunk of one voxel reference becomes that reference under its level-8 node.
    const ChunkHandle solid = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
    for (int z = 0; z < 16; ++z)
        solid->fillLayer(z, spriteVoxel);
    const std::shared_ptr<ChunkEncoder> solidEncoder = link(solid);
    EXPECT_EQ(solidEncoder->getChunkNode(), 0x80000042u);
    EXPECT_TRUE(solidEncoder->getAllocatedNodes().empty());
    EXPECT_EQ(leafAt({ 20, 3, 9 }), 0x80000042u);
    full->detach();
    solid->detach();
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);
}

// Three octants of one chunk differ: sprite voxels everywhere (collapses), one sprite node
// everywhere (stays whole) and a checkerboard of air and voxels (mixed at every level); the other
// five are air. Every block's reference is found where it belongs.
TEST_F(EncoderFixture, EachOctantOfAMixedChunkHoldsItsBlocksAndOnlyUniformVoxelsCollapse)
{
    const auto expectedId = [](int x, int y, int z) {
        if (z >= 8 || (x >= 8 && y >= 8))
            return air;
        if (y < 8)
            return x < 8 ? spriteVoxel : spriteNode;
        return (x + y + z) % 2 == 0 ? air : spriteVoxel;
    };
    const uint32_t refOfId[] = { ChunkEncoder::air, 5u, 0x80000042u };
    const ChunkHandle chunk = world.requestChunk({ -32, 16, 0 }, nullptr, 0.0f);
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                chunk->setBlockId({ x, y, z }, expectedId(x, y, z));
        }
    }
    const std::shared_ptr<ChunkEncoder> encoder = link(chunk);
    // The chunk's node, and 1 + 8 + 64 for each of the two octants that do not collapse.
    EXPECT_EQ(encoder->getAllocatedNodes().size(), 147u);
    int misplaced = 0;
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                misplaced += leafAt({ -32 + x, 16 + y, z }) != refOfId[expectedId(x, y, z)] ? 1 : 0;
        }
    }
    EXPECT_EQ(misplaced, 0);
    chunk->detach();
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);
}

TEST_F(EncoderFixture, ChunksFourThousandBlocksApartShareOneSlotAndTheRootStays)
{
    const ChunkHandle near = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
    near->setBlockId({ 1, 1, 1 }, spriteNode);
    link(near);
    EXPECT_EQ(leafAt({ 17, 1, 1 }), 5u);
    EXPECT_EQ(leafAt({ 17 + 4096, 1, 1 }), 5u);
    near->detach();
    EXPECT_TRUE(rootIsAllAir(window->voxelTree));
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);

    const ChunkHandle far = world.requestChunk({ 16 + 4096, 0, -4096 }, nullptr, 0.0f);
    far->setBlockId({ 2, 1, 1 }, spriteNode);
    link(far);
    EXPECT_EQ(leafAt({ 18, 1, 1 }), 5u);
    EXPECT_EQ(leafAt({ 17, 1, 1 }), ChunkEncoder::air);
    far->detach();
    EXPECT_TRUE(rootIsAllAir(window->voxelTree));
}

// Each link, block patch and unlink tells the tree the cube its changes lie in: the chunk's, a
// block's, or the larger cube of an air leaf that the change split or of a node that merged into
// one leaf. The terrain pass keeps what its rays found outside those cubes.
TEST_F(EncoderFixture, EachChangeToTheTreeNamesTheCubeOfTheLeavesItChanged)
{
    VoxelTree& tree = window->voxelTree;
    const auto last = [&tree] { return tree.getPendingChangeCubes().back(); };
    // The world's cube of 2048 blocks around (32, -16, 48), whose air leaf the first link splits.
    const VoxelTree::Cube splitRoot { { 0, 0xFFFFC000u, 0 }, 8 * 2048 };
    const ChunkHandle first = world.requestChunk({ 32, -16, 48 }, nullptr, 0.0f);
    first->setBlockId({ 3, 4, 5 }, spriteNode);
    link(first);
    EXPECT_EQ(last(), splitRoot);

    // Its neighbour under the same node of two chunks: nothing above the chunk was split.
    const ChunkHandle second = world.requestChunk({ 48, -16, 48 }, nullptr, 0.0f);
    second->setBlockId({ 1, 1, 1 }, spriteNode);
    link(second);
    EXPECT_EQ(last(), (VoxelTree::Cube { { 48 * 8, 0xFFFFFF80u, 48 * 8 }, 128 }));

    // A block in an octant of the chunk that was one air leaf: that octant of 8 blocks.
    place(first, { 12, 12, 12 }, spriteNode);
    EXPECT_EQ(leafAt({ 44, -4, 60 }), 5u);
    EXPECT_EQ(last(), (VoxelTree::Cube { { 40 * 8, 0xFFFFFFC0u, 56 * 8 }, 64 }));
    // A block beside one already there: that block alone.
    place(first, { 3, 4, 4 }, spriteNode);
    EXPECT_EQ(last(), (VoxelTree::Cube { { 35 * 8, 0xFFFFFF80u + 4 * 8, 52 * 8 }, 8 }));

    second->detach();
    EXPECT_EQ(last(), (VoxelTree::Cube { { 48 * 8, 0xFFFFFF80u, 48 * 8 }, 128 }));
    // The last chunk's nodes above it merge back into the air leaf the first link split.
    first->detach();
    EXPECT_EQ(last(), splitRoot);
    EXPECT_TRUE(rootIsAllAir(tree));
    EXPECT_FALSE(tree.hasPendingChangeAnywhere());
}

TEST_F(EncoderFixture, AChunkThatWasNeverLinkedLeavesItsSharedSlotAlone)
{
    const ChunkHandle linked = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    linked->setBlockId({ 0, 0, 0 }, spriteNode);
    link(linked);
    const ChunkHandle queued = world.requestChunk({ 4096, 0, 0 }, nullptr, 0.0f);
    queued->beginGridGeneration(std::make_shared<ChunkEncoder>(*window, *queued));
    ASSERT_TRUE(waitUntil([&] { return queued->isGridReady(); }));
    queued->detach();
    EXPECT_EQ(leafAt({ 0, 0, 0 }), 5u);
    linked->detach();
}

TEST_F(EncoderFixture, LightsTakeReleaseAndReuseWindowSlots)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 16, 0 }, nullptr, 0.0f);
    chunk->setBlockId({ 1, 2, 3 }, lamp);
    chunk->setMeta({ 1, 2, 3 }, 1);
    const std::shared_ptr<ChunkEncoder> encoder = link(chunk);
    ASSERT_EQ(window->getActiveLights(), 1u);
    const uint64_t first = encoder->getBlockLightSlots().at(1 + 16 * 2 + 256 * 3);
    EXPECT_EQ(window->getBlockLights()[first].position, glm::uvec3(12, 148, 28));
    EXPECT_EQ(window->getBlockLights()[first].radius, 18u);

    // A dark lamp has no light; another lamp switched on takes the released slot.
    place(chunk, { 1, 2, 3 }, lamp, 0);
    EXPECT_EQ(window->getActiveLights(), 0u);
    EXPECT_TRUE(encoder->getBlockLightSlots().empty());
    place(chunk, { 9, 9, 9 }, lamp, 1);
    EXPECT_EQ(encoder->getBlockLightSlots().at(9 + 16 * 9 + 256 * 9), first);
    EXPECT_EQ(window->getActiveLights(), 1u);

    chunk->detach();
    EXPECT_EQ(window->getActiveLights(), 0u);
    EXPECT_EQ(window->getBlockLights()[first], LightingStage::LightSource());
}

TEST_F(EncoderFixture, AReplacedBackgroundSoundKeepsASilentSourceAndEffectsFollowTheBlocks)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->setBlockId({ 4, 4, 4 }, humming);
    const std::shared_ptr<ChunkEncoder> encoder = link(chunk);
    ASSERT_EQ(encoder->getBlockSounds().size(), 1u);
    const std::shared_ptr<AudioSource> source = encoder->getBlockSounds().at(4 + 64 + 1024);
    EXPECT_EQ(source->sound, &Sound::nuclearReactor);

    place(chunk, { 4, 4, 4 }, air);
    ASSERT_EQ(encoder->getBlockSounds().size(), 1u);
    EXPECT_EQ(encoder->getBlockSounds().at(4 + 64 + 1024), source);
    EXPECT_EQ(source->sound, &Sound::NONE);

    EXPECT_FALSE(chunk->hasBlockEffects());
    place(chunk, { 0, 0, 0 }, sparking);
    EXPECT_TRUE(chunk->hasBlockEffects());
    place(chunk, { 0, 0, 0 }, air);
    EXPECT_FALSE(chunk->hasBlockEffects());
    chunk->detach();
}

TEST_F(EncoderFixture, AChangeBeforeTheLinkRegeneratesInsteadOfPatchingAStaleGrid)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(*window, *chunk));
    ASSERT_TRUE(waitUntil([&] { return chunk->isGridReady(); }));
    // Ready but not linked: the grid predates the lamp, and a refresh now would take a light
    // slot that the link would take a second time.
    place(chunk, { 2, 2, 2 }, lamp, 1);
    EXPECT_TRUE(chunk->isDirty());
    EXPECT_EQ(window->getActiveLights(), 0u);
    EXPECT_FALSE(chunk->tryEncodeIntoSVO());
    ASSERT_TRUE(waitUntil([&] { return chunk->isGridReady(); }));
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    EXPECT_EQ(window->getActiveLights(), 1u);
    EXPECT_NE(leafAt({ 2, 2, 2 }), 0u);
    chunk->detach();
    EXPECT_EQ(window->getActiveLights(), 0u);
}

TEST_F(EncoderFixture, EffectsAreHiddenWhileAGridIsGenerated)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->setBlockId({ 0, 0, 0 }, sparking);
    link(chunk);
    EXPECT_TRUE(chunk->hasBlockEffects());
    world.markChunkDirty({ 0, 0, 0 });
    auto gate = std::make_unique<WorkerGate>();
    EXPECT_FALSE(chunk->tryEncodeIntoSVO());
    EXPECT_FALSE(chunk->hasBlockEffects());
    gate.reset();
    ASSERT_TRUE(waitUntil([&] { return chunk->isGridReady(); }));
    EXPECT_TRUE(chunk->hasBlockEffects());
    EXPECT_TRUE(chunk->tryEncodeIntoSVO());
    chunk->detach();
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);
}

TEST_F(EncoderFixture, SpritesThatReadTheWorldAreAskedOnlyOnTheMainThread)
{
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->setBlockId({ 7, 0, 0 }, worldSprited);
    link(chunk);
    EXPECT_EQ(leafAt({ 7, 0, 0 }), 0x80000077u);
    EXPECT_FALSE(worldSprite->askedOffMainThread);
    chunk->detach();
}

TEST_F(EncoderFixture, DestroyingAnAttachedEncoderIsABrokenInvariant)
{
    struct Case {
        glm::ivec3 local;
        int block;
        const char* message;
    };
    const Case cases[] = {
        { { 1, 1, 1 }, lamp, "Sanity check failed: ChunkEncoder deleted with attached light sources." },
        { { 1, 1, 1 }, spriteNode, "Sanity check failed: ChunkEncoder deleted with allocated SVO nodes." },
    };
    for (const Case& c : cases) {
        const ChildCrash crash = runInChildExpectingCrash([&] {
            const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
            chunk->setBlockId(c.local, c.block);
            chunk->setMeta(c.local, 1);
            auto encoder = std::make_unique<ChunkEncoder>(*window, *chunk);
            encoder->generateGrid();
            encoder->encode();
            encoder.reset();
        });
        EXPECT_TRUE(crash.aborted);
        EXPECT_NE(crash.log.find(c.message), std::string::npos) << crash.log;
    }
}

} // namespace quarrytide
