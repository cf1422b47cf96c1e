#pragma once
// Where the terrain and lighting passes find the voxel world: the descriptor set of the octree's
// node array (asking for it records any pending node upload into the frame's primary command
// buffer, outside the render passes) and the set of the voxel palette; what records the window's
// particles and block lights into the stages each frame; a count that changes whenever the
// words behind the octree's set change (unset: they may change at any frame); and where the
// changes after a given count lie (unset: they may lie anywhere; see VoxelTree::changesSince).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sprites/VoxelTree.h"

namespace quarrytide {

class FrameDrawer;

namespace Vk {
class CommandBuffer;
class DescriptorSet;
}

struct WorldScene {
    std::function<const Vk::DescriptorSet&(Vk::CommandBuffer& primary)> voxelTreeSet;
    std::function<const Vk::DescriptorSet&()> voxelPaletteSet;
    std::function<void(FrameDrawer& drawer)> draw;
    std::function<uint64_t()> voxelTreeUploads;
    std::function<std::optional<std::vector<VoxelTree::Cube>>(uint64_t upload)> voxelTreeChangesSince;
};

} // namespace quarrytide
