// The voxel tree's GPU mirror on Mesa's software driver with the validation layer on: the queue
// of node uploads, the first upload, growth, and the node buffer read back against the CPU array.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "sprites/HostVisibleVector.h"
#include "sprites/VoxelTree.h"
#include "support/CaptureStdout.h"
#include "support/GpuContextTest.h"
#include "support/LogLines.h"

namespace quarrytide {

namespace {
constexpr uint32_t air = VoxelTree::air;
constexpr uint32_t stone = 0x80000005u;
constexpr uint32_t glass = 0x90000011u;

VoxelTree::Node filledWith(uint32_t ref) { return { ref, ref, ref, ref, ref, ref, ref, ref }; }

// Node i holds references no other node holds, so a node written to the wrong place shows.
VoxelTree::Node distinctNode(uint32_t i)
{
    VoxelTree::Node node;
    for (uint32_t k = 0; k < 8; ++k)
        node[k] = 0x80000000u | (i * 8 + k);
    return node;
}

class VoxelTreeGpu : public GpuContextTest {
protected:
    // Draws one frame in which the tree brings its GPU copy up to date, and waits until the GPU
    // has run it.
    void syncTree(VoxelTree& tree)
    {
        submitTreeFrame(tree);
        context->getDevice()->waitIdle();
    }
    void submitTreeFrame(VoxelTree& tree)
    {
        while (!frames->beginFrame()) { }
        tree.getDescSet(*frames);
        frames->endFrame();
    }
    // The GPU's copy of the tree's first nodes.
    std::vector<VoxelTree::Node> readBack(const VoxelTree& tree)
    {
        std::vector<VoxelTree::Node> nodes(tree.getNodes().size());
        readBuffer(*tree.getTreeBuffer(), nodes.data(), nodes.size() * sizeof(VoxelTree::Node));
        return nodes;
    }
    // The first bytes of a buffer the GPU wrote.
    void readBuffer(const Vk::Buffer& buffer, void* into, uint64_t bytes)
    {
        const Vk::Buffer readback(context->getDevice(), bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        runOnGpu([&](Vk::CommandBuffer& commands) {
            commands.barrier(buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_TRANSFER_READ_BIT);
            commands.copyBuffer(buffer, 0, readback, 0, bytes);
            commands.barrier(readback, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
        });
        std::memcpy(into, readback.hostdata(), bytes);
    }
};
} // namespace

TEST_F(VoxelTreeGpu, QueuesEachChangedNodeOnceWithItsLatestContents)
{
    VoxelTree tree({ filledWith(air), filledWith(stone) });
    const uint32_t early = tree.createNode(stone);
    EXPECT_EQ(tree.getQueuedUpdateCount(), 0u);
    syncTree(tree);
    EXPECT_EQ(tree.getGpuCapacity(), VoxelTree::initialCapacity);
    EXPECT_EQ(readBack(tree), tree.getNodes()) << "the first upload sends the whole array";

    tree.setChildNode(early, 0, stone);
    EXPECT_EQ(tree.getQueuedUpdateCount(), 0u) << "an unchanged child queues nothing";
    tree.setChildNode(early, 0, air);
    const uint32_t added = tree.createNode(air);
    tree.setChildNode(early, 1, glass);
    tree.setChildNode(early, 7, air);
    tree.setChildNode(0, 2, added);
    ASSERT_EQ(tree.getQueuedUpdateCount(), 3u);
    const VoxelTree::Update first = tree.getQueuedUpdate(0);
    EXPECT_EQ(first.index, early);
    EXPECT_EQ(first.children, (VoxelTree::Node { air, glass, stone, stone, stone, stone, stone, air }));
    EXPECT_EQ(tree.getQueuedUpdate(1).index, added);
    EXPECT_EQ(tree.getQueuedUpdate(2).index, 0u);

    syncTree(tree);
    EXPECT_EQ(tree.getQueuedUpdateCount(), 0u);
    EXPECT_EQ(readBack(tree), tree.getNodes());
    tree.setChildNode(early, 0, glass);
    EXPECT_EQ(tree.getQueuedUpdateCount(), 1u) << "a drained node is queued afresh";
}

// The records of a frame are filled into a buffer that no frame in flight still reads: one let go
// by its frame is filled again rather than a new one made, whose first writes fault page by page.
TEST_F(VoxelTreeGpu, AnUpdateBufferIsFilledAgainOnceItsFrameLetsItGoAndNotBefore)
{
    HostVisibleVector<uint32_t> records(context->getDevice(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    std::vector<std::shared_ptr<Vk::Buffer>> inFlight;
    std::set<const Vk::Buffer*> made;
    for (uint32_t frame = 0; frame < 20; ++frame) {
        // Two frames in flight: the slot coming round lets its buffer go.
        if (inFlight.size() == 2)
            inFlight.erase(inFlight.begin());
        for (const std::shared_ptr<Vk::Buffer>& held : inFlight)
            EXPECT_NE(records.getBuffer(), held) << "frame " << frame << " writes a buffer still read";
        made.insert(records.getBuffer().get());
        records.push_back(frame);
        inFlight.push_back(records.unpack());
        EXPECT_EQ(*static_cast<const uint32_t*>(inFlight.back()->hostdata()), frame);
    }
    EXPECT_EQ(made.size(), 3u) << "the two frames in flight and the one being filled";
    EXPECT_LE(records.getSpareCount(), 3u);
}

TEST_F(VoxelTreeGpu, AFirstUploadBeyondTheInitialCapacitySizesTheBufferByTheGrowthRule)
{
    std::vector<VoxelTree::Node> atlas;
    for (uint32_t i = 0; i < 300'000; ++i)
        atlas.push_back(distinctNode(i));
    VoxelTree tree(atlas);
    syncTree(tree);
    EXPECT_EQ(tree.getGpuCapacity(), 524'288u);
    EXPECT_EQ(tree.getTreeBuffer()->getSize(), 524'288u * 32);
    EXPECT_EQ(readBack(tree), tree.getNodes());
}

TEST_F(VoxelTreeGpu, GrowsOnTheGpuAndScattersUpdatesOverSeveralDispatches)
{
    VoxelTree tree({ filledWith(air) });
    syncTree(tree);
    for (uint32_t i = 1; i < 300'000; ++i)
        tree.setChildNode(tree.createNode(air), i % 8, distinctNode(i)[0]);
    tree.releaseNode(17);
    tree.setChildNode(tree.createNode(glass), 3, stone);
    ASSERT_GT(tree.getQueuedUpdateCount(), context->getDevice()->maxComputeWorkGroupCount.x);
    syncTree(tree);
    EXPECT_EQ(tree.getGpuCapacity(), 524'288u);
    EXPECT_EQ(readBack(tree), tree.getNodes());
}

// Nodes arrive 10,000 a frame, as while chunks stream in, and nodes already on the GPU keep
// changing. From half the capacity on, the larger buffer is filled an eighth a frame and takes
// over before the array outgrows the old one; every frame's buffer matches the array.
TEST_F(VoxelTreeGpu, GrowsAheadOfNeedAnEighthAFrameWhileNodesKeepChanging)
{
    VoxelTree tree({ filledWith(air) });
    syncTree(tree);
    uint32_t created = 1;
    uint64_t framesCopyingAhead = 0;
    uint64_t nodesAtSwitch = 0;
    while (created < 300'000) {
        for (int i = 0; i < 10'000; ++i, ++created)
            ASSERT_EQ(tree.createNode(distinctNode(created)), created);
        // One node in the part already copied ahead and one in the part still to copy.
        tree.setChildNode(created / 7, 5, glass);
        tree.setChildNode(created - 5'000, 2, stone);
        const uint64_t capacity = tree.getGpuCapacity();
        syncTree(tree);
        if (tree.getNodesCopiedAhead() != 0)
            ++framesCopyingAhead;
        if (tree.getGpuCapacity() != capacity && nodesAtSwitch == 0)
            nodesAtSwitch = tree.getNodeCount();
        ASSERT_EQ(readBack(tree), tree.getNodes()) << created << " nodes";
    }
    EXPECT_EQ(tree.getGpuCapacity(), 524'288u);
    EXPECT_GE(framesCopyingAhead, 7u) << "an eighth a frame";
    EXPECT_GT(nodesAtSwitch, 262'144u / 2);
    EXPECT_LT(nodesAtSwitch, 262'144u) << "the larger buffer took over before it was needed";
}

// A view box expected to bring 300,000 nodes: the first buffer holds twice as many, and the
// stream fills it without a copy ahead or a growth on the way.
TEST_F(VoxelTreeGpu, AnExpectedStreamFindsRoomFromTheFirstUploadOn)
{
    VoxelTree tree({ filledWith(air) });
    tree.expectNodes(300'000);
    syncTree(tree);
    EXPECT_EQ(tree.getGpuCapacity(), 1'048'576u);
    uint32_t created = 1;
    while (created < 300'000) {
        for (int i = 0; i < 20'000; ++i, ++created)
            ASSERT_EQ(tree.createNode(distinctNode(created)), created);
        syncTree(tree);
        ASSERT_EQ(tree.getGpuCapacity(), 1'048'576u) << created << " nodes";
        ASSERT_EQ(tree.getNodesCopiedAhead(), 0u) << created << " nodes";
    }
    EXPECT_EQ(readBack(tree), tree.getNodes());
}

// The update pass writes the buffer in windows of 65,536 nodes, each bound on its own: the first
// and last node of every window in use change, in the buffer of four windows while the one of
// eight is filled ahead, and again once it has taken over; each frame's buffer matches the array
// (a node written into the wrong window shows, and the validation layer rejects a bad binding).
TEST_F(VoxelTreeGpu, WritesUpdatesIntoEveryWindowOfTheBufferAcrossGrowth)
{
    constexpr uint32_t window = 65'536;
    VoxelTree tree({ filledWith(air) }, UINT64_MAX, window);
    syncTree(tree);
    EXPECT_EQ(tree.getUpdateWindowNodes(), window);
    EXPECT_EQ(tree.getUpdateWindowCount(), 4u);
    const auto changeWindowEdges = [&tree](uint32_t ref) {
        for (uint64_t first = 0; first < tree.getNodeCount(); first += window) {
            tree.setChildNode(uint32_t(first), 3, ref);
            tree.setChildNode(uint32_t(std::min<uint64_t>(first + window, tree.getNodeCount()) - 1), 6, ref);
        }
    };
    const auto growTo = [&tree](uint64_t nodes) {
        while (tree.getNodeCount() < nodes)
            tree.createNode(distinctNode(uint32_t(tree.getNodeCount())));
    };

    growTo(4 * window - 1000);
    syncTree(tree);
    ASSERT_NE(tree.getNodesCopiedAhead(), 0u) << "the larger buffer is being filled";
    EXPECT_EQ(readBack(tree), tree.getNodes());
    changeWindowEdges(glass);
    syncTree(tree);
    ASSERT_EQ(tree.getGpuCapacity(), 4u * window);
    EXPECT_EQ(readBack(tree), tree.getNodes());

    // The array outgrows the buffer: the rest of the copy goes at once and the larger buffer
    // takes over in the frame that also scatters the edges' changes.
    growTo(5 * window);
    changeWindowEdges(stone);
    syncTree(tree);
    ASSERT_EQ(tree.getGpuCapacity(), 8u * window);
    EXPECT_EQ(tree.getUpdateWindowCount(), 8u);
    EXPECT_EQ(readBack(tree), tree.getNodes());
    changeWindowEdges(air);
    syncTree(tree);
    EXPECT_EQ(readBack(tree), tree.getNodes());
}

// Windows that straddle the CPU pages of 65,536 nodes, or several to a page: the nodes at every
// window's and every page's edges, changed last node first (the queue keeps the order of change),
// each reach the buffer through their own window and through no other.
TEST_F(VoxelTreeGpu, WritesUpdatesAtEveryWindowAndPageEdgeWhateverTheOrderOfChange)
{
    for (const uint32_t window : { 40'000u, 100'000u }) {
        VoxelTree tree({ filledWith(air) }, UINT64_MAX, window);
        syncTree(tree);
        ASSERT_EQ(tree.getUpdateWindowNodes(), window);
        while (tree.getNodeCount() < 300'000)
            tree.createNode(distinctNode(uint32_t(tree.getNodeCount())));
        syncTree(tree);
        ASSERT_EQ(readBack(tree), tree.getNodes()) << window;
        for (const uint32_t ref : { glass, stone }) {
            std::vector<uint32_t> edges;
            for (uint64_t unit : { uint64_t(window), uint64_t(VoxelTree::pageNodes) })
                for (uint64_t first = 0; first < tree.getNodeCount(); first += unit) {
                    edges.push_back(uint32_t(first));
                    edges.push_back(uint32_t(std::min(first + unit, tree.getNodeCount()) - 1));
                }
            std::sort(edges.rbegin(), edges.rend());
            for (const uint32_t node : edges)
                tree.setChildNode(node, 1, ref);
            syncTree(tree);
            EXPECT_EQ(readBack(tree), tree.getNodes()) << window << "-node windows";
        }
    }
}

// Nodes past what the world passes can read draw as air, which the log says once such nodes are in
// use, and not while only the buffer, whose capacity runs ahead of the array, reaches past it: with
// a bound of 400,000 nodes, 300,000 nodes in a buffer of 524,288 say nothing, nor do released nodes
// taken again or an array of exactly 400,000; the node after brings one warning for good.
TEST_F(VoxelTreeGpu, WarnsOnceWhenNodesPastWhatTheWorldPassesReadAreInUse)
{
    const std::string warning = "[WARN] The world's octree (400001 nodes) is larger than the device can show; nodes "
                                "past 400000 draw as air. Lower the view distance.";
    VoxelTree tree({ filledWith(air) }, 400'000);
    ASSERT_EQ(tree.getNodeCount(), 1u);
    CaptureStdout capture;
    syncTree(tree);
    EXPECT_EQ(tree.getShownNodeLimit(), 400'000u);
    while (tree.getNodeCount() < 300'000)
        tree.createNode(distinctNode(uint32_t(tree.getNodeCount())));
    syncTree(tree);
    ASSERT_GT(tree.getGpuCapacity(), 400'000u);
    for (uint32_t node = 1000; node < 1100; ++node)
        tree.releaseNode(node);
    while (tree.getNodesInUse() < 400'000)
        tree.createNode(glass);
    syncTree(tree);
    ASSERT_EQ(tree.getNodeCount(), 400'000u) << "released nodes are taken before the array grows";
    std::string log = capture.finish();
    EXPECT_EQ(countOccurrences(log, "larger than the device can show"), 0u) << log;

    CaptureStdout past;
    tree.createNode(stone);
    syncTree(tree);
    tree.setChildNode(tree.createNode(air), 2, glass);
    syncTree(tree);
    log = past.finish();
    EXPECT_EQ(countOccurrences(log, "larger than the device can show"), 1u) << log;
    EXPECT_NE(log.find(warning), std::string::npos) << log;
}

// A world closed right after a frame was submitted: the buffers that frame reads go only once the
// GPU is done with them (the validation layer reports any destroyed while in use).
// The leaf table put up ahead by another thread, as the world display's thread does, is the one
// the trees of its atlas bind once its copy has run: written at once where memory is both the
// device's and mapped (as here), or copied through the context's transfers. A tree uploaded while
// that copy is still on its way copies a table of its own and leaves the shared one in place.
TEST_F(VoxelTreeGpu, ALeafTablePutUpAheadIsTheOneTheTreesBindOnceItsCopyHasRun)
{
    for (const bool throughTransfers : { false, true }) {
        SCOPED_TRACE(throughTransfers ? "copied through the transfers" : "written at once");
        // An atlas of each case's own, so that the second case does not find the first's table:
        // node 0 holds node 1 in one octant, which holds voxels.
        const uint32_t salt = throughTransfers ? 1000u : 0u;
        std::vector<VoxelTree::Node> atlas { filledWith(stone), distinctNode(salt + 1), distinctNode(salt + 2) };
        atlas[0][5] = 1;
        int32_t generation = -1;
        std::thread([&] { generation = VoxelTree::uploadBlockLeafTable(*context, atlas, throughTransfers); }).join();
        const std::shared_ptr<Vk::Buffer> ahead = VoxelTree::getSharedBlockLeafBuffer();
        ASSERT_TRUE(ahead);
        EXPECT_EQ(generation > 0, throughTransfers);
        std::unique_ptr<VoxelTree> early;
        if (throughTransfers) {
            ASSERT_FALSE(context->transfers().hasGenerationPassed(generation));
            early = std::make_unique<VoxelTree>(atlas);
            syncTree(*early);
            EXPECT_NE(early->getBlockLeafBuffer(), ahead) << "a tree ahead of the copy makes its own";
            EXPECT_EQ(VoxelTree::getSharedBlockLeafBuffer(), ahead);
        }
        while (!context->transfers().hasGenerationPassed(generation)) {
            while (!frames->beginFrame()) { }
            frames->endFrame();
            context->getDevice()->waitIdle();
        }
        VoxelTree first(atlas);
        VoxelTree second(atlas);
        syncTree(first);
        syncTree(second);
        EXPECT_EQ(first.getBlockLeafBuffer(), ahead);
        EXPECT_EQ(second.getBlockLeafBuffer(), ahead);
        const std::vector<uint32_t> expected = VoxelTree::blockLeafTable(atlas);
        for (const Vk::Buffer* buffer : { ahead.get(), early ? early->getBlockLeafBuffer().get() : ahead.get() }) {
            std::vector<uint32_t> words(expected.size());
            readBuffer(*buffer, words.data(), words.size() * sizeof(uint32_t));
            EXPECT_EQ(words, expected);
        }
    }
}

TEST_F(VoxelTreeGpu, ATreeDestroyedWhileItsFrameRunsWaitsForIt)
{
    auto tree = std::make_unique<VoxelTree>(std::vector<VoxelTree::Node> { filledWith(air) });
    syncTree(*tree);
    tree->setChildNode(tree->createNode(air), 1, stone);
    submitTreeFrame(*tree);
    tree.reset();
    submitTreeFrame(*std::make_unique<VoxelTree>(std::vector<VoxelTree::Node> { filledWith(stone) }));
}

} // namespace quarrytide
