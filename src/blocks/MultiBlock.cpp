/*
 * Tests whether the blocks of a structure stand around a cell in one of four orientations, and
 * builds the machine's block kind on that test. Parts are stored as right, into and up offsets,
 * which findPartCell turns into world cells. Before placement canPlace probes the orientations and
 * hands the first match out as the meta; onPlaced reads it back from the chunk and walks the parts
 * again, this time feeding the machine's component. The low two bits of the meta hold the
 * orientation throughout, so isProtectorOf can find the parts again from the meta alone.
 */
#include "blocks/MultiBlock.h"

#include <array>
#include <optional>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/Machine.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
constexpr float multiBlockHardness = 60.0f;
constexpr size_t orientationCount = 4;
constexpr uint8_t orientationBits = 3;
constexpr size_t maxStateNames = 63;

// Each orientation turns the previous one a quarter turn clockwise, seen from above.
constexpr std::array<glm::ivec2, orientationCount> rightVectors { { { 1, 0 }, { 0, -1 }, { -1, 0 }, { 0, 1 } } };
constexpr std::array<glm::ivec2, orientationCount> intoVectors { { { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } } };

// Guards the lookups in the two vector tables, which have entries for 0 to 3 only.
void checkOrientation(int orientation)
{
    if (orientation < 0 || orientation > 3)
        crash(formatString("Invalid multi-block structure orientation $+", orientation));
}

// Cuts everything up to the first colon: "main:boiler" gives "boiler", and a name without a colon
// stays whole.
std::string pureNameOfKind(const std::string& name)
{
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

const std::vector<std::string>& checkedStateNames(const std::vector<std::string>& stateNames)
{
    if (stateNames.empty() || stateNames.size() > maxStateNames)
        crash(formatString("A multi-block kind needs 1 to $+ state names, not $+", maxStateNames, stateNames.size()));
    return stateNames;
}

// The cell of a part, summed in 64 bits: none when it lies beyond an end of the integers (a
// machine at the top of the world whose structure would reach past it).
std::optional<glm::ivec3> findPartCell(const MultiBlock::Structure::Part& part, glm::ivec3 origin, int orientation)
{
    // With origin (10, 20, 5), orientation 1 and a part at right 1, into 2, up 3, right is (0, -1)
    // and into is (1, 0), so the offset is (2, -1, 3) and the cell (12, 19, 8).
    const glm::ivec2 right = MultiBlock::Structure::getRightVector(orientation);
    const glm::ivec2 into = MultiBlock::Structure::getIntoVector(orientation);
    return offsetCell(
        origin, { right.x * part.right + into.x * part.into, right.y * part.right + into.y * part.into, part.up });
}
} // namespace

// The order of the calls matters: getStateAt checks parts in this order, and of several connectors
// of one type it reports the first.
void MultiBlock::Structure::add(int right, int into, int up, std::string blockName)
{
    parts.push_back({ right, into, up, std::move(blockName) });
}

glm::ivec2 MultiBlock::Structure::getRightVector(int orientation)
{
    checkOrientation(orientation);
    return rightVectors[orientation];
}

glm::ivec2 MultiBlock::Structure::getIntoVector(int orientation)
{
    checkOrientation(orientation);
    return intoVectors[orientation];
}

// Into points away from the front, so the result is the middle of the opposite face in eighths of
// a block: orientation 0 gives (4, 0, 4), orientation 3 gives (8, 4, 4).
glm::ivec3 MultiBlock::frontFaceLightOffset(uint8_t meta)
{
    const glm::ivec2 into = Structure::getIntoVector(meta & 3);
    return glm::ivec3(4 - 4 * into.x, 4 - 4 * into.y, 4);
}

glm::ivec3 MultiBlock::Structure::getPartCell(const Part& part, glm::ivec3 origin, int orientation)
{
    const std::optional<glm::ivec3> cell = findPartCell(part, origin, orientation);
    if (!cell)
        crash(formatString("A structure part at $+ from $+ lies beyond the integers",
            glm::ivec3(part.right, part.into, part.up), origin));
    return *cell;
}

// Stops at the first part that decides the answer, so an unready chunk hides a wrong block further
// down the list. Connectors are reported while walking, before the outcome is known: an incomplete
// structure may have reported some. With a null component it only tests.
MultiBlock::Structure::State MultiBlock::Structure::getStateAt(
    World& world, glm::ivec3 origin, int orientation, MultiBlockComponent* component) const
{
    checkOrientation(orientation);
    // One chunk is kept between parts: neighbouring parts mostly share it.
    std::optional<ChunkHandle> kept;
    // Bit t set: a connector of type t was reported already.
    uint16_t reportedTypes = 0;
    for (const Part& part : parts) {
        // A part beyond an end of the integers cannot be there: the structure is incomplete.
        const std::optional<glm::ivec3> partCell = findPartCell(part, origin, orientation);
        if (!partCell)
            return incomplete;
        const glm::ivec3 cell = *partCell;
        // Masking also rounds down below zero: x = -1 lies in the chunk at -16, at local 15.
        const glm::ivec3 chunkOrigin = cell & ~15;
        if (!kept || (*kept)->getBase() != chunkOrigin) {
            kept.emplace(world.requestChunk(chunkOrigin, nullptr, 0.0f));
            if (!(*kept)->isReady())
                return notReady;
        }
        // Comes before the block check, so the chunk of a missing part is monitored too.
        if (component)
            component->getChunkMonitor().monitor(*kept);
        const glm::ivec3 local = cell & 15;
        if (world.getBlockById((*kept)->getBlockId(local))->getId() != part.blockName)
            return incomplete;
        const uint8_t meta = (*kept)->getMeta(local);
        // The low four bits are the connector type, 0 for none, and the high four its side: 0x23
        // is type 3 on side 2.
        const int type = meta & 0xF;
        if (type == 0 || (reportedTypes & (1u << type)))
            continue;
        reportedTypes |= static_cast<uint16_t>(1u << type);
        if (component) {
            component->onConnectorAdded(static_cast<MultiBlockComponent::CasingConnectorType>(type),
                static_cast<int8_t>(cell.x - origin.x), static_cast<int8_t>(cell.y - origin.y),
                static_cast<int8_t>(part.up), Side { meta >> 4 });
        }
    }
    return complete;
}

bool MultiBlock::Structure::containsBlock(World&, glm::ivec3 origin, int orientation, glm::ivec3 pos) const
{
    checkOrientation(orientation);
    for (const Part& part : parts) {
        // An empty result never equals a cell, so a part beyond the integers simply does not
        // match.
        if (findPartCell(part, origin, orientation) == pos)
            return true;
    }
    return false;
}

// The name is not moved into the base because the other arguments read it too, in no fixed order.
// checkedStateNames keeps front() from running on an empty list.
MultiBlock::MultiBlock(std::string name, std::string displayName, const std::vector<std::string>& stateNames)
    : SpriteBlock(name, std::move(displayName), multiBlockHardness,
        formatString("$+/$+", pureNameOfKind(name), checkedStateNames(stateNames).front()),
        makeSprites(pureNameOfKind(name), stateNames))
{
}

MultiBlock::~MultiBlock() = default;

std::vector<SpriteBlock::Sprite> MultiBlock::makeSprites(
    const std::string& pureName, const std::vector<std::string>& stateNames)
{
    std::vector<Sprite> sprites;
    sprites.reserve(stateNames.size() * orientationCount);
    for (const std::string& stateName : stateNames) {
        Sprite sprite;
        sprite.textures.fill(formatString("$+/$+", pureName, stateName));
        sprite.boxes.push_back({ { 0, 0, 0 }, { 8, 8, 8 } });
        sprite.name = stateName;
        // Four equal sprites per state put state s in orientation o at index 4 * s + o: the second
        // state in orientation 2 is sprite 6.
        for (size_t orientation = 0; orientation < orientationCount; ++orientation)
            sprites.push_back(sprite);
    }
    return sprites;
}

bool MultiBlock::canManuallyDig() { return true; }

// The machine must already exist at pos, and chunk must be the one that holds pos.
void MultiBlock::onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos)
{
    const int orientation = chunk.getMeta(pos & 15) & orientationBits;
    const std::shared_ptr<Machine> machine = world.getMachine(pos);
    if (!machine)
        crash(formatString("The multi-block kind '$+' at $+ has no machine", getId(), pos));
    // The answer is not needed: a structure that no longer stands reports fewer connectors.
    structure.getStateAt(world, pos, orientation, &machine->getComponent<MultiBlockComponent>());
}

// The lowest matching orientation wins when a symmetric structure fits several. An unready chunk
// counts as no match, and meta is left untouched on failure.
bool MultiBlock::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side, uint8_t& meta)
{
    for (int orientation = 0; orientation < static_cast<int>(orientationCount); ++orientation) {
        if (structure.getStateAt(world, pos, orientation, nullptr) == Structure::complete) {
            meta = static_cast<uint8_t>(orientation);
            return true;
        }
    }
    return false;
}

bool MultiBlock::isProtectorOf(World& world, glm::ivec3 pos, glm::ivec3 other)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    // Without the machine's meta its orientation is unknown: it protects nothing.
    if (!meta)
        return false;
    // Goes by position alone: a listed cell is protected whatever block stands there.
    return structure.containsBlock(world, pos, *meta & orientationBits, other);
}

} // namespace quarrytide
