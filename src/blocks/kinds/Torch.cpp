/*
 * Builds the torch's voxel states and ties each torch to one supporting neighbour. Placement
 * stores the support's side as the meta, which picks the matching state and later tells neighbour
 * updates which side matters. The order of the states must therefore follow the side values.
 */
#include "blocks/kinds/Torch.h"

#include <array>
#include <utility>

#include <glm/vec2.hpp>

#include "blocks/kinds/ParticleEffects.h"
#include "blocks/kinds/SideOffset.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::array<std::string, 6> torchTextures { "torchSide", "torchSide", "torchSide", "torchSide", "torchBottom",
    "torchTop" };

// A stick of 2 x 2 boxes that climbs one voxel per layer from the wall on side towards the
// centre, then the flame's box at the top centre, where every state ends.
SpriteBlock::Sprite wallState(Side side)
{
    // Both tables are indexed by side value, West, East, South, North: the stick's lowest corner,
    // then its horizontal move per layer.
    static constexpr std::array<glm::ivec2, 4> starts { glm::ivec2(0, 3), glm::ivec2(6, 3), glm::ivec2(3, 0),
        glm::ivec2(3, 6) };
    static constexpr std::array<glm::ivec2, 4> steps { glm::ivec2(1, 0), glm::ivec2(-1, 0), glm::ivec2(0, 1),
        glm::ivec2(0, -1) };
    SpriteBlock::Sprite state { torchTextures, {}, std::string("attached") + side.name(), {} };
    for (int k = 0; k < 4; ++k) {
        // From the West wall the corner goes from (0, 3) to (3, 3) over k = 0 to 3, filling layers
        // 1 to 4. East starts at (6, 3) and ends at the same place, right under the flame's box.
        const glm::ivec2 corner = starts[side.value] + k * steps[side.value];
        state.boxes.push_back({ glm::ivec3(corner, 1 + k), glm::ivec3(corner + 2, 2 + k) });
    }
    state.boxes.push_back({ glm::ivec3(3, 3, 5), glm::ivec3(5, 5, 7) });
    return state;
}
} // namespace

Torch::Torch(std::string name)
    : SpriteBlock(std::move(name), "Torch", 30.0f, "torchIcon", makeSprites())
{
}

Torch::~Torch() = default;

std::vector<SpriteBlock::Sprite> Torch::makeSprites()
{
    std::vector<Sprite> states;
    for (const Side side : { Side::West, Side::East, Side::South, Side::North })
        states.push_back(wallState(side));
    // Fifth in the list, so its index is 4, equal to uprightMeta.
    states.push_back({ torchTextures, { { glm::ivec3(3, 3, 0), glm::ivec3(5, 5, 7) } }, "upright", {} });
    return states;
}

bool Torch::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

bool Torch::canManuallyDig() { return true; }

glm::vec3 Torch::getLightColor(uint8_t) { return { 0.8f, 0.6f, 0.1f }; }

float Torch::getLightVariance(uint8_t) { return 0.13f; }

void Torch::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    // Updates from any side other than the support's are ignored, as is a torch whose own meta
    // cannot be read.
    if (!meta || *meta != side.value)
        return;
    // A support whose chunk is not ready is not known to be gone.
    Block* const support = world.getBlockAt(pos + sideOffset(side));
    // Only air counts as a lost support; if another block takes its place, the torch stays.
    if (!support || support->getId() != "main:air")
        return;
    world.breakBlock(pos, true);
}

bool Torch::canPlace(LocalWorld&, IWorldActor&, glm::ivec3, Side side, uint8_t& meta)
{
    if (side == Side::Top)
        return false;
    meta = static_cast<uint8_t>(side.value);
    return true;
}

void Torch::getEffects(uint8_t, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out)
{
    out.push_back(std::make_shared<TorchEffect>(pos, effectClockMs()));
}

} // namespace quarrytide
