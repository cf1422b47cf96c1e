#include "blocks/BlockAtlas.h"

#include <bit>
#include <ios>

#include "blocks/BlockSprite.h"
#include "foundation/Format.h"
#include "foundation/JHash.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
constexpr uint32_t frameShift = 28;
constexpr uint32_t frameBits = 0x7u;
constexpr uint32_t indexMask = 0x00FFFFFFu;
constexpr size_t maxFrames = BlockSprite::maxFrames;
constexpr uint32_t spriteLevels = 3;

uint32_t frameCountOf(uint32_t ref) { return 1u << ((ref >> frameShift) & frameBits); }

// The reference of a list of frames (a power of two of them) starting at the palette index.
uint32_t voxelReference(size_t index, size_t frames)
{
    const uint32_t log2Frames = static_cast<uint32_t>(std::countr_zero(frames));
    return BlockAtlas::voxelBit | log2Frames << frameShift | static_cast<uint32_t>(index);
}

// A map voxel, or an empty one where the map is smaller than a block: a sprite built by other
// code than the directory reader may hold maps of another size.
RGBABytes voxelOf(const VoxelSprite& map, glm::ivec3 position)
{
    return map.contains(position) ? map.at(position) : RGBABytes {};
}

uint32_t voxelBucketOf(std::span<const BlockAtlas::Voxel> frames)
{
    uint32_t hash = jhash(static_cast<uint32_t>(frames.size()));
    for (const BlockAtlas::Voxel& voxel : frames)
        hash ^= jhash(voxel.color) ^ jhash(voxel.lightSpecular) ^ jhash(voxel.bias) ^ jhash(voxel.refraction);
    return hash & 0xFFFFu;
}

// A multiplicative mix of the eight references in order. A plain sum would do for the lookup,
// but the children of the lowest nodes are voxel references whose indices lie close together, so
// their sums crowd into a few hundred buckets and every lookup would scan thousands of nodes.
// Which bucket a node lands in changes no index: equal nodes are stored once either way.
uint32_t nodeBucketOf(const BlockAtlas::Node& node)
{
    uint32_t hash = 0;
    for (const uint32_t ref : node)
        hash = (hash ^ ref) * 0x9E3779B1u;
    return (hash ^ (hash >> 16)) & 0xFFFFu;
}
} // namespace

BlockAtlas::BlockAtlas(uint64_t maxPaletteEntries, uint64_t maxNodes)
    : nodes(1,
        Node { airReference, airReference, airReference, airReference, airReference, airReference, airReference,
            airReference })
    , maxPaletteEntries(maxPaletteEntries)
    , maxNodes(maxNodes)
{
    voxels.push_back(Voxel { 0, 0, 0, 0, BlockSprite::defaultFrameDuration });
    const std::string error = checkAirReference(voxelReference(0, 1));
    if (!error.empty())
        crash(error);
}

void BlockAtlas::makeBuckets()
{
    nodeBuckets.resize(bucketCount);
    voxelBuckets.resize(bucketCount);
    for (uint32_t index = 0; index < nodes.size(); ++index)
        nodeBuckets[nodeBucketOf(nodes[index])].push_back(index);
    // The palette's first entry is the air voxel, which the constructor put there.
    const Voxel air { 0, 0, 0, 0, BlockSprite::defaultFrameDuration };
    voxelBuckets[voxelBucketOf(std::span(&air, 1))].push_back(airReference);
}

std::string BlockAtlas::checkAirReference(uint32_t ref)
{
    if (ref == airReference)
        return {};
    return formatString("Sanity check failed: the air voxel was given the unexpected node ref $+$+", std::hex, ref);
}

BlockAtlas::~BlockAtlas() = default;

uint32_t BlockAtlas::addSprite(const BlockSprite& sprite)
{
    const size_t frames = sprite.frames.size();
    if (frames == 0 || frames > maxFrames || !std::has_single_bit(frames))
        crash(formatString(
            "BlockAtlas::addSprite() received a sprite with $+ frames; only 1, 2, 4, 8 or 16 frames are allowed.",
            frames));
    // The palette's CPU copy is gone once uploaded, and the GPU copy is never updated again.
    if (paletteSealed)
        crash("Sanity check failed: BlockAtlas::addSprite() after the voxel palette's upload began");
    return makeSpriteNode(sprite, spriteLevels, glm::uvec3(0));
}

uint32_t BlockAtlas::makeSpriteNode(const BlockSprite& sprite, uint32_t level, glm::uvec3 position)
{
    if (level == 0)
        return makeVoxelNode(sprite, position);
    Node node;
    for (uint32_t k = 0; k < 8; ++k) {
        const glm::uvec3 offset(k & 1u, (k >> 1) & 1u, (k >> 2) & 1u);
        node[k] = makeSpriteNode(sprite, level - 1, position * 2u + offset);
    }
    return addNode(node);
}

uint32_t BlockAtlas::makeVoxelNode(const BlockSprite& sprite, glm::uvec3 position)
{
    const glm::ivec3 at(position);
    const uint32_t duration = static_cast<uint32_t>(sprite.frameDuration);
    std::array<Voxel, maxFrames> frames;
    size_t count = 0;
    for (const BlockSprite::Frame& frame : sprite.frames) {
        const RGBABytes color = voxelOf(frame.colormap, at);
        Voxel& voxel = frames[count++];
        voxel = Voxel { 0, 0, 0, 0, duration };
        if (color.a == 0)
            continue;
        voxel.color = encodeColor(color);
        voxel.lightSpecular = encodeColor(voxelOf(frame.lightspecmap, at));
        voxel.bias = encodeColor(voxelOf(frame.biasmap, at));
        voxel.refraction = encodeColor(voxelOf(frame.refractmap, at));
    }
    // A second half equal to the first repeats it: sixteen equal frames become one, A B A B
    // becomes A B.
    while (count > 1) {
        const size_t half = count / 2;
        bool repeated = true;
        for (size_t i = 0; i < half && repeated; ++i)
            repeated = frames[i].sameMaps(frames[half + i]);
        if (!repeated)
            break;
        count = half;
    }
    // Every empty voxel of every sprite is the one air voxel, whatever its sprite's duration.
    if (count == 1 && (frames[0].color & 0xFFu) == 0)
        frames[0].frameDuration = BlockSprite::defaultFrameDuration;
    return encodeVoxelFrames(std::span(frames.data(), count));
}

std::optional<uint32_t> BlockAtlas::tryCollapseNode(const Node& node)
{
    const uint32_t first = node[0];
    if (!(first & voxelBit))
        return std::nullopt;
    for (const uint32_t ref : node)
        if (ref != first)
            return std::nullopt;
    return first;
}

uint32_t BlockAtlas::addNode(const Node& node)
{
    if (const std::optional<uint32_t> uniform = tryCollapseNode(node))
        return *uniform;
    if (nodeBuckets.empty())
        makeBuckets();
    std::vector<uint32_t>& bucket = nodeBuckets[nodeBucketOf(node)];
    for (const uint32_t index : bucket)
        if (nodes[index] == node)
            return index;
    // An index with bit 31 set would read as a voxel reference.
    if (nodes.size() >= maxNodes)
        crash(formatString("BlockAtlas: the block art needs more than $+ octree nodes, the most a node reference "
                           "can address",
            maxNodes));
    const uint32_t index = static_cast<uint32_t>(nodes.size());
    nodes.push_back(node);
    bucket.push_back(index);
    return index;
}

bool BlockAtlas::areVoxelsSame(uint32_t ref, std::span<const Voxel> frames) const
{
    if (frameCountOf(ref) != frames.size())
        return false;
    const size_t first = ref & indexMask;
    if (first + frames.size() > voxels.size())
        return false;
    for (size_t i = 0; i < frames.size(); ++i)
        if (!(voxels[first + i] == frames[i]))
            return false;
    return true;
}

uint32_t BlockAtlas::encodeVoxelFrames(std::span<const Voxel> frames)
{
    if (voxelBuckets.empty())
        makeBuckets();
    std::vector<uint32_t>& bucket = voxelBuckets[voxelBucketOf(frames)];
    for (const uint32_t ref : bucket)
        if (areVoxelsSame(ref, frames))
            return ref;
    // Entries past the 24 index bits would wrap onto other voxels.
    if (voxels.size() + frames.size() > maxPaletteEntries)
        crash(formatString("BlockAtlas: the block art needs more than $+ palette entries, the most a voxel reference "
                           "can address",
            maxPaletteEntries));
    const uint32_t ref = voxelReference(voxels.size(), frames.size());
    voxels.insert(voxels.end(), frames.begin(), frames.end());
    bucket.push_back(ref);
    return ref;
}

const std::vector<BlockAtlas::Voxel>& BlockAtlas::preparePaletteUpload()
{
    if (paletteSealed)
        crash("Sanity check failed: the voxel palette is uploaded a second time");
    paletteSealed = true;
    voxels[0].refraction = airRefraction;
    return voxels;
}

void BlockAtlas::finishPaletteUpload()
{
    numVoxels = voxels.size();
    voxels = {};
}

} // namespace quarrytide
