#include "sprites/VoxelTree.h"

namespace quarrytide {

uint32_t VoxelTree::createNode(uint32_t ref)
{
    Node filled;
    filled.fill(ref);
    uint32_t index = 0;
    if (!freeNodes.empty()) {
        index = freeNodes.back();
        freeNodes.pop_back();
        nodes[index] = filled;
    } else {
        index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(filled);
    }
    return index;
}

void VoxelTree::releaseNode(uint32_t index) { freeNodes.push_back(index); }

void VoxelTree::setChildNode(uint32_t node, uint32_t k, uint32_t ref) { nodes[node][k] = ref; }

}  // namespace quarrytide
