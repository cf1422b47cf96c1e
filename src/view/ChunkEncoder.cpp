#include "view/ChunkEncoder.h"

#include <cmath>

#include "world/Chunk.h"
#include "entities/Player.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

ChunkEncoder::ChunkEncoder(ChunkWindow& window, Chunk& chunk)
    : window(window)
    , chunk(chunk)
{
}

void ChunkEncoder::generateGrid() { chunk.copyBlocks(gridBlockIds, gridMeta); }

void ChunkEncoder::encode() { linked = true; }

void ChunkEncoder::refreshBlock(glm::ivec3 worldPos)
{
    const glm::ivec3 local = worldPos - chunk.getBase();
    const int index = Chunk::localIndex(local);
    gridBlockIds[index] = static_cast<uint32_t>(chunk.getBlockId(local));
    gridMeta[index] = chunk.getMeta(local);
}

void ChunkEncoder::detach() { linked = false; }

void ChunkEncoder::updateEffects() { }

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

}  // namespace quarrytide
