#pragma once
// The sparse voxel octree that the client ray-marches: a growable array of nodes with eight
// child references each (child k = x + 2y + 4z of the octant), kept on the CPU and mirrored in a
// GPU storage buffer. On the CPU the array lives in pages of 65,536 nodes that never move, so
// growing it adds a page and copies nothing. The next page is made ready on a thread of its own
// while the last one fills: the first write to fresh memory costs a fault every 4 KiB, which the
// main thread would otherwise pay every 128 nodes created. A reference with bit 31 set is a
// voxel of the block atlas's palette; one without is a node index. The array starts as a copy
// of the block atlas's nodes, so the world's nodes can point straight at block art; node 0 is
// the world's root. Released node indices are reused, last released first.
//
// The world passes read the tree with a second array beside it, the block leaf table
// (blockLeafTable): for each of the atlas's nodes taken as a block's node (level 3), the leaf
// reference and level that a descent to each of its 512 voxels finds, so that a look-up inside a
// block reads one word where the descent reads up to three nodes. The atlas's nodes never
// change, so the table is made once per run and atlas, uploaded ahead by a thread of the world's
// display (uploadBlockLeafTable) or else with the first tree's upload, and shared by every later
// tree of the device (worlds entered one after another), and never updated
// (its GPU copy goes with the context's static assets). The world's own
// nodes lie past its end: those at level 3 (a belt's view, a node holding a copy of a sprite's
// node) read 0 there, which no table word is, and the shaders descend them.
//
// Until the first getDescSet the tree is CPU-only and queues nothing: that call uploads the whole
// array. From then on every changed node is queued once per frame with its latest contents, and
// each getDescSet records a compute pass that scatters the queued nodes into the GPU buffer.
// A storage buffer binding reaches at most the device's maxStorageBufferRange bytes, so the pass
// writes the buffer in windows of at most that size, each bound in a set of its own (made once per
// buffer), and runs its dispatches once per window; each window's invocations skip the records
// of nodes outside it.
// The GPU buffer grows ahead of need: once the array fills half of it, each frame
// copies an eighth of it into a buffer of the next capacity (GPU to GPU) and scatters the queued
// nodes into both; when the copy is complete the larger buffer takes over. An array that
// outgrows the buffer before that finishes the copy at once. Destroying a tree that
// has been uploaded waits until the GPU is idle. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "sprites/HostVisibleVector.h"

namespace quarrytide {

class FrameLoop;
class GraphicsContext;

namespace Vk {
class Buffer;
class DescriptorPool;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
}

class VoxelTree {
public:
    using Node = std::array<uint32_t, 8>;
    // One queued node upload as the update shader reads it: 36 bytes, no padding.
    struct Update {
        uint32_t index;
        Node children;
    };
    // One compute dispatch of an update pass: the first record it covers and its group count.
    struct Dispatch {
        uint32_t first = 0;
        uint32_t groups = 0;
        bool operator==(const Dispatch&) const = default;
    };

    static constexpr uint32_t voxelBit = 0x80000000u;
    static constexpr uint32_t air = 0x80000000u;
    // Nodes the GPU buffer holds from the start (8 MiB).
    static constexpr uint64_t initialCapacity = 262144;
    // Nodes of one CPU page (2 MiB).
    static constexpr uint32_t pageShift = 16;
    static constexpr uint32_t pageNodes = 1u << pageShift;
    // Invocations per work group of the update shader.
    static constexpr uint32_t updateGroupSize = 64;

    // A block leaf table word: the leaf's reference with its level (0 to 3) in bits 24 and 25,
    // which a leaf reference leaves 0.
    static constexpr uint32_t leafLevelShift = 24;
    static constexpr uint32_t leafLevelBits = 0x3u << leafLevelShift;
    // Words of one node's table: one per voxel of a block, x + 8y + 64z.
    static constexpr uint32_t blockVoxels = 512;

    // Copies the atlas's node array and makes the block leaf table of its nodes; an empty one
    // gives a lone root of eight air references. The world passes read at most the nodes that the
    // device's largest texel buffer holds; `shownNodeLimit` lowers that bound (tests reach it so).
    // The update pass writes windows of at most the nodes that one storage buffer binding reaches;
    // `updateWindowLimit` lowers that (tests reach it so).
    explicit VoxelTree(const std::vector<Node>& atlasNodes, uint64_t shownNodeLimit = UINT64_MAX,
        uint64_t updateWindowLimit = UINT64_MAX);
    ~VoxelTree();
    VoxelTree(const VoxelTree&) = delete;
    VoxelTree& operator=(const VoxelTree&) = delete;

    // A node holding the eight children: the last released index, else a new one.
    uint32_t createNode(const Node& children);
    // A node whose eight children all hold ref.
    uint32_t createNode(uint32_t ref);
    // Gives the index back; the caller makes sure nothing refers to it any more.
    void releaseNode(uint32_t index);
    uint32_t getChildNode(uint32_t node, uint32_t k) const { return getNode(node)[k]; }
    const Node& getNode(uint32_t node) const { return pages[node >> pageShift]->nodes[node & pageMask]; }
    // Queues the node unless child k already holds ref.
    void setChildNode(uint32_t node, uint32_t k, uint32_t ref);
    // For a node whose eight children are one voxel reference: releases the node and returns
    // that reference. Anything else, including a node of eight equal node indices (whose child
    // stands for a smaller cube than the node), comes back unchanged.
    uint32_t releaseNodeIfUniform(uint32_t ref);
    // Queues the node's current contents for the next update pass; a node already queued has its
    // record overwritten in place. Nothing is queued before the first getDescSet.
    void markNodeForUpdate(uint32_t node);

    // The nodes the tree is expected to hold soon (a view box streaming in). The GPU buffer's
    // first capacity then holds twice as many, the capacity growth would reach by then, so the
    // stream never grows the buffer on its way: growth copies the whole buffer within a few
    // frames, which a rasteriser on the CPU pays for with frames of half a second and more. It
    // counts until the first getDescSet; the buffer grows as usual past it.
    void expectNodes(uint64_t nodes) { expectedNodes = nodes; }

    // Records into the frame's command buffer (outside any render pass) what brings the GPU copy
    // up to date, and returns the set that binds the node buffer at binding 0 of the context's
    // voxel tree layout (a texel view of it). Buffers and sets it replaces or consumes are held by
    // the frame. The first call that finds nodes in use past what the world passes can read logs
    // a warning, once: those nodes draw as air.
    const Vk::DescriptorSet& getDescSet(FrameLoop& frame);

    // How many getDescSet calls have recorded a change of the GPU copy's words (the whole tree's
    // upload or an update pass): while it stays the same, what the shaders read stays the same.
    uint64_t getUploadCount() const { return uploads; }

    // A cube of the tree in voxels: its lowest corner (wrapping like the camera's voxel) and its
    // side, a power of two. The tree repeats every rootSide voxels along each axis.
    struct Cube {
        glm::uvec3 low { 0 };
        uint32_t side = 0;
        bool operator==(const Cube&) const = default;
    };
    static constexpr uint32_t rootSide = 1u << 15;
    // The distance in voxels from a point (a voxel and its fraction) to the nearest point of the
    // cube or of its repeats.
    static double distanceToCube(glm::uvec3 voxel, glm::vec3 fraction, const Cube& cube);

    // While one lives, the changes made to the tree lie within its cube: every voxel outside it
    // reads the same leaf, at the same level, as before. A change made while none lives may lie
    // anywhere. A region may widen its cube (to one holding it) before it ends, as a change turns
    // out to split or merge a larger leaf.
    class ChangedRegion {
    public:
        ChangedRegion(VoxelTree& tree, const Cube& cube);
        ~ChangedRegion();
        ChangedRegion(const ChangedRegion&) = delete;
        ChangedRegion& operator=(const ChangedRegion&) = delete;
        void widen(const Cube& larger);

    private:
        VoxelTree& tree;
        Cube cube;
        uint64_t changesAtStart;
    };
    // The cubes of the changes that the uploads after the given count, up to the last one, brought
    // to the GPU copy: none if they changed nothing, and no list if one of them may have changed
    // anything (a change outside any region, the whole tree's upload, or uploads too long ago to
    // be told). Every voxel outside the cubes reads as it did after the given upload.
    std::optional<std::vector<Cube>> changesSince(uint64_t upload) const;
    // The changes made since the last upload that recorded any: the cubes of the regions they
    // were made in, and whether one was made outside every region.
    const std::vector<Cube>& getPendingChangeCubes() const { return pendingCubes; }
    bool hasPendingChangeAnywhere() const { return pendingAnywhere; }

    uint64_t getNodesInUse() const { return nodeCount - freeNodes.size(); }
    // The most nodes the world passes can read: the device's bound (known from the first
    // getDescSet on) or the constructor's, whichever is lower.
    uint64_t getShownNodeLimit() const { return shownNodes; }
    // The whole array, released nodes included, as one vector (a copy).
    std::vector<Node> getNodes() const;
    uint64_t getNodeCount() const { return nodeCount; }
    uint64_t getPageCount() const { return pages.size(); }
    // Records waiting for the next update pass, in the order of each node's first change.
    uint64_t getQueuedUpdateCount() const { return updates ? updates->size() : 0; }
    const Update& getQueuedUpdate(uint64_t slot) const { return (*updates)[slot]; }
    // Nodes the GPU buffer holds; 0 before the first getDescSet.
    uint64_t getGpuCapacity() const { return treeCapacity; }
    // Nodes of the GPU buffer already copied into the larger one being filled; 0 when none is.
    uint64_t getNodesCopiedAhead() const { return nextBuffer ? copiedAhead : 0; }
    const std::shared_ptr<Vk::Buffer>& getTreeBuffer() const { return treeBuffer; }
    // The block leaf table's GPU copy that the world passes read; null before the first getDescSet.
    const std::shared_ptr<Vk::Buffer>& getBlockLeafBuffer() const { return blockLeafBuffer; }
    // Nodes of one window of the update pass (the last window of a buffer may hold fewer); 0
    // before the first getDescSet.
    uint64_t getUpdateWindowNodes() const { return windowNodes; }
    // The windows of the update pass over the tree buffer.
    uint64_t getUpdateWindowCount() const { return treeSets.size(); }

    // Each node's leaves taken as a block's node (level 3), blockVoxels words a node: the leaf
    // reference and level that the descent to each voxel finds, as the shaders descend (a child
    // index past the array reads as 0, and a node still above its leaf at level 0 as air at
    // level 0).
    static std::vector<uint32_t> blockLeafTable(const std::vector<Node>& nodes);
    // Makes the block leaf table of an atlas's nodes ahead of the first tree made from them, which
    // then shares it: a thread that opens a world calls it, so the window's thread does not wait
    // for the table (a second or more on a busy machine). Any thread.
    static void prepareBlockLeafTable(const std::vector<Node>& atlasNodes);
    // Makes the table as prepareBlockLeafTable does and puts it on the context's device for the
    // first tree made from the atlas, which then binds it instead of copying it in its first
    // upload (tens of megabytes, a fifth of a second of the window's thread). Memory that is both
    // device-local and host-visible is written at once; otherwise the copy joins the context's
    // transfers (always, with throughTransfers). Returns the transfer generation the table is
    // readable after (0: at once). Any thread; the context outlives the call.
    static int32_t uploadBlockLeafTable(
        GraphicsContext& context, const std::vector<Node>& atlasNodes, bool throughTransfers = false);
    // The leaf table's GPU copy that later trees of its atlas bind, or null.
    static std::shared_ptr<Vk::Buffer> getSharedBlockLeafBuffer();
    // The thread that made the table the trees share last (no thread's id before the first): the
    // entering of a world is checked by it to leave the window's thread free of that work.
    static std::thread::id getBlockLeafTableMaker();
    // A set of the context's voxel tree layout for a tree built by hand (eight words a node, the
    // root first): its words and the block leaf table of its first `tableNodes` nodes (all by
    // default; the world's table covers the atlas's nodes only), in host-visible buffers.
    static std::shared_ptr<Vk::DescriptorSet> makeHostSet(const std::shared_ptr<Vk::Device>& device,
        const Vk::DescriptorSetLayout& layout, std::span<const uint32_t> words, uint64_t tableNodes = UINT64_MAX);

    // The GPU capacity after growth for nodeCount nodes: doubling up to 33,554,432 nodes, then
    // 16,777,216 more at a time, until it exceeds nodeCount.
    static uint64_t grownCapacity(uint64_t capacity, uint64_t nodeCount);
    // The dispatches of an update pass over records, with maxGroupCount the device's limit of
    // work groups along x: each covers at most maxGroupCount records.
    static std::vector<Dispatch> planDispatches(uint64_t records, uint32_t maxGroupCount);

private:
    static constexpr uint32_t pageMask = pageNodes - 1;
    // The nodes of one page and, by node, the node's slot in the update queue (noSlot when not
    // queued): a plain array, since marking runs for every changed node of every frame.
    struct NodePage {
        Node nodes[pageNodes];
        uint32_t queuedSlots[pageNodes];
    };
    struct PageRelease {
        void operator()(NodePage* page) const;
    };

    Node& nodeAt(uint32_t node) { return pages[node >> pageShift]->nodes[node & pageMask]; }
    uint32_t& queuedSlotOf(uint32_t node) { return pages[node >> pageShift]->queuedSlots[node & pageMask]; }
    // A new index at the end of the array, adding a page when the last one is full.
    uint32_t appendNode();
    // A page whose memory is committed and written once, its queue slots all noSlot; null when
    // the memory cannot be had.
    static NodePage* makeReadyPage();
    void uploadWholeTree(FrameLoop& frame);
    void growGpuBuffer(FrameLoop& frame);
    void copyAhead(FrameLoop& frame);
    // Makes an empty buffer of the capacity, with its two sets, the one being filled ahead.
    void startNextBuffer(FrameLoop& frame, uint64_t capacity);
    // Copies nodes [first, first + count) of the tree buffer into the next buffer.
    void copyIntoNextBuffer(FrameLoop& frame, uint64_t first, uint64_t count);
    void switchToNextBuffer(FrameLoop& frame);
    void recordUpdatePass(FrameLoop& frame);
    std::shared_ptr<Vk::Buffer> makeTreeBuffer(uint64_t capacity) const;
    // One set a window of the buffer, for the update pass: a storage buffer of the window's nodes.
    std::vector<std::shared_ptr<Vk::DescriptorSet>> bindWindows(FrameLoop& frame, const Vk::Buffer& buffer) const;
    // Lets the frame hold each set until its GPU work is done.
    static void holdSets(FrameLoop& frame, std::vector<std::shared_ptr<Vk::DescriptorSet>>& sets);
    // A set of the layout the world passes read the tree through: a texel view of the buffer.
    std::shared_ptr<Vk::DescriptorSet> bindForDrawing(FrameLoop& frame, std::shared_ptr<Vk::Buffer> buffer) const;
    // Logs, once, that nodes past shownNodes are in use. Released indices are reused before the
    // array grows, so an array longer than shownNodes has had every index below in use, and the
    // ones past it as well: the buffer's capacity, which runs ahead of the array, says nothing.
    void warnOfNodesPastShown();

    static constexpr uint32_t noSlot = 0xFFFFFFFFu;

    std::shared_ptr<Vk::Device> device;
    std::vector<uint32_t> freeNodes;
    std::vector<std::unique_ptr<NodePage, PageRelease>> pages;
    uint64_t nodeCount = 0;
    uint64_t shownNodes = UINT64_MAX;
    // Nodes of one update window: a multiple of what keeps each window's offset aligned.
    uint64_t windowNodes = UINT64_MAX;
    uint64_t expectedNodes = 0;
    bool warnedOfNodesPastShown = false;
    // The page after the last, made ready in the background once the last page is half full.
    std::future<NodePage*> sparePage;
    std::unique_ptr<HostVisibleVector<Update>> updates;
    std::shared_ptr<Vk::Buffer> treeBuffer;
    uint64_t treeCapacity = 0;
    // The block leaf table of the atlas's nodes, shared with every tree of the same atlas; on the
    // GPU from the first upload, bound in every set the world passes read.
    std::shared_ptr<const std::vector<uint32_t>> blockLeaves;
    std::shared_ptr<Vk::Buffer> blockLeafBuffer;
    std::shared_ptr<Vk::DescriptorPool> descriptorPool;
    // The buffer's sets for the update pass (one a window) and for the world passes.
    std::vector<std::shared_ptr<Vk::DescriptorSet>> treeSets;
    std::shared_ptr<Vk::DescriptorSet> drawSet;
    // The larger buffer being filled ahead of need, its two sets and capacity, and how many nodes
    // of the tree buffer it has received.
    std::shared_ptr<Vk::Buffer> nextBuffer;
    std::vector<std::shared_ptr<Vk::DescriptorSet>> nextSets;
    std::shared_ptr<Vk::DescriptorSet> nextDrawSet;
    uint64_t nextCapacity = 0;
    uint64_t copiedAhead = 0;
    // The queued nodes, whose slots to clear when the queue is drained.
    std::vector<uint32_t> queuedNodes;
    uint64_t uploads = 0;

    // Where the nodes changed since the last upload lie (see ChangedRegion), and, for each of the
    // last uploads, where those it brought to the GPU lay.
    struct UploadChanges {
        uint64_t upload = 0;
        bool anywhere = false;
        std::vector<Cube> cubes;
    };
    // Records the pending changes as those of the upload just counted.
    void logUpload(bool anywhere);
    static constexpr size_t loggedUploads = 64;
    // An upload of more changed cubes than this is logged as changing anything (a world's first
    // chunks linked before the first upload): each frame measures the cubes of the last uploads.
    static constexpr size_t maxLoggedCubes = 4096;
    int openRegions = 0;
    uint64_t changesMade = 0;
    bool pendingAnywhere = false;
    std::vector<Cube> pendingCubes;
    std::deque<UploadChanges> changeLog;
};

static_assert(sizeof(VoxelTree::Node) == 32);
static_assert(sizeof(VoxelTree::Update) == 36);

} // namespace quarrytide
