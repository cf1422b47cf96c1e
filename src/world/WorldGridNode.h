#pragma once
// The world grid: the chunks of a world hang in a tree of nodes, each splitting its cube into
// 16 by 16 by 16 children. Level-0 nodes hold one chunk; the single level-7 node, the root,
// covers the whole 32-bit coordinate space. Nodes are created on demand along the paths to
// requested chunks and pruned again when their last chunk goes. Every node carries world
// components and has its own directory in the world file.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "world/ChunkHandle.h"
#include "world/WorldComponent.h"

namespace quarrytide {

class AtomicDataStore;
class Chunk;
class DataUpdatePlanner;
class World;
class WorldComponentRegistry;

// The load priority of a chunk that a retain box creates: the distance from the box's centre
// (integer, truncated) to the chunk's base, divided by 512.
float retainPriority(const BoundingBox<int>& box, glm::ivec3 base);

class WorldGridNode : public std::enable_shared_from_this<WorldGridNode> {
public:
    static constexpr int rootLevel = 7;
    static constexpr size_t numChildren = 4096;

    // Without a parent the node is the root. A parent of level 0 is a broken invariant.
    WorldGridNode(const std::shared_ptr<WorldGridNode>& parent, glm::ivec3 base, uint32_t parentIndex);
    ~WorldGridNode();
    WorldGridNode(const WorldGridNode&) = delete;
    WorldGridNode& operator=(const WorldGridNode&) = delete;

    // Empty for the root, or when the parent no longer exists.
    std::shared_ptr<WorldGridNode> getParent() const { return parent.lock(); }
    // The index of the child that contains the position (levels 1 to 7).
    uint32_t getChildIndex(glm::ivec3 pos) const;
    // The child that contains the position; a missing one is made when create is true.
    std::shared_ptr<WorldGridNode> walkDown(World& world, glm::ivec3 pos, bool create);
    // The child that contains the position, or null; the node keeps owning it. Lookups walk with
    // these so that a cell query does not count references on every level.
    WorldGridNode* findChild(glm::ivec3 pos) const { return (*children)[getChildIndex(pos)].get(); }

    glm::ivec3 getBase() const { return base; }
    int getLevel() const { return level; }
    uint32_t getParentIndex() const { return parentIndex; }
    bool isRoot() const { return level == rootLevel; }
    bool containsPos(glm::ivec3 pos) const;
    // "wgrid/lvl<level>/x<x>/y<y>/z<z>" with the base's coordinates.
    std::string getBaseDir() const;

    uint32_t getChildCount() const { return childCount; }
    std::shared_ptr<WorldGridNode> getChild(uint32_t index) const;
    // Level 0: the node's chunk, empty until retainChunk creates it.
    const std::shared_ptr<Chunk>& getChunk() const { return chunk; }

    // Level 0: creates the chunk and starts its load when missing, then counts one retain.
    std::shared_ptr<Chunk> retainChunk(World& world, float priority);
    // Level 0: counts one retain less; the chunk goes to the purge queue at zero.
    void unretainChunk(World& world);
    // Counts every chunk whose cube overlaps the half-open box up (delta 1) or down (delta -1).
    void updateChunkCountsWithinBox(World& world, const BoundingBox<int>& box, int delta);

    // The node's components and those of every ancestor are loaded. Once true, always true.
    bool isReady();
    void markLoaded();
    bool isLoading() const { return loading.load(); }

    // Builds one component of every kind of the global registry (or of the given one) from the
    // node's files in the world file. Runs on a worker while the node is loading.
    void loadComponents(AtomicDataStore& store);
    void loadComponents(AtomicDataStore& store, const WorldComponentRegistry& registry);
    // Updates each component and plans the file of every component whose update reports a change.
    void updateComponents(World& world, DataUpdatePlanner& planner);
    void dumpComponents();
    const std::vector<std::unique_ptr<WorldComponent>>& getComponents() const { return components; }

    // Cuts a node without children from its parent, then tries the parent; never the root.
    void purge();

    // Set while the node waits in the local world's list of nodes to update.
    bool queuedForUpdate = false;

private:
    using Children = std::array<std::shared_ptr<WorldGridNode>, numChildren>;

    std::weak_ptr<WorldGridNode> parent;
    const glm::ivec3 base;
    std::unique_ptr<Children> children;
    uint32_t childCount = 0;
    const int level;
    const uint32_t parentIndex;
    std::atomic<bool> loading { true };
    std::atomic<bool> readyLatched { false };
    std::vector<std::unique_ptr<WorldComponent>> components;
    std::shared_ptr<Chunk> chunk;
};

// The world's owner of the root node and the entry to the tree.
class WorldGrid {
public:
    explicit WorldGrid(World& world);
    ~WorldGrid();
    WorldGrid(const WorldGrid&) = delete;
    WorldGrid& operator=(const WorldGrid&) = delete;

    void checkRootNode();
    const std::shared_ptr<WorldGridNode>& getRootNode();
    // The chunk whose cube contains the position, or empty; creates no node below the root.
    std::shared_ptr<Chunk> getChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint);
    // The same without counting a reference: for the cell queries of the thread that owns the
    // grid, valid until that thread next changes the grid.
    Chunk* findChunk(glm::ivec3 pos) const;
    // A handle on the chunk whose cube contains the position, creating missing nodes and the
    // chunk (whose load starts at the priority).
    ChunkHandle requestChunk(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint, float priority);
    void updateChunkCountsWithinBox(World& world, const BoundingBox<int>& box, int delta);
    // One retain box's count on a single chunk: up (creating the missing nodes and the chunk, whose
    // load starts at the priority) or down (nothing when the chunk does not exist).
    void retainChunkAt(glm::ivec3 pos, float priority);
    void releaseChunkAt(glm::ivec3 pos);

private:
    // The level-0 node that holds the position, made with the nodes above it when missing.
    WorldGridNode& levelZeroNode(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint);
    // The hint or its nearest ancestor that contains the position; the root without a hint.
    std::shared_ptr<WorldGridNode> findStartNode(glm::ivec3 pos, const std::shared_ptr<WorldGridNode>& hint);

    World& world;
    std::shared_ptr<WorldGridNode> root;
};

} // namespace quarrytide
