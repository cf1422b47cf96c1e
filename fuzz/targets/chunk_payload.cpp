// A whole chunk as a server sends it to its clients: the fixed payload record (the input, cut or
// padded with zeros to the record's size) applied to a chunk, which must then send the same ids.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "world/Chunk.h"
#include "world/ChunkDataPayload.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    auto chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(0, 16, -16));
    for (int i = 0; i < Chunk::numBlocks; i += 5)
        chunk->setBlockId({ i % 16, (i / 16) % 16, i / 256 }, 1 + i % 200);
    const Protocol::ChunkDataPayload payload = chunk->toPayload();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&payload);
    const Bytes valid(bytes, bytes + sizeof payload);
    std::vector<Bytes> seeds { valid };
    // Ids beyond any block table, in the first and the last entry.
    Bytes large = valid;
    std::memset(large.data() + 12, 0xFF, 4);
    std::memset(large.data() + 12 + 4 * 4095, 0x7F, 4);
    seeds.push_back(large);
    appendDamaged(seeds, valid);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Protocol::ChunkDataPayload payload {};
    std::memcpy(&payload, data, std::min(size, sizeof payload));
    auto chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(payload.base[0], payload.base[1], payload.base[2]));
    chunk->fromPayload(payload);
    const Protocol::ChunkDataPayload sent = chunk->toPayload();
    if (std::memcmp(sent.blockIds, payload.blockIds, sizeof payload.blockIds) != 0
        || std::memcmp(sent.meta, payload.meta, sizeof payload.meta) != 0)
        std::abort();
    return 0;
}
