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

bool Block::isIntersectedByRay(
    World& world, glm::ivec3 pos, glm::dvec3 entryPoint, glm::dvec3 direction, Side& side, RGBABytes&)
{
    std::vector<BoundingBox<double>> boxes;
    getCollisionBoxes(world, pos, boxes);
    for (const BoundingBox<double>& box : boxes) {
        if (const std::optional<Side> hit = box.getSideIntersectedByRay(entryPoint, direction)) {
            side = *hit;
            return true;
        }
    }
    return false;
}

void Block::getCollisionBoxes(World&, glm::ivec3 pos, std::vector<BoundingBox<double>>& out)
{
    const glm::dvec3 corner(pos);
    out.push_back({ corner, corner + glm::dvec3(1.0) });
}
