#include "blocks/kinds/Casing.h"

#include <memory>
#include <utility>

#include "entities/Player.h"
#include "foundation/Format.h"
#include "machines/Machine.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
constexpr float casingHardness = 60.0f;
constexpr uint8_t kindBits = 0x0F;
constexpr uint8_t sideShift = 4;
using PortKind = Casing::PortKind;

PortKind portKindOf(uint8_t meta) { return static_cast<PortKind>(meta & kindBits); }

// The face that carries the port; none for a meta whose side is no face (a damaged byte).
std::optional<Side> portSideOf(uint8_t meta)
{
    const int side = meta >> sideShift;
    if (side >= static_cast<int>(Side::all.size()))
        return std::nullopt;
    return Side { side };
}

// The wiring component that a port kind belongs to: both electric kinds to the electric, both
// fluid kinds to the fluid, the data port to the data wiring; none for a blank or unknown kind.
std::optional<uint64_t> wiringIndexOf(PortKind kind)
{
    switch (kind) {
    case PortKind::electricInput:
    case PortKind::electricOutput:
        return ElectricWiring::compIndex;
    case PortKind::data:
        return DataWiring::compIndex;
    case PortKind::fluidInput:
    case PortKind::fluidOutput:
        return FluidWiring::compIndex;
    default:
        return std::nullopt;
    }
}

// Calls edit with the wiring of the port's kind in the level-0 node of the casing's chunk and
// the port's face; nothing for a blank port, a damaged meta or a chunk without that wiring.
template <typename Edit> void withPortWiring(LocalWorld& world, glm::ivec3 casingPos, uint8_t meta, Edit edit)
{
    const std::optional<uint64_t> index = wiringIndexOf(portKindOf(meta));
    const std::optional<Side> side = portSideOf(meta);
    if (!index || !side)
        return;
    const std::shared_ptr<Chunk> chunk = world.getChunk(casingPos & ~15, nullptr);
    const std::shared_ptr<WorldGridNode> node = chunk ? chunk->getNode() : nullptr;
    Wiring* const wiring = node ? Wiring::getWiringAt(*node, *index) : nullptr;
    if (wiring)
        edit(*wiring, node, *side);
}

MultiBlockComponent* findMultiBlockComponent(const std::shared_ptr<Machine>& machine)
{
    if (!machine)
        return nullptr;
    const auto found = machine->components.find(std::string_view(MultiBlockComponent::tagName));
    return found == machine->components.end() ? nullptr : dynamic_cast<MultiBlockComponent*>(found->second.get());
}
} // namespace

const std::array<const char*, 6> Casing::typeNames { "blank", "electricInput", "electricOutput", "data", "fluidInput",
    "fluidOutput" };

Casing::Casing(std::string name, std::string displayName, const std::string& tier)
    : SpriteBlock(std::move(name), std::move(displayName), casingHardness, formatString("casing/$+/blank", tier),
        makeSprites(tier))
{
    withMetalSounds();
}

Casing::~Casing() = default;

std::vector<SpriteBlock::Sprite> Casing::makeSprites(const std::string& tier)
{
    const std::string blank = formatString("casing/$+/blank", tier);
    std::vector<Sprite> sprites(stateCount);
    for (size_t meta = 0; meta < stateCount; ++meta) {
        const size_t kind = meta & kindBits;
        if (kind >= typeNames.size())
            continue;
        const size_t face = meta >> sideShift;
        Sprite& sprite = sprites[meta];
        sprite.textures.fill(blank);
        sprite.textures[face] = formatString("casing/$+/$+", tier, typeNames[kind]);
        sprite.boxes.push_back({ { 0, 0, 0 }, { 8, 8, 8 } });
        sprite.name = formatString("$+$+", typeNames[kind], static_cast<int>(face));
    }
    return sprites;
}

void Casing::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    const std::optional<glm::ivec3> owner = findOwner(world, pos, UnreadyCells::GiveUp);
    if (!owner) {
        Block::onInteract(world, player, pos, side, hitColour);
        return;
    }
    if (!player.isHoldingScrewdriver()) {
        // The owner's chunk was ready a moment ago, in the search.
        world.getBlockAt(*owner)->onInteract(world, player, *owner, side, hitColour);
        return;
    }
    MultiBlockComponent* const component = findMultiBlockComponent(world.getMachine(*owner));
    // A protecting block without a multi-block machine has no connectors to give the port to.
    if (!component) {
        Block::onInteract(world, player, pos, side, hitColour);
        return;
    }
    const uint8_t oldMeta = world.getBlockMeta(pos).value_or(0);
    const uint8_t newMeta = nextMeta(oldMeta, side);
    const glm::ivec3 offset = pos - *owner;
    const auto dx = static_cast<int8_t>(offset.x);
    const auto dy = static_cast<int8_t>(offset.y);
    const auto dz = static_cast<int8_t>(offset.z);
    component->onConnectorRemoved(dx, dy, dz);
    if (portKindOf(newMeta) != PortKind::blank)
        component->onConnectorAdded(portKindOf(newMeta), dx, dy, dz, side);
    // The neighbours hear of it, so cables beside the casing join or leave the port.
    world.setBlockMeta(pos, newMeta, true);
    removePorts(world, pos, oldMeta);
    createPorts(world, pos, newMeta, *owner);
}

bool Casing::canManuallyDig() { return true; }

void Casing::onRemoved(LocalWorld& world, Chunk&, glm::ivec3 pos, uint8_t oldMeta) { removePorts(world, pos, oldMeta); }

void Casing::createPorts(LocalWorld& world, glm::ivec3 casingPos, uint8_t meta, glm::ivec3 machinePos)
{
    withPortWiring(world, casingPos, meta, [&](Wiring& wiring, const std::shared_ptr<WorldGridNode>& node, Side side) {
        wiring.onMachineSidePlaced(world, node, casingPos, side, machinePos);
    });
}

void Casing::removePorts(LocalWorld& world, glm::ivec3 casingPos, uint8_t meta)
{
    withPortWiring(world, casingPos, meta, [&](Wiring& wiring, const std::shared_ptr<WorldGridNode>& node, Side side) {
        wiring.onMachineSideRemoved(world, node, casingPos, side);
    });
}

uint8_t Casing::nextMeta(uint8_t meta, Side face)
{
    if (meta >> sideShift == face.value)
        return static_cast<uint8_t>((meta & 0xF0) | (((meta & kindBits) + 1) % typeNames.size()));
    return static_cast<uint8_t>(face.value << sideShift | static_cast<uint8_t>(PortKind::electricInput));
}

Casing::PortKind Casing::portKindFacing(World& world, const Block& block, glm::ivec3 pos, Side face)
{
    if (!block.isSuffixed("Casing"))
        return PortKind::blank;
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    return meta >> sideShift == face.value ? portKindOf(meta) : PortKind::blank;
}

std::optional<glm::ivec3> Casing::findOwner(World& world, glm::ivec3 pos, UnreadyCells unready)
{
    // The 15 cells of each axis span at most two chunks, so the search reads at most eight. Each
    // is looked up once; only a missing or loading one is asked cell by cell through
    // getBlockAt, which requests it.
    const glm::ivec3 low = pos - ownerReach;
    const glm::ivec3 firstChunk = low & ~15;
    std::array<std::shared_ptr<Chunk>, 8> chunks;
    for (size_t index = 0; index < chunks.size(); ++index) {
        const glm::ivec3 step(index & 1, (index >> 1) & 1, (index >> 2) & 1);
        std::shared_ptr<Chunk> chunk = world.getChunk(firstChunk + step * 16, nullptr);
        if (chunk && chunk->isReady())
            chunks[index] = std::move(chunk);
    }
    // Most neighbouring cells hold the same kind.
    int lastId = -1;
    Block* lastBlock = nullptr;
    for (int z = low.z; z <= pos.z + ownerReach; ++z) {
        for (int y = low.y; y <= pos.y + ownerReach; ++y) {
            for (int x = low.x; x <= pos.x + ownerReach; ++x) {
                const glm::ivec3 candidate { x, y, z };
                const glm::ivec3 step = ((candidate & ~15) - firstChunk) / 16;
                const Chunk* const chunk = chunks[static_cast<size_t>(step.x | step.y << 1 | step.z << 2)].get();
                Block* block = nullptr;
                if (!chunk) {
                    block = world.getBlockAt(candidate);
                } else if (const int id = chunk->getBlockId(candidate & 15); id == lastId) {
                    block = lastBlock;
                } else {
                    block = lastBlock = world.getBlockById(id);
                    lastId = id;
                }
                if (!block) {
                    if (unready == UnreadyCells::GiveUp)
                        return std::nullopt;
                    continue;
                }
                if (block->isProtectorOf(world, candidate, pos))
                    return candidate;
            }
        }
    }
    return std::nullopt;
}

} // namespace quarrytide
