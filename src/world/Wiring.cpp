/*
 * Builds, compares and stores the connection lists of the cable networks, and answers which list
 * is a node's and which cube a block face leaves. A list is a pointer to a buffer that is either
 * written (connections in a vector) or composed (parts merged when read); the buffer is shared by
 * copies, so whatever is worked out late, such as the written-out connections or the order check,
 * is done once for all holders. An empty list has no buffer at all, and the comparisons and codecs
 * rely on that. Loading decodes childPorts and then ports, the order in which serializeState
 * writes them.
 */
#include "world/Wiring.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "blocks/Block.h"
#include "world/World.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

const std::string ElectricWiring::compName = "main:electricWiring";
// getKindOf looks up this index and casts what it finds, so an index that belongs to another kind
// gives null and not a wrong component.
uint64_t ElectricWiring::compIndex = 0;
const std::string FluidWiring::compName = "main:fluidWiring";
uint64_t FluidWiring::compIndex = 0;
const std::string DataWiring::compName = "main:dataWiring";
uint64_t DataWiring::compIndex = 0;

void SerialCodec<Wiring::Connection>::encode(std::vector<uint8_t>& out, const Wiring::Connection& connection)
{
    const uint64_t portIndex = connection.portIndex;
    const uint32_t distance = connection.distance;
    serializeInto(out, portIndex, distance);
}

size_t SerialCodec<Wiring::Connection>::decode(const uint8_t* data, size_t length, Wiring::Connection& connection)
{
    // Decoded into locals because a field of a packed struct cannot be bound to a plain reference.
    uint64_t portIndex = 0;
    uint32_t distance = 0;
    const size_t used = deserialize(data, length, portIndex, distance);
    connection = { portIndex, distance };
    return used;
}

namespace {
// Eight bytes of port index and four of distance, without padding.
constexpr size_t connectionBytes = 12;
// One copy of a whole list is right only where memory holds the same bytes as the file; elsewhere
// the codecs go field by field.
constexpr bool bytesAsInFile
    = std::endian::native == std::endian::little && sizeof(Wiring::Connection) == connectionBytes;
} // namespace

std::shared_ptr<Wiring::ConnectionList::Buffer> Wiring::ConnectionList::written(std::vector<Connection>&& items)
{
    auto made = std::make_shared<Buffer>();
    // Counted before the move, which leaves the source vector empty. checked stays false, so
    // isOrderlyFor looks at the order when first asked.
    made->count = items.size();
    made->items = std::move(items);
    return made;
}

Wiring::ConnectionList::ConnectionList(std::initializer_list<Connection> connections)
    : ConnectionList(connections.begin(), connections.size())
{
}

Wiring::ConnectionList::ConnectionList(const std::vector<Connection>& connections)
    : ConnectionList(connections.data(), connections.size())
{
}

Wiring::ConnectionList::ConnectionList(std::vector<Connection>&& connections)
{
    // No buffer is made for an empty list, so any two empty lists share the same null and compare
    // equal at once.
    if (!connections.empty())
        buffer = written(std::move(connections));
}

Wiring::ConnectionList::ConnectionList(const Connection* first, size_t count)
{
    if (count != 0)
        buffer = written(std::vector<Connection>(first, first + count));
}

Wiring::ConnectionList Wiring::ConnectionList::fromWalk(
    std::vector<Connection>&& connections, std::optional<uint64_t> indexBound)
{
    if (!indexBound) {
        uint64_t largest = 0;
        for (const Connection& connection : connections)
            largest = std::max<uint64_t>(largest, connection.portIndex);
        // One past the largest index, so a largest index of 41 gives 42. The greatest integer
        // stays as it is, since adding one would wrap to 0 and make the list look fit for every
        // size.
        indexBound = largest == std::numeric_limits<uint64_t>::max() ? largest : largest + 1;
    }
    if (connections.empty())
        return {};
    std::shared_ptr<Buffer> made = written(std::move(connections));
    made->checked = true;
    // A bound at the end of the integers marks the list as not orderly, as isOrderlyFor would have
    // found.
    made->orderly = *indexBound != std::numeric_limits<uint64_t>::max();
    made->indexBound = *indexBound;
    ConnectionList list;
    list.buffer = std::move(made);
    return list;
}

std::shared_ptr<Wiring::ConnectionList::Buffer> Wiring::ConnectionList::composedBuffer(
    std::vector<Part>&& parts, uint64_t indexBound, size_t count, bool overlapping)
{
    auto made = std::make_shared<Buffer>();
    made->parts = std::move(parts);
    made->composed = true;
    made->overlapping = overlapping;
    made->unwritten = true;
    made->count = count;
    // Taken as checked from the start: items is empty until the list is written out, so there is
    // nothing to look at. The callers must therefore pass parts that are in order and a bound that
    // holds.
    made->checked = true;
    made->orderly = true;
    made->indexBound = indexBound;
    return made;
}

Wiring::ConnectionList Wiring::ConnectionList::compose(std::vector<Part>&& parts, uint64_t indexBound)
{
    size_t count = 0;
    for (const Part& part : parts)
        count += part.count;
    if (count == 0)
        return {};
    // The parts name different ports, so their counts add up.
    ConnectionList list;
    list.buffer = composedBuffer(std::move(parts), indexBound, count, false);
    return list;
}

// Here count cannot be the sum of the parts: parts naming ports {4, 7} and {7, 9} give three
// connections, not four. It must be exact, because writeOutBuffer sizes the vector by it: too
// small cuts the list short, too large leaves zero connections at its end.
Wiring::ConnectionList Wiring::ConnectionList::composeOverlapping(
    std::vector<Part>&& parts, uint64_t indexBound, size_t count)
{
    if (count == 0)
        return {};
    ConnectionList list;
    list.buffer = composedBuffer(std::move(parts), indexBound, count, true);
    return list;
}

const std::vector<Wiring::ConnectionList::Part>& Wiring::ConnectionList::parts() const
{
    // A reference is returned, so a list without a buffer needs an empty vector that outlives the
    // call.
    static const std::vector<Part> none;
    return buffer ? buffer->parts : none;
}

// Merges the parts into items, which is mutable so that a const list can do this on first use. The
// parts are kept, so the list still counts as composed afterwards and sameParts can still compare
// it.
const Wiring::Connection* Wiring::ConnectionList::writeOutBuffer() const
{
    std::vector<Connection>& items = buffer->items;
    items.resize(buffer->count);
    Merge merge(*buffer);
    size_t at = 0;
    while (at < items.size() && merge.next(items[at]))
        ++at;
    // Cleared only once items is filled, as begin() hands out items from then on.
    buffer->unwritten = false;
    return items.data();
}

namespace {
// Connections have no padding, so equal lists are equal bytes.
static_assert(std::has_unique_object_representations_v<Wiring::Connection>);
bool sameConnections(const Wiring::Connection* a, const Wiring::Connection* b, size_t count)
{
    // The count is tested first because an empty list's pointer may be null, which memcmp must not
    // be given.
    return count == 0 || std::memcmp(a, b, count * sizeof(Wiring::Connection)) == 0;
}

// Whether two composed lists are made of the same runs in the same way.
bool sameParts(const std::vector<Wiring::ConnectionList::Part>& a, const std::vector<Wiring::ConnectionList::Part>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t p = 0; p < a.size(); ++p) {
        // Remaps are compared by pointer, so two equal tables held apart count as different. That
        // is harmless: a false answer only sends operator== on to the connections.
        if (!a[p].source.sharesWith(b[p].source) || a[p].remap != b[p].remap || a[p].offset != b[p].offset)
            return false;
    }
    return true;
}

// Compares a list with count written connections one by one, stopping at the first difference:
// a composed list is not written out for it.
bool sameAsWritten(const Wiring::ConnectionList& list, const Wiring::Connection* written)
{
    size_t at = 0;
    // The visitor answers true at a difference, which ends forEach early, so the result is
    // negated. written must hold at least as many connections as the list; both callers compare
    // sizes first.
    return !list.forEach([&](const Wiring::Connection& connection) { return !(connection == written[at++]); });
}
} // namespace

// Goes from the cheapest test to the dearest: same buffer, size, same parts, then the connections
// themselves. No path writes a composed list out.
bool Wiring::ConnectionList::operator==(const ConnectionList& other) const
{
    if (sharesWith(other))
        return true;
    if (size() != other.size())
        return false;
    if (isComposed() && other.isComposed() && sameParts(buffer->parts, other.buffer->parts))
        return true;
    // Both buffers exist here: only empty lists lack one, and two empty lists have already
    // compared equal by sharing null.
    const bool mineWritten = !buffer->unwritten;
    const bool theirsWritten = !other.buffer->unwritten;
    if (mineWritten && theirsWritten)
        return sameConnections(begin(), other.begin(), size());
    if (mineWritten)
        return sameAsWritten(other, begin());
    if (theirsWritten)
        return sameAsWritten(*this, other.begin());
    // Neither list is written out, so both are merged in step, one connection at a time.
    Merge mine(*buffer);
    Merge theirs(*other.buffer);
    Connection a {};
    Connection b {};
    while (mine.next(a)) {
        if (!theirs.next(b) || !(a == b))
            return false;
    }
    return true;
}

bool Wiring::ConnectionList::operator==(const std::vector<Connection>& other) const
{
    return size() == other.size() && sameAsWritten(*this, other.data());
}

uint64_t Wiring::ConnectionList::indexBound() const
{
    if (!buffer)
        return 0;
    // Called only so that the bound is worked out; the answer for size 0 does not matter.
    isOrderlyFor(0);
    return buffer->indexBound;
}

bool Wiring::ConnectionList::isOrderlyFor(size_t listSize) const
{
    if (!buffer)
        return true;
    if (!buffer->checked) {
        const std::vector<Connection>& items = buffer->items;
        bool orderly = true;
        uint64_t largest = 0;
        for (size_t c = 0; c < items.size(); ++c) {
            largest = std::max<uint64_t>(largest, items[c].portIndex);
            if (c == 0)
                continue;
            const Connection& before = items[c - 1];
            const Connection& connection = items[c];
            // Strictly rising by distance, then index: (index 5, distance 1) before (index 2,
            // distance 3) passes, while index 4 before index 2 at the same distance fails.
            orderly &= before.distance < connection.distance
                || (before.distance == connection.distance && before.portIndex < connection.portIndex);
        }
        // Sorted by (distance, index), a list names a port twice only at two distances.
        if (orderly && items.size() > 1) {
            // Indices 7, 9, 7 at distances 1, 2, 4 pass the test above although 7 comes twice, so
            // a sorted copy of the indices is searched for equal neighbours.
            std::vector<uint64_t> indices(items.size());
            for (size_t c = 0; c < items.size(); ++c)
                indices[c] = items[c].portIndex;
            std::sort(indices.begin(), indices.end());
            orderly = std::adjacent_find(indices.begin(), indices.end()) == indices.end();
        }
        // No list holds a port at the end of the integers.
        buffer->orderly = orderly && largest != std::numeric_limits<uint64_t>::max();
        buffer->indexBound = largest == std::numeric_limits<uint64_t>::max() ? largest : largest + 1;
        buffer->checked = true;
    }
    // The size is compared on each call and not kept, since one buffer may serve lists of
    // different lengths: a bound of 42 fits any list of 42 ports or more.
    return buffer->orderly && buffer->indexBound <= listSize;
}

void SerialCodec<Wiring::ConnectionList>::encode(std::vector<uint8_t>& out, const Wiring::ConnectionList& connections)
{
    serialDetail::encodeCount(out, connections.size());
    const size_t at = out.size();
    out.resize(at + connectionBytes * connections.size());
    // Taken after the resize, which may move the buffer.
    uint8_t* to = out.data() + at;
    if constexpr (bytesAsInFile) {
        // begin() writes a composed list out if that has not happened yet. An empty list gives
        // null, which memcpy must not be given.
        if (!connections.empty())
            std::memcpy(to, connections.begin(), connectionBytes * connections.size());
        return;
    }
    for (const Wiring::Connection& connection : connections) {
        const uint64_t portIndex = connection.portIndex;
        const uint32_t distance = connection.distance;
        // Lowest byte first, whatever the machine's own order: index 258 becomes 2, 1 and six
        // zeros.
        for (size_t i = 0; i < 8; ++i)
            *to++ = static_cast<uint8_t>(portIndex >> (8 * i));
        for (size_t i = 0; i < 4; ++i)
            *to++ = static_cast<uint8_t>(distance >> (8 * i));
    }
}

size_t SerialCodec<Wiring::ConnectionList>::decode(
    const uint8_t* data, size_t length, Wiring::ConnectionList& connections)
{
    uint32_t count = 0;
    // The count is held against the bytes present before anything is allocated, by division so
    // that no product can overflow. With 30 bytes, 26 follow the count and hold two connections,
    // so a count of 3 is refused.
    if (!serialDetail::decodeCount(data, length, count) || (length - 4) / connectionBytes < count)
        return 0;
    const uint8_t* in = data + 4;
    if constexpr (bytesAsInFile) {
        std::vector<Wiring::Connection> decoded(count);
        if (count != 0)
            std::memcpy(static_cast<void*>(decoded.data()), in, connectionBytes * count);
        // The order read from the file is not trusted here; the new buffer is unchecked until
        // isOrderlyFor is asked.
        connections = Wiring::ConnectionList(std::move(decoded));
        return 4 + connectionBytes * count;
    }
    std::vector<Wiring::Connection> decoded(count);
    for (Wiring::Connection& connection : decoded) {
        in += SerialCodec<Wiring::Connection>::decode(in, connectionBytes, connection);
    }
    connections = Wiring::ConnectionList(std::move(decoded));
    return 4 + connectionBytes * count;
}

void SerialCodec<Wiring::Port>::encode(std::vector<uint8_t>& out, const Wiring::Port& port)
{
    // The fields must keep the order in which decode reads them. The walk marks are left out.
    serializeInto(out, port.pos, port.side, port.connections, port.machinePos);
}

size_t SerialCodec<Wiring::Port>::decode(const uint8_t* data, size_t length, Wiring::Port& port)
{
    // Decoded aside, so a failure leaves the caller's port as it was; on success its walk marks
    // start again at zero.
    Wiring::Port decoded;
    const size_t used = deserialize(data, length, decoded.pos, decoded.side, decoded.connections, decoded.machinePos);
    if (used)
        port = std::move(decoded);
    return used;
}

Wiring::Wiring(const uint8_t* data, size_t length)
{
    if (length == 0)
        return;
    const size_t used = deserialize(data, length, childPorts);
    // ports begins where childPorts ended. If childPorts could not be decoded, that place is
    // unknown and ports stays empty.
    if (used != 0 && used < length)
        deserialize(data + used, length - used, ports);
}

Wiring::~Wiring() = default;

namespace {
size_t encodedSize(const Wiring::PortList& list)
{
    // Four bytes of count, then 32 per port and 12 per connection: one port with three connections
    // takes 4 + 32 + 36 = 72. Asking for size() does not write a composed list out.
    size_t size = 4;
    for (const Wiring::Port& port : list)
        size += 32 + connectionBytes * port.connections.size();
    return size;
}
} // namespace

void Wiring::serializeState(std::vector<uint8_t>& out)
{
    savePending = false;
    // Without child lists nothing is written, not even ports, and the constructor reads the empty
    // file back as an empty network.
    if (childPorts.empty())
        return;
    // The file's size is known before it is written, so the buffer grows once.
    size_t size = 4 + encodedSize(ports);
    // Two bytes for the child's 16-bit index, then its list.
    for (const auto& [child, list] : childPorts)
        size += 2 + encodedSize(list);
    out.reserve(out.size() + size);
    serializeInto(out, childPorts, ports);
}

Wiring* Wiring::getWiringAt(WorldGridNode& node, uint64_t index)
{
    const auto& components = node.getComponents();
    if (index >= components.size())
        return nullptr;
    return dynamic_cast<Wiring*>(components[index].get());
}

Wiring* Wiring::getWiringOf(WorldGridNode& node) const
{
    if (componentIndex < 0)
        return nullptr;
    return getWiringAt(node, static_cast<uint64_t>(componentIndex));
}

Wiring::PortList* Wiring::getPortList(WorldGridNode& node) const
{
    const std::shared_ptr<WorldGridNode> parent = node.getParent();
    if (!parent) {
        // A node without a parent that is not the root has been cut from its tree, so its list has
        // no home.
        if (!node.isRoot())
            return nullptr;
        Wiring* const own = getWiringOf(node);
        return own ? &own->ports : nullptr;
    }
    Wiring* const parentWiring = getWiringOf(*parent);
    if (!parentWiring)
        return nullptr;
    // The look-up makes a missing entry, so merely asking can add an empty list to the parent. The
    // pointer survives later insertions into the map, but not the removal of its entry.
    return &parentWiring->childPorts[static_cast<uint16_t>(node.getParentIndex())];
}

glm::ivec3 Wiring::getNeighbour(glm::ivec3 pos, Side side)
{
    const int axis = side.axis();
    // Stepped as unsigned because signed overflow is undefined: one past 2147483647 becomes
    // -2147483648.
    const uint32_t coordinate = static_cast<uint32_t>(pos[axis]);
    pos[axis] = static_cast<int32_t>(side.isPositive() ? coordinate + 1u : coordinate - 1u);
    return pos;
}

// A cube of level n is 16^(n+1) blocks wide, so a step leaves it when a coordinate bit at or above
// 4n + 4 changes. From x = 15 to 16 the low five bits change: that leaves a level 0 cube (bits 4
// and up) but not a level 1 cube (bits 8 and up). From -1 to 0 every bit changes, which leaves the
// cube at each level below 7.
bool Wiring::leadsOutOfNode(glm::ivec3 pos, Side side, int level)
{
    // From level 7 on the cube spans all 32 bits, so nothing leads out, and the shift below would
    // be by 32 or more, which is undefined.
    if (level >= 7)
        return false;
    const glm::ivec3 neighbour = getNeighbour(pos, side);
    const auto bits = [](int coordinate) { return static_cast<uint32_t>(coordinate); };
    const uint32_t differing
        = (bits(pos.x) ^ bits(neighbour.x)) | (bits(pos.y) ^ bits(neighbour.y)) | (bits(pos.z) ^ bits(neighbour.z));
    const uint32_t outsideMask = ~((uint32_t(1) << (4 * level + 4)) - 1);
    return (differing & outsideMask) != 0;
}

bool ElectricWiring::isWalkableBlock(World& world, int blockId)
{
    const Block* const block = world.getBlockById(blockId);
    // An id for which the world gives no block is not walkable; the other two kinds do the same.
    return block && block->isSuffixed("Wire");
}

std::string ElectricWiring::getDumpDirName() { return "ElectricWiring"; }

bool FluidWiring::isWalkableBlock(World& world, int blockId)
{
    const Block* const block = world.getBlockById(blockId);
    return block && block->getId() == "main:fluidPipe";
}

std::string FluidWiring::getDumpDirName() { return "FluidWiring"; }

bool DataWiring::isWalkableBlock(World& world, int blockId)
{
    const Block* const block = world.getBlockById(blockId);
    return block && block->getId() == "main:dataCable";
}

std::string DataWiring::getDumpDirName() { return "DataWiring"; }

} // namespace quarrytide
