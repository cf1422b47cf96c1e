#include "blocks/Block.h"

#include <utility>

Block::Block(std::string id, float hardness)
    : id(std::move(id))
    , hardness(hardness)
{
}

bool Block::isSuffixed(const std::string& suffix) const
{
    const size_t colon = id.find(':');
    const size_t pureStart = colon == std::string::npos ? 0 : colon + 1;
    const size_t pureLength = id.size() - pureStart;
    if (suffix.size() > pureLength)
        return false;
    return id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
}
