#pragma once
// All block art stored once, as one octree the world's voxel tree can point into. Each sprite
// becomes a depth-three octree over its 8 x 8 x 8 voxels; equal subtrees are shared, so the node
// array is a directed acyclic graph, and the leaves point into a palette of distinct voxels, each
// voxel being all of its animation frames.
//
// References (u32): bit 31 clear is the index of a node; bit 31 set is a voxel reference with
// log2 of its frame count in bits 28 to 30 (1 to 16 frames), 0 in bits 24 to 27 and its first
// palette entry in bits 0 to 23; its frames are the entries from there on. 0x80000000 is air.
// A node is eight references, child k = x + 2y + 4z of the octant.
//
// The block registry owns one atlas. Its block loading tasks (or, on a server, its loading of
// collision boxes) add every sprite from one thread; the client's last loading task puts the
// palette on the GPU, after which no sprite may be added. No lock: one thread at a time.
// This is the CPU side; the palette's GPU copy belongs to the renderer, held through paletteGpu.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IBlockAtlas.h"
#include "foundation/RGBABytes.h"

namespace quarrytide {

class BlockAtlas final : public IBlockAtlas {
public:
    // The same type as the voxel tree's node.
    using Node = std::array<uint32_t, 8>;

    // One palette entry as the shaders read it: five u32, 20 bytes. The four maps' voxels have
    // their bytes reversed (encodeColor); an empty voxel's four words are 0.
    struct Voxel {
        uint32_t color = 0;
        uint32_t lightSpecular = 0;
        uint32_t bias = 0;
        uint32_t refraction = 0;
        uint32_t frameDuration = 0;

        bool operator==(const Voxel&) const = default;
        // Equal in the four map words; the frame duration is not compared.
        bool sameMaps(const Voxel& other) const
        {
            return color == other.color && lightSpecular == other.lightSpecular && bias == other.bias
                && refraction == other.refraction;
        }
    };
    static_assert(sizeof(Voxel) == 20);

    static constexpr uint32_t airReference = emptySpace;
    static constexpr uint32_t voxelBit = 0x80000000u;
    // The refraction word the air entry carries on the GPU.
    static constexpr uint32_t airRefraction = 0x001A00FFu;
    // A reference's 24 index bits reach this many palette entries; bit 31 leaves node indices
    // below 2^31.
    static constexpr uint64_t paletteLimit = uint64_t { 1 } << 24;
    static constexpr uint64_t nodeLimit = uint64_t { 1 } << 31;

    // Node 0 with eight air references (the world tree's root, never produced by addNode) and
    // the air voxel as palette entry 0. The limits are the reach of a reference; tests lower them.
    explicit BlockAtlas(uint64_t maxPaletteEntries = paletteLimit, uint64_t maxNodes = nodeLimit);
    ~BlockAtlas() override;
    BlockAtlas(const BlockAtlas&) = delete;
    BlockAtlas& operator=(const BlockAtlas&) = delete;

    // The reference of the sprite's octree: a node index, or a voxel reference when the whole
    // sprite is one voxel (air for an empty sprite). The sprite must have 1, 2, 4, 8 or 16 frames.
    uint32_t addSprite(const BlockSprite& sprite) override;
    // The reference for the cube of side 2^level voxels at position * 2^level.
    uint32_t makeSpriteNode(const BlockSprite& sprite, uint32_t level, glm::uvec3 position);
    // The voxel reference of one voxel position through all frames.
    uint32_t makeVoxelNode(const BlockSprite& sprite, glm::uvec3 position);
    // The reference that stands for the node: the shared voxel reference of a uniform node, or
    // the index of an equal node stored before, or of the node appended now.
    uint32_t addNode(const Node& node);
    // The common reference when all eight are one voxel reference. Eight equal node indices stay
    // a node: a node reference stands for the cube of the level it sits at, so collapsing would
    // put the child's smaller cube in the parent's place.
    static std::optional<uint32_t> tryCollapseNode(const Node& node);
    // The voxel reference of the frames (a power of two of them, at most 16), appending them to
    // the palette when no equal list is there yet.
    uint32_t encodeVoxelFrames(std::span<const Voxel> frames);
    // ref's frame count is the list's and its entries equal the list's in all five words.
    bool areVoxelsSame(uint32_t ref, std::span<const Voxel> frames) const;
    // The four bytes reversed: r in bits 24 to 31, alpha in bits 0 to 7.
    static uint32_t encodeColor(const RGBABytes& color)
    {
        return uint32_t { color.r } << 24 | uint32_t { color.g } << 16 | uint32_t { color.b } << 8 | color.a;
    }

    // Empty when the air voxel received the air reference; otherwise the text that stops the
    // program, the reference in lowercase hexadecimal.
    static std::string checkAirReference(uint32_t ref);

    const std::vector<Node>& getAtlasNodes() const { return nodes; }
    // The CPU palette; empty once it is on the GPU.
    const std::vector<Voxel>& getVoxels() const { return voxels; }
    // The palette's size as uploaded: 0 until the upload has completed.
    uint64_t getNumVoxels() const { return numVoxels; }

    // The palette upload, in two steps. The first gives the air entry its refraction word and
    // hands out the palette to copy; the second, once the GPU holds it, records its size and
    // drops the CPU copy. Each runs once; no sprite may be added from the first on.
    const std::vector<Voxel>& preparePaletteUpload();
    void finishPaletteUpload();

    // The palette's GPU side, owned here but only known to the renderer; null until uploaded.
    std::shared_ptr<void> paletteGpu;

private:
    static constexpr size_t bucketCount = 65536;

    // The buckets of the nodes and voxels stored so far. Made when the first node or voxel
    // comes after the constructor's: every program that links the engine holds a block
    // registry's atlas, and one that adds no sprite (a developer tool command, most tests)
    // would pay for megabytes of empty buckets at its start.
    void makeBuckets();

    std::vector<Node> nodes;
    std::vector<Voxel> voxels;
    std::vector<std::vector<uint32_t>> nodeBuckets;
    std::vector<std::vector<uint32_t>> voxelBuckets;
    uint64_t numVoxels = 0;
    uint64_t maxPaletteEntries;
    uint64_t maxNodes;
    bool paletteSealed = false;
};

} // namespace quarrytide
