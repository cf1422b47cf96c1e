// A chunk's stored block grid (palette, packed entries, meta bytes, monitor list): a grid that
// decodes must read back block by block and encode to a grid that decodes to the same blocks.

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "world/Chunk.h"
#include "world/ChunkDataPayload.h"

using namespace quarrytide;

namespace {
std::shared_ptr<Chunk> freshChunk() { return std::make_shared<Chunk>(nullptr, glm::ivec3(16, -32, 48)); }
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    std::vector<Bytes> seeds;
    auto empty = freshChunk();
    seeds.emplace_back();
    empty->serializeGrid(seeds.back());
    auto mixed = freshChunk();
    for (int i = 0; i < Chunk::numBlocks; i += 3)
        mixed->setBlockId({ i % 16, (i / 16) % 16, i / 256 }, 1 + i % 40);
    Bytes valid;
    mixed->serializeGrid(valid);
    seeds.push_back(valid);
    // The palette count, the entry width and the entry count.
    appendDamaged(seeds, valid, { 0, 3, 4 + 4 * 41, 4 + 4 * 41 + 1 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto chunk = freshChunk();
    if (!chunk->deserializeGrid(data, size))
        return 0;
    const Protocol::ChunkDataPayload payload = chunk->toPayload();
    fuzz::Bytes encoded;
    chunk->serializeGrid(encoded);
    auto again = freshChunk();
    if (again->deserializeGrid(encoded) != encoded.size())
        std::abort();
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (again->getBlockId({ x, y, z }) != chunk->getBlockId({ x, y, z }))
                    std::abort();
            }
        }
    }
    (void)payload;
    return 0;
}
