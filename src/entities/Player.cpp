#include "entities/Player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/common.hpp>

#include "foundation/SdlFunctions.h"
#include "items/IEquipment.h"
#include "items/Item.h"
#include "world/CoordinateRange.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// Box corners are computed in 64 bits and clamped, so a player near the end of the coordinate
// range or a huge view distance gives a box that stops at the range instead of wrapping.
int clampToInt(int64_t value)
{
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t floorToChunk(int64_t value) { return value & ~int64_t(15); }

// The block coordinate of a position's axis, brought into the world's range first (a number
// that is not one counts as 0) so that the conversion is always defined.
int64_t blockCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int64_t>(std::floor(std::clamp(value, -worldCoordinateLimit, worldCoordinateLimit)));
}

// The longest name the player takes: as much as a login can carry. Anything longer (a damaged or
// forged record) is cut, so the name tag built from it stays a small sprite.
std::string cappedName(std::string name)
{
    if (name.size() > Player::maxNameLength)
        name.resize(Player::maxNameLength);
    return name;
}

// Reads consecutive fields of one record, each straight into its target, and remembers how far
// it got; a field that fails stops the reading.
class RecordReader {
public:
    RecordReader(const uint8_t* data, size_t size)
        : data(data)
        , size(size)
    {
    }

    template <typename... Fields> bool read(Fields&... fields)
    {
        const size_t fieldBytes = deserialize(data + used, size - used, fields...);
        used += fieldBytes;
        return fieldBytes != 0;
    }
    // A vector in the vector layout, decoded record by record into the first kept elements in
    // place: a damaged record stops the reading with the elements before it replaced and the
    // rest as they were. Records past kept are read and dropped; a complete vector of fewer
    // records empties the elements it does not reach.
    template <typename T> bool readEach(std::vector<T>& values, size_t kept)
    {
        uint32_t count = 0;
        if (!read(count) || (count & 0x80000000u) != 0)
            return false;
        values.resize(std::max(values.size(), kept));
        for (uint32_t index = 0; index < count; ++index) {
            T value {};
            if (!read(value))
                return false;
            if (index < kept)
                values[index] = std::move(value);
        }
        for (size_t index = count; index < kept; ++index)
            values[index] = T {};
        return true;
    }
    bool hasMore() const { return used < size; }
    size_t getUsed() const { return used; }

private:
    const uint8_t* const data;
    const size_t size;
    size_t used = 0;
};
} // namespace

Player::Player(World& world, std::string typeName, uint64_t id, std::string userName)
    : CameraEntity(world, std::move(typeName), id, glm::dvec3(0.0), glm::vec3(0.0f))
    , name(cappedName(std::move(userName)))
    , slots(numSlots)
    , view(world)
{
}

Player::~Player() = default;

BoundingBox<int> Player::getViewBox() const
{
    const int64_t horizontal = int64_t(horizontalViewDistance) * 16;
    const int64_t vertical = int64_t(verticalViewDistance) * 16;
    const int64_t fx = blockCoordinate(position.x);
    const int64_t fy = blockCoordinate(position.y);
    const int64_t fz = blockCoordinate(position.z);
    BoundingBox<int> box;
    box.min = { clampToInt(floorToChunk(fx - horizontal)), clampToInt(floorToChunk(fy - horizontal)),
        clampToInt(floorToChunk(fz - vertical)) };
    box.max = { clampToInt(floorToChunk(fx) + horizontal + 16), clampToInt(floorToChunk(fy) + horizontal + 16),
        clampToInt(floorToChunk(fz + vertical) + 16) };
    return box;
}

void Player::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, position, velocity, pitch, yaw, slots, name, avatar, progress, crouching, mapPins);
}

size_t Player::decodeSavedState(const uint8_t* data, size_t size, SavedState& state)
{
    RecordReader reader(data, size);
    const auto readCrouching = [&] {
        uint8_t crouchingByte = 0;
        if (!reader.read(crouchingByte))
            return false;
        state.crouching = crouchingByte != 0;
        return true;
    };
    // The avatar and the crouching byte are never the last field: a record that ends right after
    // either was cut.
    const bool complete = reader.read(state.position, state.velocity, state.pitch, state.yaw)
        && reader.readEach(state.slots, numSlots) && reader.read(state.name) && reader.read(state.avatar)
        && reader.hasMore() && reader.read(state.progress) && readCrouching() && reader.hasMore()
        && reader.read(state.mapPins);
    state.slots.resize(numSlots);
    // A damaged record may hold any numbers; every step that follows (the view box, physics)
    // assumes a position inside the world's coordinate range. One outside it is refused whole.
    if (!complete || !isInsideWorld(state.position))
        return 0;
    return reader.getUsed();
}

size_t Player::deserializeState(const uint8_t* data, size_t size)
{
    SavedState state { position, velocity, pitch, yaw, std::move(slots), std::move(name), std::move(avatar),
        std::move(progress), crouching, std::move(mapPins) };
    const size_t used = decodeSavedState(data, size, state);
    // Moved into range, a position outside the world would stand the player in a chunk it never
    // was in: it keeps the one it had.
    if (isInsideWorld(state.position))
        position = state.position;
    velocity = state.velocity;
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z))
        velocity = glm::vec3(0.0f);
    pitch = std::isfinite(state.pitch) ? state.pitch : 0.0f;
    yaw = state.yaw;
    slots = std::move(state.slots);
    name = cappedName(std::move(state.name));
    avatar = std::move(state.avatar);
    progress = std::move(state.progress);
    crouching = state.crouching;
    mapPins = std::move(state.mapPins);
    return used;
}

bool Player::isUsingItemDirectly() { return (controlFlags & ControlFlag::crouch) != 0; }

ItemStack Player::getStackInSlot(int slot) { return slots[static_cast<size_t>(slot)]; }

bool Player::isHoldingScrewdriver()
{
    const ItemStack& held = holdingStack();
    return held.item && held.item->getId() == "main:screwdriver";
}

void Player::setStackInSlot(int slot, ItemStack stack)
{
    slots[static_cast<size_t>(slot)] = std::move(stack);
    sendSlotUpdate(slot, slots[static_cast<size_t>(slot)]);
}

bool Player::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (slot < firstEquipmentSlot || stack.isEmpty())
        return true;
    return dynamic_cast<IEquipment*>(stack.item) != nullptr;
}

void Player::writeChat(const std::string& text, glm::vec3 color)
{
    chatLines.push_back({ color, text, chatClock ? chatClock() : static_cast<uint32_t>(sdl::SDL_GetTicks()) });
    if (chatLines.size() > maxReceivedChatLines)
        chatLines.pop_front();
    world.onChatWritten(*this, text, color);
}

void Player::writeStandingChat(const std::string& text, glm::vec3 color)
{
    chatLines.push_back({ color, text, chatClock ? chatClock() : static_cast<uint32_t>(sdl::SDL_GetTicks()), true });
    if (chatLines.size() > maxReceivedChatLines)
        chatLines.pop_front();
}

void Player::endStandingChat()
{
    const uint32_t now = chatClock ? chatClock() : static_cast<uint32_t>(sdl::SDL_GetTicks());
    for (ChatEntry& line : chatLines) {
        if (line.standing) {
            line.standing = false;
            line.time = now;
        }
    }
}

void SerialCodec<Player::MapPin>::encode(std::vector<uint8_t>& out, const Player::MapPin& pin)
{
    serializeInto(out, pin.name, pin.position, pin.visible, pin.reserved);
}

size_t SerialCodec<Player::MapPin>::decode(const uint8_t* data, size_t length, Player::MapPin& pin)
{
    Player::MapPin decoded;
    const size_t used = deserialize(data, length, decoded.name, decoded.position, decoded.visible, decoded.reserved);
    if (used)
        pin = std::move(decoded);
    return used;
}

} // namespace quarrytide
