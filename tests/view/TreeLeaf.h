#pragma once
// The reference that a chunk window's octree holds for a block: the child of its level-4 node, or
// the voxel that covers it higher up.

#include <cstdint>

#include <glm/vec3.hpp>

#include "sprites/VoxelTree.h"
#include "view/ChunkEncoder.h"

namespace quarrytide {

inline uint32_t treeLeafAt(const VoxelTree& tree, glm::ivec3 block)
{
    uint32_t ref = 0;
    for (int bit = 11; bit >= 0; --bit) {
        const uint32_t k = ((block.x >> bit) & 1) | (((block.y >> bit) & 1) << 1) | (((block.z >> bit) & 1) << 2);
        ref = tree.getChildNode(ref, k);
        if (ChunkEncoder::isVoxelRef(ref))
            return ref;
    }
    return ref;
}

} // namespace quarrytide
