#include "sprites/VoxelTree.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include <glm/vec3.hpp>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "render/AssetTasks.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"

namespace quarrytide {

namespace {
// Growth doubles the GPU buffer up to 1 GiB of nodes, then adds 512 MiB at a time.
constexpr uint64_t doublingLimit = 0x2000000;
constexpr uint64_t growthStep = 0x1000000;
// References have 31 bits for a node index.
constexpr uint64_t maxNodes = 0x80000000u;
// The tree's draw set, the draw set of a buffer filled ahead, replaced draw sets and the update
// record sets of the frames in flight, with room for a frame or two of repeated growth.
constexpr uint32_t descriptorSets = 24;
// The update windows of as many buffers: the tree buffer, the one filled ahead and the ones replaced
// in the frames in flight (a frame replaces at most two).
constexpr uint32_t windowedBuffers = 12;
// Growth starts once the array fills half the GPU buffer, and copies an eighth of it a frame.
constexpr uint64_t copyAheadSlices = 8;

// The update pass writes the buffer as a storage buffer; the world passes read it as a texel buffer
// or by its address (Vk::wordBufferUsage).
constexpr uint32_t treeBufferUsage
    = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
// Every stage that reads the tree: the terrain and lighting passes and compute work.
constexpr uint32_t readingStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT
    | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
// Every stage that has written the tree: the first upload, a growth copy and update passes.
constexpr uint32_t writingStages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr uint32_t writes = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT;

// Fills the table's words for the cube of side 2^level at `corner` (voxels inside the block)
// under the reference found there.
void fillBlockLeaves(
    const std::vector<VoxelTree::Node>& nodes, uint32_t ref, uint32_t level, glm::uvec3 corner, uint32_t* table)
{
    if (!(ref & VoxelTree::voxelBit) && level == 0)
        ref = VoxelTree::air; // a node still above its leaf at level 0: a malformed tree reads as air
    if (ref & VoxelTree::voxelBit) {
        const uint32_t word = ref | level << VoxelTree::leafLevelShift;
        const uint32_t side = 1u << level;
        for (uint32_t z = 0; z < side; ++z)
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    table[(corner.x + x) + 8 * (corner.y + y) + 64 * (corner.z + z)] = word;
        return;
    }
    const uint32_t half = 1u << (level - 1);
    for (uint32_t k = 0; k < 8; ++k) {
        // A child index past the array reads as 0, as the shaders' reads past the buffer do.
        const uint32_t child = ref < nodes.size() ? nodes[ref][k] : 0u;
        fillBlockLeaves(nodes, child, level - 1, corner + half * glm::uvec3(k & 1u, (k >> 1) & 1u, k >> 2), table);
    }
}

// The leaf table's GPU copy is written by a copy, and can be copied out to be checked.
constexpr uint32_t leafBufferUsage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;

// The last atlas's table, and its GPU copy on the device that last uploaded it. Trees are made
// and uploaded on the main thread, but the table may be made ahead on the thread that opens a
// world (prepareBlockLeafTable) and put on the device by another (uploadBlockLeafTable), so the
// cache has a lock of its own.
struct SharedLeafTable {
    std::mutex mutex;
    std::vector<VoxelTree::Node> atlas;
    std::shared_ptr<const std::vector<uint32_t>> table;
    // The thread that made the table.
    std::thread::id maker;
    const Vk::Device* device = nullptr;
    // Held so that its address is not reused by another atlas's table while it names the buffer's.
    std::shared_ptr<const std::vector<uint32_t>> uploadedTable;
    std::shared_ptr<Vk::Buffer> buffer;
    // A buffer uploaded ahead through the context's transfers is readable once this generation
    // has passed (0: written at once); its staging copy is held until a tree binds the buffer.
    int32_t generation = 0;
    std::shared_ptr<Vk::Buffer> staging;

    // Whether the GPU copy is of that table on that device. With the lock held, as below.
    bool holds(const Vk::Device* on, const std::shared_ptr<const std::vector<uint32_t>>& of) const
    {
        return buffer && device == on && uploadedTable == of;
    }
    // Makes a copy of the table on the device the shared one.
    void share(const Vk::Device* on, std::shared_ptr<const std::vector<uint32_t>> of, std::shared_ptr<Vk::Buffer> copy,
        std::shared_ptr<Vk::Buffer> stagingCopy, int32_t readableAfter);
};

// Never destroyed: a thread that logs in to a server makes the table and is never waited for, so
// it may still be at work while the program ends.
SharedLeafTable& sharedLeafTable()
{
    static SharedLeafTable& shared = *new SharedLeafTable;
    return shared;
}

std::shared_ptr<const std::vector<uint32_t>> leafTableOf(const std::vector<VoxelTree::Node>& atlas)
{
    SharedLeafTable& shared = sharedLeafTable();
    const std::lock_guard lock(shared.mutex);
    if (!shared.table || shared.atlas != atlas) {
        shared.table = std::make_shared<const std::vector<uint32_t>>(VoxelTree::blockLeafTable(atlas));
        shared.atlas = atlas;
        shared.maker = std::this_thread::get_id();
    }
    return shared.table;
}

// A device-local buffer for a leaf table and a host-visible staging copy of the table, for a copy
// between them to be recorded.
struct StagedLeafTable {
    std::shared_ptr<Vk::Buffer> staging;
    std::shared_ptr<Vk::Buffer> buffer;
};

StagedLeafTable stageLeafTable(const std::shared_ptr<Vk::Device>& device, const std::vector<uint32_t>& table)
{
    const uint64_t bytes = table.size() * sizeof(uint32_t);
    StagedLeafTable staged;
    staged.staging = std::make_shared<Vk::Buffer>(
        device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    std::memcpy(staged.staging->hostdata(), table.data(), bytes);
    staged.staging->flush(0, bytes);
    staged.buffer = std::make_shared<Vk::Buffer>(
        device, bytes, leafBufferUsage | Vk::wordBufferUsage(*device), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    return staged;
}

void releaseSharedLeafBuffer()
{
    SharedLeafTable& shared = sharedLeafTable();
    const std::lock_guard lock(shared.mutex);
    shared.buffer.reset();
    shared.staging.reset();
    shared.generation = 0;
    shared.device = nullptr;
    shared.uploadedTable.reset();
}

void SharedLeafTable::share(const Vk::Device* on, std::shared_ptr<const std::vector<uint32_t>> of,
    std::shared_ptr<Vk::Buffer> copy, std::shared_ptr<Vk::Buffer> stagingCopy, int32_t readableAfter)
{
    buffer = std::move(copy);
    staging = std::move(stagingCopy);
    generation = readableAfter;
    device = on;
    uploadedTable = std::move(of);
    addRenderAssetRelease(&releaseSharedLeafBuffer);
}
} // namespace

std::vector<uint32_t> VoxelTree::blockLeafTable(const std::vector<Node>& nodes)
{
    std::vector<uint32_t> table(nodes.size() * blockVoxels);
    for (uint32_t node = 0; node < nodes.size(); ++node)
        fillBlockLeaves(nodes, node, 3, glm::uvec3(0), table.data() + uint64_t { node } * blockVoxels);
    return table;
}

void VoxelTree::prepareBlockLeafTable(const std::vector<Node>& atlasNodes)
{
    if (!atlasNodes.empty())
        leafTableOf(atlasNodes);
}

int32_t VoxelTree::uploadBlockLeafTable(
    GraphicsContext& context, const std::vector<Node>& atlasNodes, bool throughTransfers)
{
    if (atlasNodes.empty())
        return 0;
    const std::shared_ptr<const std::vector<uint32_t>> table = leafTableOf(atlasNodes);
    const std::shared_ptr<Vk::Device>& device = context.getDevice();
    SharedLeafTable& shared = sharedLeafTable();
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.holds(device.get(), table))
            return shared.generation;
    }
    // Made outside the lock, so a tree being uploaded meanwhile does not wait for the copy.
    StagedLeafTable made;
    int32_t generation = 0;
    if (device->hasHostVisibleDeviceMemory() && !throughTransfers) {
        const uint64_t bytes = table->size() * sizeof(uint32_t);
        made.buffer = std::make_shared<Vk::Buffer>(device, bytes, leafBufferUsage | Vk::wordBufferUsage(*device),
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
        std::memcpy(made.buffer->hostdata(), table->data(), bytes);
        made.buffer->flush(0, bytes);
    } else {
        made = stageLeafTable(device, *table);
        generation = context.transfers().addTransfer(*made.staging, *made.buffer, made.buffer->getSize());
    }
    const std::lock_guard lock(shared.mutex);
    // A tree uploaded meanwhile put its own copy there: that one stays.
    if (shared.holds(device.get(), table))
        return shared.generation;
    shared.share(device.get(), table, std::move(made.buffer), std::move(made.staging), generation);
    return generation;
}

std::thread::id VoxelTree::getBlockLeafTableMaker()
{
    SharedLeafTable& shared = sharedLeafTable();
    const std::lock_guard lock(shared.mutex);
    return shared.maker;
}

std::shared_ptr<Vk::Buffer> VoxelTree::getSharedBlockLeafBuffer()
{
    SharedLeafTable& shared = sharedLeafTable();
    const std::lock_guard lock(shared.mutex);
    return shared.buffer;
}

std::shared_ptr<Vk::DescriptorSet> VoxelTree::makeHostSet(const std::shared_ptr<Vk::Device>& device,
    const Vk::DescriptorSetLayout& layout, std::span<const uint32_t> words, uint64_t tableNodes)
{
    std::vector<Node> nodes(words.size() / 8);
    std::memcpy(nodes.data(), words.data(), nodes.size() * sizeof(Node));
    std::vector<uint32_t> table = blockLeafTable(nodes);
    table.resize(std::min<uint64_t>(tableNodes, nodes.size()) * blockVoxels);
    auto pool = std::make_shared<Vk::DescriptorPool>(device, Vk::wordSetPoolSizes(2), 1);
    auto set = std::make_shared<Vk::DescriptorSet>(device, std::move(pool), layout);
    Vk::bindWordBuffer(*set, device, Vk::makeHostWordBuffer(device, nodes.data(), nodes.size() * sizeof(Node)));
    Vk::bindWordBuffer(*set, device, Vk::makeHostWordBuffer(device, table.data(), table.size() * 4), 2);
    return set;
}

VoxelTree::VoxelTree(const std::vector<Node>& atlasNodes, uint64_t shownNodeLimit, uint64_t updateWindowLimit)
    : shownNodes(shownNodeLimit)
    , windowNodes(updateWindowLimit)
{
    if (atlasNodes.empty()) {
        nodeAt(appendNode()) = Node { air, air, air, air, air, air, air, air };
        blockLeaves = leafTableOf({ nodeAt(0) });
        return;
    }
    for (const Node& node : atlasNodes)
        nodeAt(appendNode()) = node;
    blockLeaves = leafTableOf(atlasNodes);
}

void VoxelTree::PageRelease::operator()(NodePage* page) const { munmap(page, sizeof(NodePage)); }

VoxelTree::NodePage* VoxelTree::makeReadyPage()
{
    void* const memory
        = mmap(nullptr, sizeof(NodePage), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* const page = static_cast<NodePage*>(memory);
    std::fill(std::begin(page->queuedSlots), std::end(page->queuedSlots), noSlot);
    // One write in every 4 KiB of the nodes, so that later writes find the memory mapped.
    auto* const bytes = reinterpret_cast<volatile uint8_t*>(page->nodes);
    for (size_t offset = 0; offset < sizeof(page->nodes); offset += 4096)
        bytes[offset] = 0;
    return page;
}

uint32_t VoxelTree::appendNode()
{
    if (nodeCount >= maxNodes)
        crash("The voxel tree is full: it holds at most 2147483648 nodes.");
    if (nodeCount == uint64_t(pages.size()) * pageNodes) {
        NodePage* const page = sparePage.valid() ? sparePage.get() : makeReadyPage();
        if (!page)
            crash(formatString("Out of memory: the voxel tree cannot grow past $+ nodes.", nodeCount));
        pages.emplace_back(page);
    }
    const uint32_t index = static_cast<uint32_t>(nodeCount++);
    if ((nodeCount & pageMask) == pageNodes / 2 && !sparePage.valid())
        sparePage = std::async(std::launch::async, &VoxelTree::makeReadyPage);
    return index;
}

std::vector<VoxelTree::Node> VoxelTree::getNodes() const
{
    std::vector<Node> all;
    all.reserve(nodeCount);
    for (uint64_t node = 0; node < nodeCount; ++node)
        all.push_back(getNode(static_cast<uint32_t>(node)));
    return all;
}

// Frames in flight may still read the node buffer and its set; a tree goes with its world, so
// waiting once for the GPU is cheap next to releasing them under it. A spare page still being
// made ready is waited for and released.
VoxelTree::~VoxelTree()
{
    if (device)
        device->waitIdle();
    if (sparePage.valid()) {
        if (NodePage* const page = sparePage.get())
            PageRelease()(page);
    }
}

uint32_t VoxelTree::createNode(const Node& children)
{
    uint32_t index = 0;
    if (!freeNodes.empty()) {
        index = freeNodes.back();
        freeNodes.pop_back();
    } else {
        index = appendNode();
    }
    nodeAt(index) = children;
    markNodeForUpdate(index);
    return index;
}

uint32_t VoxelTree::createNode(uint32_t ref)
{
    Node filled;
    filled.fill(ref);
    return createNode(filled);
}

void VoxelTree::releaseNode(uint32_t index) { freeNodes.push_back(index); }

void VoxelTree::setChildNode(uint32_t node, uint32_t k, uint32_t ref)
{
    uint32_t& child = nodeAt(node)[k];
    if (child == ref)
        return;
    child = ref;
    markNodeForUpdate(node);
}

uint32_t VoxelTree::releaseNodeIfUniform(uint32_t ref)
{
    if (ref & voxelBit)
        return ref;
    const Node& node = getNode(ref);
    const uint32_t first = node[0];
    if (!(first & voxelBit) || std::any_of(node.begin() + 1, node.end(), [first](uint32_t c) { return c != first; }))
        return ref;
    releaseNode(ref);
    return first;
}

void VoxelTree::markNodeForUpdate(uint32_t node)
{
    ++changesMade;
    if (openRegions == 0)
        pendingAnywhere = true;
    if (!updates)
        return;
    uint32_t& slot = queuedSlotOf(node);
    if (slot != noSlot) {
        (*updates)[slot].children = getNode(node);
        return;
    }
    slot = static_cast<uint32_t>(updates->size());
    updates->push_back(Update { node, getNode(node) });
    queuedNodes.push_back(node);
}

uint64_t VoxelTree::grownCapacity(uint64_t capacity, uint64_t nodeCount)
{
    while (capacity <= nodeCount)
        capacity = capacity < doublingLimit ? capacity * 2 : capacity + growthStep;
    return capacity;
}

std::vector<VoxelTree::Dispatch> VoxelTree::planDispatches(uint64_t records, uint32_t maxGroupCount)
{
    std::vector<Dispatch> dispatches;
    for (uint64_t first = 0; first < records; first += maxGroupCount) {
        const uint64_t covered = std::min<uint64_t>(records - first, maxGroupCount);
        dispatches.push_back(
            { static_cast<uint32_t>(first), static_cast<uint32_t>((covered + updateGroupSize - 1) / updateGroupSize) });
    }
    return dispatches;
}

const Vk::DescriptorSet& VoxelTree::getDescSet(FrameLoop& frame)
{
    if (!treeBuffer) {
        uploadWholeTree(frame);
        ++uploads;
        logUpload(true);
    }
    if (nodeCount >= treeCapacity)
        growGpuBuffer(frame);
    else if (nextBuffer || nodeCount * 2 >= treeCapacity)
        copyAhead(frame);
    if (updates->size() > 0) {
        recordUpdatePass(frame);
        ++uploads;
        logUpload(false);
    }
    if (nextBuffer && copiedAhead >= treeCapacity)
        switchToNextBuffer(frame);
    warnOfNodesPastShown();
    return *drawSet;
}

void VoxelTree::logUpload(bool anywhere)
{
    if (changeLog.size() >= loggedUploads)
        changeLog.pop_front();
    anywhere = anywhere || pendingAnywhere || pendingCubes.size() > maxLoggedCubes;
    changeLog.push_back({ uploads, anywhere, anywhere ? std::vector<Cube> {} : std::move(pendingCubes) });
    pendingCubes.clear();
    pendingAnywhere = false;
}

std::optional<std::vector<VoxelTree::Cube>> VoxelTree::changesSince(uint64_t upload) const
{
    std::vector<Cube> cubes;
    if (upload >= uploads)
        return cubes;
    // Every upload after the given one must still be on record.
    if (changeLog.empty() || changeLog.front().upload > upload + 1)
        return std::nullopt;
    for (const UploadChanges& changes : changeLog) {
        if (changes.upload <= upload)
            continue;
        if (changes.anywhere)
            return std::nullopt;
        cubes.insert(cubes.end(), changes.cubes.begin(), changes.cubes.end());
    }
    return cubes;
}

double VoxelTree::distanceToCube(glm::uvec3 voxel, glm::vec3 fraction, const Cube& cube)
{
    double squared = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        // The cube's nearest repeat starts at `low` or `low - rootSide` from the point's voxel,
        // counting in the tree's period.
        const double low = static_cast<double>((cube.low[axis] - voxel[axis]) & (rootSide - 1));
        const double f = fraction[axis];
        double gap = std::numeric_limits<double>::infinity();
        for (const double start : { low, low - rootSide }) {
            const double end = start + cube.side;
            gap = std::min(gap, f < start ? start - f : (f > end ? f - end : 0.0));
        }
        squared += gap * gap;
    }
    return std::sqrt(squared);
}

VoxelTree::ChangedRegion::ChangedRegion(VoxelTree& tree, const Cube& cube)
    : tree(tree)
    , cube(cube)
    , changesAtStart(tree.changesMade)
{
    ++tree.openRegions;
}

VoxelTree::ChangedRegion::~ChangedRegion()
{
    --tree.openRegions;
    if (tree.changesMade != changesAtStart && (tree.pendingCubes.empty() || !(tree.pendingCubes.back() == cube)))
        tree.pendingCubes.push_back(cube);
}

void VoxelTree::ChangedRegion::widen(const Cube& larger)
{
    if (larger.side > cube.side)
        cube = larger;
}

void VoxelTree::warnOfNodesPastShown()
{
    if (warnedOfNodesPastShown || nodeCount <= shownNodes)
        return;
    warnedOfNodesPastShown = true;
    Log::warn(formatString("The world's octree ($+ nodes) is larger than the device can show; nodes past $+ "
                           "draw as air. Lower the view distance.",
        getNodesInUse(), shownNodes));
}

std::shared_ptr<Vk::Buffer> VoxelTree::makeTreeBuffer(uint64_t capacity) const
{
    return std::make_shared<Vk::Buffer>(device, capacity * sizeof(Node), treeBufferUsage | Vk::wordBufferUsage(*device),
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

std::vector<std::shared_ptr<Vk::DescriptorSet>> VoxelTree::bindWindows(FrameLoop& frame, const Vk::Buffer& buffer) const
{
    const uint64_t nodes = buffer.getSize() / sizeof(Node);
    std::vector<std::shared_ptr<Vk::DescriptorSet>> sets;
    for (uint64_t first = 0; first < nodes; first += windowNodes) {
        auto set
            = std::make_shared<Vk::DescriptorSet>(device, descriptorPool, *frame.context().arrayDescriptorSetLayout());
        set->setStorageBuffer(
            0, buffer, first * sizeof(Node), std::min<uint64_t>(windowNodes, nodes - first) * sizeof(Node));
        sets.push_back(std::move(set));
    }
    return sets;
}

void VoxelTree::holdSets(FrameLoop& frame, std::vector<std::shared_ptr<Vk::DescriptorSet>>& sets)
{
    for (std::shared_ptr<Vk::DescriptorSet>& set : sets)
        frame.holdResource(std::move(set));
    sets.clear();
}

std::shared_ptr<Vk::DescriptorSet> VoxelTree::bindForDrawing(FrameLoop& frame, std::shared_ptr<Vk::Buffer> buffer) const
{
    auto set
        = std::make_shared<Vk::DescriptorSet>(device, descriptorPool, *frame.context().voxelTreeDescriptorSetLayout());
    Vk::bindWordBuffer(*set, device, std::move(buffer));
    Vk::bindWordBuffer(*set, device, blockLeafBuffer, 2);
    return set;
}

// The GPU buffer starts at the initial capacity, or at what growth would give when the array is
// already larger, so the copy of the whole array always fits.
void VoxelTree::uploadWholeTree(FrameLoop& frame)
{
    device = frame.context().getDevice();
    // Nodes past the device's largest texel buffer (a word a texel) read as air: the warning says
    // so once any are in use, rather than let holes be drawn silently.
    const VkPhysicalDeviceLimits& limits = device->getProperties().limits;
    shownNodes = std::min<uint64_t>(shownNodes, limits.maxTexelBufferElements / 8);
    // A window's offset is a multiple of the device's storage buffer offset alignment, and its
    // range at most the device's largest storage buffer binding.
    const uint64_t alignment = std::max<uint64_t>(limits.minStorageBufferOffsetAlignment, 1);
    const uint64_t windowUnit = alignment / std::gcd(alignment, uint64_t(sizeof(Node)));
    windowNodes = std::min<uint64_t>(windowNodes, limits.maxStorageBufferRange / sizeof(Node));
    windowNodes = std::max(windowUnit, windowNodes / windowUnit * windowUnit);
    const uint64_t bytes = nodeCount * sizeof(Node);
    auto staging = std::make_shared<Vk::Buffer>(
        device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    auto* const staged = static_cast<Node*>(staging->hostdata());
    for (uint64_t first = 0; first < nodeCount; first += pageNodes) {
        const uint64_t count = std::min<uint64_t>(pageNodes, nodeCount - first);
        std::memcpy(staged + first, pages[first >> pageShift]->nodes, count * sizeof(Node));
    }
    staging->flush(0, bytes);
    // The leaf table goes up with the first tree of the device; later trees bind that copy.
    std::shared_ptr<Vk::Buffer> tableStaging;
    {
        SharedLeafTable& shared = sharedLeafTable();
        const std::lock_guard lock(shared.mutex);
        // One uploaded ahead is bound once its copy has run. Until then the tree copies a table
        // of its own and leaves that one in place, as its transfer may still be recorded.
        const bool sharedHere = shared.holds(device.get(), blockLeaves);
        if (sharedHere && frame.context().transfers().hasGenerationPassed(shared.generation)) {
            blockLeafBuffer = shared.buffer;
            shared.staging.reset();
        } else {
            StagedLeafTable staged = stageLeafTable(device, *blockLeaves);
            tableStaging = std::move(staged.staging);
            blockLeafBuffer = std::move(staged.buffer);
            if (!sharedHere)
                shared.share(device.get(), blockLeaves, blockLeafBuffer, nullptr, 0);
        }
    }
    const uint64_t wanted = std::max(nodeCount, std::min(2 * expectedNodes, maxNodes));
    treeCapacity = wanted < initialCapacity ? initialCapacity : grownCapacity(initialCapacity, wanted);
    treeBuffer = makeTreeBuffer(treeCapacity);
    Vk::CommandBuffer& commands = frame.cmdbuf();
    commands.transitionBufferToTransferDst(*treeBuffer);
    commands.copyBuffer(*staging, 0, *treeBuffer, 0, bytes);
    commands.transitionBufferToShaderRead(*treeBuffer);
    if (tableStaging) {
        commands.transitionBufferToTransferDst(*blockLeafBuffer);
        commands.copyBuffer(*tableStaging, 0, *blockLeafBuffer, 0, tableStaging->getSize());
        commands.transitionBufferToShaderRead(*blockLeafBuffer);
        frame.holdResource(std::move(tableStaging));
    }
    frame.holdResource(std::move(staging));
    // Sets for the update pass (storage buffers: the records and the windows of each buffer) and
    // for drawing (Vk::bindWordBuffer). Copy ahead starts once the array fills half the buffer,
    // so no buffer grows past the capacity that holds twice the most nodes there can be.
    const uint64_t largestBuffer = grownCapacity(initialCapacity, 2 * maxNodes);
    const uint32_t windowSets
        = static_cast<uint32_t>(windowedBuffers * ((largestBuffer + windowNodes - 1) / windowNodes));
    std::vector<VkDescriptorPoolSize> poolSizes = Vk::wordSetPoolSizes(2 * descriptorSets);
    poolSizes.push_back({ VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, descriptorSets + windowSets });
    descriptorPool = std::make_shared<Vk::DescriptorPool>(device, poolSizes, 2 * descriptorSets + windowSets);
    treeSets = bindWindows(frame, *treeBuffer);
    drawSet = bindForDrawing(frame, treeBuffer);
    updates = std::make_unique<HostVisibleVector<Update>>(device, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
}

// Nodes beyond the old capacity are all queued (every new node is), so the update pass that
// follows fills them in; the copy carries the rest. A buffer being filled ahead that holds the
// array gets what is left of the copy; otherwise a buffer of the grown capacity gets all of it.
void VoxelTree::growGpuBuffer(FrameLoop& frame)
{
    if (!nextBuffer || nextCapacity <= nodeCount)
        startNextBuffer(frame, grownCapacity(treeCapacity, nodeCount));
    copyIntoNextBuffer(frame, copiedAhead, treeCapacity - copiedAhead);
    switchToNextBuffer(frame);
}

void VoxelTree::copyAhead(FrameLoop& frame)
{
    if (!nextBuffer)
        startNextBuffer(frame, grownCapacity(treeCapacity, treeCapacity));
    const uint64_t slice = std::min(treeCapacity / copyAheadSlices, treeCapacity - copiedAhead);
    copyIntoNextBuffer(frame, copiedAhead, slice);
}

// A buffer already being filled ahead (too small by now) is left to the frame.
void VoxelTree::startNextBuffer(FrameLoop& frame, uint64_t capacity)
{
    if (nextBuffer) {
        frame.holdLargeResource(std::move(nextBuffer));
        holdSets(frame, nextSets);
        frame.holdResource(std::move(nextDrawSet));
    }
    nextCapacity = capacity;
    nextBuffer = makeTreeBuffer(nextCapacity);
    nextSets = bindWindows(frame, *nextBuffer);
    nextDrawSet = bindForDrawing(frame, nextBuffer);
    copiedAhead = 0;
}

void VoxelTree::copyIntoNextBuffer(FrameLoop& frame, uint64_t first, uint64_t count)
{
    Vk::CommandBuffer& commands = frame.cmdbuf();
    commands.barrier(*treeBuffer, readingStages | writingStages, writes, VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_ACCESS_TRANSFER_READ_BIT);
    commands.barrier(*nextBuffer, writingStages, writes, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    if (count > 0)
        commands.copyBuffer(*treeBuffer, first * sizeof(Node), *nextBuffer, first * sizeof(Node), count * sizeof(Node));
    copiedAhead = first + count;
}

// The frame's update pass has reached both buffers, so the next one holds every node; what
// reads the tree from now on reads it.
void VoxelTree::switchToNextBuffer(FrameLoop& frame)
{
    frame.cmdbuf().barrier(*nextBuffer, writingStages, writes, readingStages, VK_ACCESS_SHADER_READ_BIT);
    frame.holdLargeResource(std::move(treeBuffer));
    holdSets(frame, treeSets);
    frame.holdResource(std::move(drawSet));
    treeBuffer = std::move(nextBuffer);
    treeSets = std::move(nextSets);
    nextSets.clear();
    drawSet = std::move(nextDrawSet);
    treeCapacity = nextCapacity;
    nextCapacity = 0;
    copiedAhead = 0;
}

// The records are bound in parts of at most one storage buffer binding's range (a frame's records
// come to far less in practice), each at an aligned offset. Every part's dispatches run once for
// each window of a buffer that holds nodes of the array: windows past its end have no records.
void VoxelTree::recordUpdatePass(FrameLoop& frame)
{
    const uint64_t records = updates->size();
    std::shared_ptr<Vk::Buffer> filled = updates->unpack();
    for (const uint32_t node : queuedNodes)
        queuedSlotOf(node) = noSlot;
    queuedNodes.clear();

    const VkPhysicalDeviceLimits& limits = device->getProperties().limits;
    const uint64_t alignment = std::max<uint64_t>(limits.minStorageBufferOffsetAlignment, 1);
    const uint64_t recordUnit = alignment / std::gcd(alignment, uint64_t(sizeof(Update)));
    const uint64_t partRecords
        = std::max(recordUnit, limits.maxStorageBufferRange / sizeof(Update) / recordUnit * recordUnit);
    struct Part {
        uint64_t records;
        std::shared_ptr<Vk::DescriptorSet> set;
        std::vector<Dispatch> dispatches;
    };
    std::vector<Part> parts;
    for (uint64_t first = 0; first < records; first += partRecords) {
        const uint64_t count = std::min(partRecords, records - first);
        auto set
            = std::make_shared<Vk::DescriptorSet>(device, descriptorPool, *frame.context().arrayDescriptorSetLayout());
        set->setStorageBuffer(0, *filled, first * sizeof(Update), count * sizeof(Update));
        parts.push_back({ count, std::move(set), planDispatches(count, device->maxComputeWorkGroupCount.x) });
    }

    Vk::CommandBuffer& commands = frame.cmdbuf();
    const Vk::Pipeline& pipeline = *frame.context().svoUpdatePipeline();
    commands.bindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    // A buffer being filled ahead gets the same records: the part already copied would miss
    // them otherwise, and the part still to copy is overwritten with the same contents.
    const std::pair<Vk::Buffer*, const std::vector<std::shared_ptr<Vk::DescriptorSet>>*> targets[2]
        = { { treeBuffer.get(), &treeSets }, { nextBuffer.get(), &nextSets } };
    for (const auto& [buffer, windows] : targets) {
        if (!buffer)
            continue;
        const uint64_t capacity = buffer->getSize() / sizeof(Node);
        commands.barrier(*buffer, readingStages | writingStages, writes, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_ACCESS_SHADER_WRITE_BIT);
        for (uint64_t window = 0; window < windows->size() && window * windowNodes < nodeCount; ++window) {
            const uint64_t windowFirst = window * windowNodes;
            commands.bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, 0, *(*windows)[window]);
            for (const Part& part : parts) {
                commands.bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, 1, *part.set);
                for (const Dispatch& dispatch : part.dispatches) {
                    const uint32_t batch[4]
                        = { dispatch.first, static_cast<uint32_t>(part.records), static_cast<uint32_t>(windowFirst),
                              static_cast<uint32_t>(std::min(windowNodes, capacity - windowFirst)) };
                    commands.pushConstants(pipeline, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(batch), batch);
                    commands.dispatch({ dispatch.groups, 1, 1 });
                }
            }
        }
        commands.barrier(*buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, readingStages,
            VK_ACCESS_SHADER_READ_BIT);
    }
    for (Part& part : parts)
        frame.holdResource(std::move(part.set));
    frame.holdResource(std::move(filled));
}

} // namespace quarrytide
