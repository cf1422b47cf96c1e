/*
 * Keeps chunks in a sparse tree where each step down splits a cube into 16 parts per axis, ending
 * in level 0 nodes of 16 blocks that hold one chunk each. WorldGrid climbs from a hint, or starts
 * at the root, and then descends to the node for a position; retaining creates missing nodes on
 * the way, while lookups add none below the root. Chunks are counted, and the last release queues
 * them for purging. Parents own their children and children refer back weakly, so purge() can drop
 * empty branches upwards.
 */
#include "world/WorldGridNode.h"

#include <algorithm>
#include <cmath>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SlabPool.h"
#include "storage/DataUpdatePlanner.h"
#include "world/Chunk.h"
#include "world/World.h"
#include "world/WorldComponentRegistry.h"

namespace quarrytide {

namespace {
int levelOf(const std::shared_ptr<WorldGridNode>& parent)
{
    if (!parent)
        return WorldGridNode::rootLevel;
    if (parent->getLevel() == 0)
        crash("Attempted to create a child for a level 0 WorldGridNode.");
    return parent->getLevel() - 1;
}

// A node of level L spans 2^(4L + 4) blocks on each axis; 2^32 for the root, so 64 bits.
int64_t spanOf(int level) { return int64_t(1) << (4 * level + 4); }
} // namespace

// Gives the distance in blocks from the box's centre to the node's base corner, divided by 512.
// For a box from 0 to 64 on each axis and base (0, 0, 0), the centre is (32, 32, 32), the distance
// about 55.4 and the result about 0.108. The sums are made in 64 bits because min + max can exceed
// an int.
float retainPriority(const BoundingBox<int>& box, glm::ivec3 base)
{
    const glm::dvec3 centre((int64_t(box.min.x) + box.max.x) / 2, (int64_t(box.min.y) + box.max.y) / 2,
        (int64_t(box.min.z) + box.max.z) / 2);
    const glm::dvec3 offset = centre - glm::dvec3(base);
    const float distance
        = static_cast<float>(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z));
    return distance * 0.001953125f;
}

WorldGridNode::WorldGridNode(const std::shared_ptr<WorldGridNode>& parent, glm::ivec3 base, uint32_t parentIndex)
    : parent(parent)
    , base(base)
    , level(levelOf(parent))
    , parentIndex(parentIndex)
{
    // Level 0 nodes carry a chunk instead of children, which is why getChild() tests the array
    // first.
    if (level > 0)
        children = std::make_unique<Children>();
}

WorldGridNode::~WorldGridNode() = default;

// Takes one base-16 digit per axis, giving 0 to 4095. The unsigned cast keeps negative coordinates
// in range: at level 1, (35, 0, -1) has the digits 2, 0 and 15, so the index is 2 + 256 * 15 =
// 3842.
uint32_t WorldGridNode::getChildIndex(glm::ivec3 pos) const
{
    const int shift = 4 * level;
    const auto digit = [shift](int coordinate) { return (static_cast<uint32_t>(coordinate) >> shift) & 15u; };
    return digit(pos.x) + 16 * digit(pos.y) + 256 * digit(pos.z);
}

// Returns the child covering pos, or null if it is absent and create is false. Creating needs this
// node to be owned by a shared_ptr already, because the child is given shared_from_this() as its
// parent.
std::shared_ptr<WorldGridNode> WorldGridNode::walkDown(World& world, glm::ivec3 pos, bool create)
{
    if (level == 0)
        crash("walkDown() called on a level 0 node!");
    const uint32_t index = getChildIndex(pos);
    std::shared_ptr<WorldGridNode>& slot = (*children)[index];
    if (slot || !create)
        return slot;
    // Clearing the offset inside the child gives its base corner: at level 1 the mask is 15, so 35
    // becomes 32 and -1 becomes -16.
    const uint32_t lowMask = (uint32_t(1) << (4 * level)) - 1;
    const auto clear
        = [lowMask](int coordinate) { return static_cast<int>(static_cast<uint32_t>(coordinate) & ~lowMask); };
    slot = std::make_shared<WorldGridNode>(
        shared_from_this(), glm::ivec3(clear(pos.x), clear(pos.y), clear(pos.z)), index);
    // The copy owns the new node through the callback and the return, independently of the slot.
    const std::shared_ptr<WorldGridNode> child = slot;
    world.onWorldGridNodeCreated(child);
    ++childCount;
    return child;
}

bool WorldGridNode::containsPos(glm::ivec3 pos) const
{
    if (isRoot())
        return true;
    // At level 1 the span is 256, so the low 8 bits are cleared: x = 300 becomes 256 and matches
    // only a node whose base.x is 256.
    const uint32_t mask = ~static_cast<uint32_t>(spanOf(level) - 1);
    const auto clear = [mask](int coordinate) { return static_cast<int>(static_cast<uint32_t>(coordinate) & mask); };
    return clear(pos.x) == base.x && clear(pos.y) == base.y && clear(pos.z) == base.z;
}

std::string WorldGridNode::getBaseDir() const
{
    return formatString("wgrid/lvl$+/x$+/y$+/z$+", level, base.x, base.y, base.z);
}

std::shared_ptr<WorldGridNode> WorldGridNode::getChild(uint32_t index) const
{
    if (!children || index >= numChildren)
        return nullptr;
    return (*children)[index];
}

// The first retain creates the chunk and starts its load with the given priority. Later retains
// only raise the count and ignore their priority. Each retain needs a matching unretainChunk().
std::shared_ptr<Chunk> WorldGridNode::retainChunk(World& world, float priority)
{
    if (!chunk) {
        chunk = std::allocate_shared<Chunk>(SlabAllocator<Chunk>(), shared_from_this(), base);
        world.beginChunkLoad(chunk, priority);
    }
    ++chunk->retainCount;
    return chunk;
}

void WorldGridNode::unretainChunk(World& world)
{
    if (!chunk)
        return;
    // The comparison sees the count before the decrement, so only the step from 1 to 0 queues the
    // chunk. The node keeps its pointer here, and a later retain finds the same object as long as
    // that pointer stays set.
    if (chunk->retainCount-- == 1)
        world.enqueueForPurge(chunk);
}

// Loops and extents run in 64 bits: the root's children span 2^28 blocks, so stepping past a
// box near the top of the coordinate range, or the end of a node's cube, would overflow 32 bits.
void WorldGridNode::updateChunkCountsWithinBox(World& world, const BoundingBox<int>& box, int delta)
{
    if (level == 0) {
        if (delta == -1) {
            unretainChunk(world);
            return;
        }
        if (delta != 1)
            crash("Invalid delta passed to updateChunkCountsWithinBox()");
        retainChunk(world, retainPriority(box, base));
        return;
    }

    int64_t low[3];
    int64_t high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = box.min[axis];
        high[axis] = box.max[axis];
        // The root is not clipped, as its cube covers every int coordinate. Other nodes cut the
        // box to their own cube.
        if (!isRoot()) {
            low[axis] = std::max<int64_t>(low[axis], base[axis]);
            high[axis] = std::min<int64_t>(high[axis], base[axis] + spanOf(level));
        }
        // The upper bound is exclusive, so an empty box, or one that only touches this cube,
        // changes nothing.
        if (high[axis] <= low[axis])
            return;
    }
    const int64_t step = int64_t(1) << (4 * level);
    // Starts at the base of the child holding the low edge, negative values included. At level 1
    // the step is 16, so a range from 35 to 70 visits 32, 48 and 64.
    const auto roundDown = [step](int64_t value) { return value & ~(step - 1); };
    for (int64_t z = roundDown(low[2]); z < high[2]; z += step) {
        for (int64_t y = roundDown(low[1]); y < high[1]; y += step) {
            for (int64_t x = roundDown(low[0]); x < high[0]; x += step) {
                const glm::ivec3 pos(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
                walkDown(world, pos, true)->updateChunkCountsWithinBox(world, box, delta);
            }
        }
    }
}

// A node is ready once its own load is done and its ancestors are ready too. The answer is latched
// when it first becomes true, so later calls return without climbing the tree. A node with no
// parent depends on its own load alone.
bool WorldGridNode::isReady()
{
    if (readyLatched.load())
        return true;
    if (loading.load())
        return false;
    const std::shared_ptr<WorldGridNode> owner = parent.lock();
    if (!owner || owner->isReady()) {
        readyLatched.exchange(true);
        return true;
    }
    return false;
}

void WorldGridNode::markLoaded() { loading.exchange(false); }

void WorldGridNode::loadComponents(AtomicDataStore& store) { loadComponents(store, worldComponentRegistry); }

void WorldGridNode::loadComponents(AtomicDataStore& store, const WorldComponentRegistry& registry)
{
    registry.loadComponents(store, getBaseDir(), components);
}

void WorldGridNode::updateComponents(World& world, DataUpdatePlanner& planner)
{
    if (components.empty())
        return;
    const std::shared_ptr<WorldGridNode> self = shared_from_this();
    for (const std::unique_ptr<WorldComponent>& component : components) {
        // Only a component that reports a change gets a new file in the planner; the saved files
        // of the others are left as they are.
        if (component->update(world, self))
            component->serializeState(planner.newFile(component->filePath));
    }
}

void WorldGridNode::dumpComponents()
{
    if (components.empty())
        return;
    const std::shared_ptr<WorldGridNode> self = shared_from_this();
    for (const std::unique_ptr<WorldComponent>& component : components)
        component->dump(self);
}

// Removes this node if it has no children, then tries its parent, stopping at the first ancestor
// that still has another child. The root stays, having no parent. Only children are checked, so a
// level 0 node drops its reference to any chunk it still holds.
void WorldGridNode::purge()
{
    if (childCount != 0)
        return;
    const std::shared_ptr<WorldGridNode> owner = parent.lock();
    if (!owner)
        return;
    // Keep this node alive until the walk up has finished: the parent's slot was its owner.
    const std::shared_ptr<WorldGridNode> self = shared_from_this();
    (*owner->children)[parentIndex].reset();
    --owner->childCount;
    owner->purge();
}

WorldGrid::WorldGrid(World& world)
    : world(world)
{
}

WorldGrid::~WorldGrid() = default;

void WorldGrid::checkRootNode()
{
    if (root)
        return;
    root = std::make_shared<WorldGridNode>(nullptr, glm::ivec3(0), 0);
    world.onWorldGridNodeCreated(root);
}

const std::shared_ptr<WorldGridNode>& WorldGrid::getRootNode()
{
    checkRootNode();
    return root;
}

// A hint close to pos saves the descent from the root. The climb ends at the root at the latest,
// since that contains every position; running out of parents earlier means the hint has been
// detached from the tree.
std::shared_ptr<WorldGridNode> WorldGrid::findStartNode(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint)
{
    if (!hint) {
        checkRootNode();
        return root;
    }
    std::shared_ptr<WorldGridNode> node = hint;
    while (!node->containsPos(pos)) {
        std::shared_ptr<WorldGridNode> up = node->getParent();
        if (!up)
            crash("Unexpected condition: a node without a parent being used as a hint!");
        node = std::move(up);
    }
    return node;
}

// Null means either that a node on the path is missing or that the level 0 node has no chunk.
// Nothing is retained or loaded.
std::shared_ptr<Chunk> WorldGrid::getChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint)
{
    const std::shared_ptr<WorldGridNode> start = findStartNode(pos, hint);
    const WorldGridNode* node = start.get();
    while (node->getLevel() != 0) {
        node = node->findChild(pos);
        if (!node)
            return nullptr;
    }
    return node->getChunk();
}

// Unlike getChunk(), this does not create the root, and the raw pointer it returns does not keep
// the chunk alive.
Chunk* WorldGrid::findChunk(glm::ivec3 pos) const
{
    const WorldGridNode* node = root.get();
    while (node && node->getLevel() != 0)
        node = node->findChild(pos);
    return node ? node->getChunk().get() : nullptr;
}

WorldGridNode& WorldGrid::levelZeroNode(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint)
{
    // Every node on the way is owned by its parent, the root by the grid, for the whole walk.
    const std::shared_ptr<WorldGridNode> start = findStartNode(pos, hint);
    WorldGridNode* node = start.get();
    while (node->getLevel() != 0) {
        WorldGridNode* const child = node->findChild(pos);
        // The plain lookup comes first, so walkDown() runs only where a node has to be created.
        // Its temporary pointer may go at once because the parent's slot owns the child.
        node = child ? child : node->walkDown(world, pos, true).get();
    }
    return *node;
}

// The chunk's count is already raised when the handle receives it.
ChunkHandle WorldGrid::requestChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint, float priority)
{
    return ChunkHandle(world, levelZeroNode(pos, hint).retainChunk(world, priority));
}

void WorldGrid::retainChunkAt(glm::ivec3 pos, float priority)
{
    levelZeroNode(pos, nullptr).retainChunk(world, priority);
}

// Undoes one retainChunkAt() for the same position. It creates no nodes, and a missing path or
// chunk makes it do nothing.
void WorldGrid::releaseChunkAt(glm::ivec3 pos)
{
    WorldGridNode* node = root.get();
    while (node && node->getLevel() != 0)
        node = node->findChild(pos);
    if (node)
        node->unretainChunk(world);
}

void WorldGrid::updateChunkCountsWithinBox(World& world, const BoundingBox<int>& box, int delta)
{
    checkRootNode();
    root->updateChunkCountsWithinBox(world, box, delta);
}

} // namespace quarrytide
