#include "view/ChunkEncoder.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "audio/AudioSource.h"
#include "blocks/Block.h"
#include "blocks/BlockEffect.h"
#include "entities/Player.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "view/ChunkWindow.h"
#include "world/Chunk.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// The child slot of a node for a block position: bit b of each block coordinate (b = the node's
// level - 4), x in bit 0, y in bit 1, z in bit 2.
uint32_t childSlot(glm::ivec3 block, int bit)
{
    return static_cast<uint32_t>(
        ((block.x >> bit) & 1) | (((block.y >> bit) & 1) << 1) | (((block.z >> bit) & 1) << 2));
}

glm::ivec3 localOfIndex(int index) { return { index & 15, (index >> 4) & 15, index >> 8 }; }

// The tree's cube of 2^bit blocks a side that holds the block: what a child chosen by that bit
// (childSlot) covers, in voxels.
VoxelTree::Cube cubeOfBlock(glm::ivec3 block, int bit)
{
    const glm::uvec3 corner = glm::uvec3(block) & glm::uvec3(~((1u << bit) - 1u));
    return { corner * 8u, 8u << bit };
}

} // namespace

ChunkEncoder::ChunkEncoder(ChunkWindow& window, Chunk& chunk)
    : window(window)
    , chunk(chunk)
    , world(window.getWorld())
{
}

ChunkEncoder::~ChunkEncoder()
{
    if (!blockLightSlots.empty())
        crash("Sanity check failed: ChunkEncoder deleted with attached light sources.");
    if (!allocatedNodes.empty())
        crash("Sanity check failed: ChunkEncoder deleted with allocated SVO nodes.");
}

Block* ChunkEncoder::getBlockById(int id) const { return world.getBlockById(id); }

bool ChunkEncoder::isLinked() const { return linked && linkGeneration == window.getLinkGeneration(); }

bool ChunkEncoder::isStale() const { return linked && linkGeneration != window.getLinkGeneration(); }

void ChunkEncoder::generateGrid()
{
    blockSounds.clear();
    blockEffects.clear();
    pendingLights.clear();
    deferredSprites.clear();
    if (!grid)
        grid = std::make_unique<std::array<uint32_t, 4096>>();

    // The snapshot is all the task reads of the chunk: the world thread may change the chunk
    // meanwhile, and then marks it for regeneration.
    auto ids = std::make_unique<std::array<uint32_t, Chunk::numBlocks>>();
    auto metas = std::make_unique<std::array<uint8_t, Chunk::numBlocks>>();
    chunk.copyBlocks(*ids, *metas);

    const glm::ivec3 base = chunk.getBase();
    for (int index = 0; index < Chunk::numBlocks; ++index) {
        const glm::ivec3 local = localOfIndex(index);
        const int id = static_cast<int>((*ids)[index]);
        const uint8_t meta = (*metas)[index];
        Block& block = *world.getBlockById(id);
        if (block.isSpriteFromWorldState()) {
            (*grid)[index] = air;
            deferredSprites.push_back({ index, id, meta });
        } else {
            (*grid)[index] = block.getBlockSprite(base + local, meta, world);
        }
        updateBlockSound(local.x, local.y, local.z, block.getBackgroundSound(meta));
        updateBlockEffectTable(local.x, local.y, local.z, block, meta);
        LightingStage::LightSource light;
        if (getBlockLight(local, block, meta, light))
            pendingLights.push_back(light);
    }
}

bool ChunkEncoder::getBlockLight(glm::ivec3 local, Block& block, uint8_t meta, LightingStage::LightSource& light) const
{
    const glm::vec3 color = block.getLightColor(meta);
    const float variance = block.getLightVariance(meta);
    if (!(glm::length(color) + variance > 0.001f))
        return false;
    const glm::ivec3 eighths = (chunk.getBase() + local) * 8 + block.getLightOffset(meta);
    light = LightingStage::LightSource(glm::uvec3(eighths), color, variance);
    return true;
}

void ChunkEncoder::updateBlockSound(int x, int y, int z, Sound& sound)
{
    const int index = x + 16 * y + 256 * z;
    auto found = blockSounds.find(index);
    if (found == blockSounds.end()) {
        if (sound.isNone())
            return;
        found = blockSounds.emplace(index, nullptr).first;
    }
    if (!found->second) {
        found->second = std::make_shared<AudioSource>(true);
        found->second->setPosition(glm::vec3(chunk.getBase() + glm::ivec3(x, y, z)) + glm::vec3(0.5f));
    }
    found->second->setSound(sound);
}

void ChunkEncoder::updateBlockEffectTable(int x, int y, int z, Block& block, uint8_t meta)
{
    const int index = x + 16 * y + 256 * z;
    std::vector<std::shared_ptr<BlockEffect>> effects;
    block.getEffects(meta, glm::vec3(x, y, z), effects);
    if (effects.empty())
        blockEffects.erase(index);
    else
        blockEffects[index] = std::move(effects);
}

void ChunkEncoder::updateBlockLight(int x, int y, int z, Block& block, uint8_t meta)
{
    const int index = x + 16 * y + 256 * z;
    const auto found = blockLightSlots.find(index);
    LightingStage::LightSource light;
    if (!getBlockLight({ x, y, z }, block, meta, light)) {
        if (found != blockLightSlots.end()) {
            window.releaseBlockLight(found->second);
            blockLightSlots.erase(found);
        }
        return;
    }
    if (found == blockLightSlots.end())
        blockLightSlots.emplace(index, window.addChunkLight(light));
    else
        window.setBlockLight(found->second, light);
}

void ChunkEncoder::encode()
{
    // The changes lie in the chunk's cube, or in the larger one of an air leaf split on the way
    // down to it (the terrain pass keeps what it found farther away than that).
    const glm::ivec3 base = chunk.getBase();
    VoxelTree::ChangedRegion region(window.voxelTree, cubeOfBlock(base, 4));
    // A linked chunk whose grid was generated again (the world marked it stale) gives up its
    // old subtree and lights before the new ones are linked.
    if (linked)
        detach();
    for (const LightingStage::LightSource& light : pendingLights) {
        const uint64_t slot = window.addChunkLight(light);
        const glm::uvec3 p = light.position;
        const int index = static_cast<int>(((p.x >> 3) & 15) + 16 * ((p.y >> 3) & 15) + 256 * ((p.z >> 3) & 15));
        blockLightSlots[index] = slot;
    }
    pendingLights.clear();

    for (const DeferredSprite& deferred : deferredSprites) {
        (*grid)[deferred.index]
            = getBlockById(deferred.blockId)->getBlockSprite(base + localOfIndex(deferred.index), deferred.meta, world);
    }
    deferredSprites.clear();

    chunkNode = encodeNode(4, { 0, 0, 0 });
    linked = true;
    linkGeneration = window.getLinkGeneration();
    grid.reset();

    VoxelTree& tree = window.voxelTree;
    uint32_t node = 0;
    for (int bit = 11; bit >= 5; --bit) {
        const uint32_t slot = childSlot(base, bit);
        const uint32_t child = tree.getChildNode(node, slot);
        if (child == chunkNode)
            return;
        if (isVoxelRef(child)) {
            region.widen(cubeOfBlock(base, bit));
            const uint32_t created = tree.createNode(child);
            tree.setChildNode(node, slot, created);
            node = created;
        } else {
            node = child;
        }
    }
    tree.setChildNode(node, childSlot(base, 4), chunkNode);
}

uint32_t ChunkEncoder::encodeNode(int level, glm::ivec3 pos)
{
    const glm::ivec3 corner = pos * (1 << level);
    return encodeOctant(grid->data(), level, corner.x + 16 * corner.y + 256 * corner.z);
}

uint32_t ChunkEncoder::encodeOctant(const uint32_t* cells, int level, int corner)
{
    if (level == 0)
        return cells[corner];
    // Grid index steps to child k's corner, for children one block wide; wider children scale it.
    static constexpr int childSteps[8] = { 0, 1, 16, 17, 256, 257, 272, 273 };
    const int childSide = 1 << (level - 1);
    VoxelTree::Node children;
    if (level == 1) {
        for (uint32_t k = 0; k < 8; ++k)
            children[k] = cells[corner + childSteps[k]];
    } else {
        for (uint32_t k = 0; k < 8; ++k)
            children[k] = encodeOctant(cells, level - 1, corner + childSide * childSteps[k]);
    }
    const uint32_t first = children[0];
    bool uniform = true;
    for (uint32_t k = 1; k < 8; ++k)
        uniform = uniform && children[k] == first;
    if (uniform && isVoxelRef(first))
        return first;
    // Made holding all eight children: one write, and one record queued for the GPU.
    const uint32_t node = window.voxelTree.createNode(children);
    allocatedNodes.push_back(node);
    return node;
}

void ChunkEncoder::refreshBlock(glm::ivec3 worldPos)
{
    // A grid that is ready but not linked yet was generated before this change; linking it
    // would draw the old block, so a fresh grid is generated first.
    if (!isLinked()) {
        chunk.markDirty();
        return;
    }
    const glm::ivec3 local = worldPos & 15;
    Block& block = *getBlockById(chunk.getBlockId(local));
    const uint8_t meta = chunk.getMeta(local);
    const uint32_t sprite = block.getBlockSprite(worldPos, meta, world);
    updateBlockSound(local.x, local.y, local.z, block.getBackgroundSound(meta));
    updateBlockEffectTable(local.x, local.y, local.z, block, meta);
    updateBlockLight(local.x, local.y, local.z, block, meta);

    VoxelTree& tree = window.voxelTree;
    VoxelTree::ChangedRegion region(tree, cubeOfBlock(worldPos, 0));
    uint32_t node = 0;
    for (int level = 15; level >= 5; --level) {
        const uint32_t slot = childSlot(worldPos, level - 4);
        uint32_t child = tree.getChildNode(node, slot);
        if (isVoxelRef(child)) {
            region.widen(cubeOfBlock(worldPos, level - 4));
            child = tree.createNode(child);
            tree.setChildNode(node, slot, child);
            if (level - 1 <= 7)
                allocatedNodes.push_back(child);
        }
        node = child;
    }
    tree.setChildNode(node, childSlot(worldPos, 0), sprite);
}

void ChunkEncoder::detach()
{
    // Only a linked chunk owns its slot of the tree: a chunk 4096 blocks away shares it and may
    // be linked there now. A stale chunk's slot and lights went with the window's detachAll.
    if (isLinked()) {
        VoxelTree::ChangedRegion region(window.voxelTree, cubeOfBlock(chunk.getBase(), 4));
        detachRecur(15, 0, region);
        for (const auto& [index, slot] : blockLightSlots)
            window.releaseBlockLight(slot);
    }
    chunkNode = 0;
    linked = false;
    VoxelTree& tree = window.voxelTree;
    for (const uint32_t node : allocatedNodes)
        tree.releaseNode(node);
    blockLightSlots.clear();
    allocatedNodes.clear();
}

uint32_t ChunkEncoder::detachRecur(unsigned level, uint32_t node, VoxelTree::ChangedRegion& region)
{
    if (level == 7 || isVoxelRef(node))
        return air;
    VoxelTree& tree = window.voxelTree;
    const uint32_t slot = childSlot(chunk.getBase(), static_cast<int>(level) - 4);
    tree.setChildNode(node, slot, detachRecur(level - 1, tree.getChildNode(node, slot), region));
    if (level == 15)
        return node;
    const uint32_t kept = tree.releaseNodeIfUniform(node);
    // A node merged into one leaf: the leaf now spans the node's whole cube.
    if (kept != node)
        region.widen(cubeOfBlock(chunk.getBase(), static_cast<int>(level) - 3));
    return kept;
}

void ChunkEncoder::updateEffects()
{
    for (const auto& [index, effects] : blockEffects) {
        for (const std::shared_ptr<BlockEffect>& effect : effects)
            effect->update(window);
    }
}

float ChunkEncoder::getEncodingRelativeDeadline() const
{
    const std::shared_ptr<Player>& player = window.getPlayer();
    if (!player)
        return 0.0f;
    const glm::dvec3 base(chunk.getBase());
    const float dx = static_cast<float>(base.x - player->position.x);
    const float dy = static_cast<float>(base.y - player->position.y);
    const float dz = static_cast<float>(base.z - player->position.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz) * 0.001953125f;
}

} // namespace quarrytide
