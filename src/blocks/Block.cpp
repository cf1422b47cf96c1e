#include "blocks/Block.h"

#include <utility>

#include "entities/Player.h"
#include "items/Item.h"
#include "items/ItemStack.h"

namespace quarrytide {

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

void Block::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes&)
{
    ItemStack& held = player.holdingStack();
    if (held.item)
        held.item->onUse(world, player, held, pos, side);
}

void Block::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>&) { }

void Block::onNeighborUpdated(LocalWorld&, glm::ivec3, Side) { }

void Block::onPlaced(LocalWorld&, Chunk&, glm::ivec3) { }

void Block::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    // Only the six values that name a side: a signal read from a damaged world file may hold any
    // of the reserved values, and a side outside 0 to 5 indexes past every table of sides.
    const uint32_t side = signal - 0xF0000010u;
    if (side < 6)
        onNeighborUpdated(world, pos, Side { static_cast<int32_t>(side) });
}

void Block::onRemoved(LocalWorld&, Chunk&, glm::ivec3, uint8_t) { }

}  // namespace quarrytide
