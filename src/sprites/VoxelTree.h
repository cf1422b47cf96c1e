#pragma once
// The sparse voxel octree that the client ray-marches: a growable array of nodes with eight
// child references each. A reference with bit 31 set is a voxel; one without is a node index.
// Released node indices are reused, last released first. This is the tree's CPU side; its GPU
// mirror arrives with the renderer.

#include <array>
#include <cstdint>
#include <vector>

namespace quarrytide {

class VoxelTree {
public:
    using Node = std::array<uint32_t, 8>;

    // A node whose eight children all hold ref.
    uint32_t createNode(uint32_t ref);
    // Gives the index back; the caller makes sure nothing refers to it any more.
    void releaseNode(uint32_t index);
    uint32_t getChildNode(uint32_t node, uint32_t k) const { return nodes[node][k]; }
    void setChildNode(uint32_t node, uint32_t k, uint32_t ref);
    uint64_t getNodesInUse() const { return nodes.size() - freeNodes.size(); }

private:
    std::vector<Node> nodes;
    std::vector<uint32_t> freeNodes;
};

}  // namespace quarrytide
