#include "entities/Player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <SDL2/SDL_timer.h>

#include <glm/common.hpp>

#include "items/IEquipment.h"
#include "items/Item.h"
#include "world/LocalWorld.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// Block coordinates are 32-bit integers: a position outside them is outside the world.
constexpr double worldCoordinateMin = std::numeric_limits<int32_t>::min();
constexpr double worldCoordinateMax = std::numeric_limits<int32_t>::max();

// Box corners are computed in 64 bits and clamped, so a player near the end of the coordinate
// range or a huge view distance gives a box that stops at the range instead of wrapping.
int clampToInt(int64_t value)
{
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t floorToChunk(int64_t value) { return value & ~int64_t(15); }

constexpr float fullTurn = 6.283f;
constexpr size_t digStateMessageSize = 32;
constexpr size_t selectSlotMessageSize = 8;

// Whether a message of this type may come from where this copy's messages come from. The slot
// contents, the dig state and achievements are the authoritative side's to send; a server's
// copy of a player receives from the client and must not take them.
bool isAcceptedFrom(World& world, Player::MessageType type)
{
    using Type = Player::MessageType;
    if (type != Type::SlotUpdate && type != Type::DigState && type != Type::AchievementUnlocked)
        return true;
    const auto* const localWorld = dynamic_cast<const LocalWorld*>(&world);
    return !localWorld || !localWorld->hasRemotePlayers();
}

template <typename... Values> std::vector<uint8_t> message(Player::MessageType type, const Values&... values)
{
    return serialize(static_cast<uint32_t>(type), values...);
}
} // namespace

Player::Player(World& world, std::string typeName, uint64_t id, std::string userName)
    : CameraEntity(world, std::move(typeName), id, glm::dvec3(0.0), glm::vec3(0.0f))
    , name(std::move(userName))
    , slots(numSlots)
    , view(world)
{
}

BoundingBox<int> Player::getViewBox() const
{
    const int64_t horizontal = int64_t(horizontalViewDistance) * 16;
    const int64_t vertical = int64_t(verticalViewDistance) * 16;
    const int64_t fx = static_cast<int64_t>(std::floor(position.x));
    const int64_t fy = static_cast<int64_t>(std::floor(position.y));
    const int64_t fz = static_cast<int64_t>(std::floor(position.z));
    BoundingBox<int> box;
    box.min = { clampToInt(floorToChunk(fx - horizontal)), clampToInt(floorToChunk(fy - horizontal)),
        clampToInt(floorToChunk(fz - vertical)) };
    box.max = { clampToInt(floorToChunk(fx) + horizontal + 16), clampToInt(floorToChunk(fy) + horizontal + 16),
        clampToInt(floorToChunk(fz + vertical) + 16) };
    return box;
}

void Player::update()
{
    world.onPlayerUpdateBegins(*this);
    wrapYaw();
    world.onPlayerUpdateOver(*this);
}

void Player::wrapYaw()
{
    // A saved or sent angle may be anything: one far outside a turn is brought back in one step
    // (stepping a turn at a time would never end), one that is not a number faces north.
    if (!std::isfinite(yaw))
        yaw = 0.0f;
    if (yaw < -fullTurn || yaw >= 2.0f * fullTurn)
        yaw = std::fmod(yaw, fullTurn);
    while (yaw < 0.0f)
        yaw += fullTurn;
    while (yaw >= fullTurn)
        yaw -= fullTurn;
}

void Player::draw(GraphicsContext&, WorldDisplay&) { }

void Player::onMessage(const void* data, size_t size)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    uint32_t rawType = 0;
    if (!deserialize(bytes, size, rawType))
        return;
    const auto type = static_cast<MessageType>(rawType);
    if (!isAcceptedFrom(world, type))
        return;
    const uint8_t* const payload = bytes + 4;
    const size_t payloadSize = size - 4;
    switch (type) {
    case MessageType::SelectSlot: {
        if (size != selectSlotMessageSize)
            break;
        int32_t slot = 0;
        deserialize(payload, payloadSize, slot);
        // The slot comes from another copy, on a server from the client: only hotbar slots.
        if (slot >= 0 && slot < numHotbarSlots)
            selectedSlot = slot;
        return;
    }
    case MessageType::SlotUpdate: {
        uint32_t slot = 0;
        ItemStack stack;
        if (deserialize(payload, payloadSize, slot, stack) != payloadSize || slot >= numSlots)
            return;
        slots[slot] = std::move(stack);
        return;
    }
    case MessageType::OpenController:
        break;
    case MessageType::DigState:
        if (size != digStateMessageSize)
            break;
        deserialize(payload, payloadSize, digActive, digPosition, digProgress, digPower, digRequired);
        return;
    case MessageType::AchievementUnlocked: {
        std::string milestone;
        uint8_t achievement = 0;
        if (deserialize(payload, payloadSize, milestone, achievement))
            progress[milestone] |= uint64_t(1) << (achievement % 64);
        return;
    }
    case MessageType::CloseController:
    case MessageType::ControllerCall:
    case MessageType::ControllerReturn:
    case MessageType::OpenInventory:
    case MessageType::OpenMap:
        return;
    default:
        break;
    }
    world.onPlayerMessage(*this, data, size);
}

void Player::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, position, velocity, pitch, yaw, slots, name, avatar, progress, crouching, mapPins);
}

size_t Player::deserializeState(const uint8_t* data, size_t size)
{
    const glm::dvec3 previousPosition = position;
    size_t used
        = deserialize(data, size, position, velocity, pitch, yaw, slots, name, avatar, progress, crouching, mapPins);
    slots.resize(numSlots);
    // A damaged record may hold any numbers; every step that follows (the view box, physics)
    // assumes a finite position inside the world's coordinate range.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        position = previousPosition;
        used = 0;
    }
    position = glm::clamp(position, glm::dvec3(worldCoordinateMin), glm::dvec3(worldCoordinateMax));
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z))
        velocity = glm::vec3(0.0f);
    if (!std::isfinite(pitch))
        pitch = 0.0f;
    return used;
}

glm::dvec3 Player::getEyePos()
{
    const double height = crouching ? 1.875 : 2.5;
    return position + glm::dvec3(0.0, 0.0, height - 0.25);
}

bool Player::isUsingItemDirectly() { return (controlFlags & ControlFlag::crouch) != 0; }

glm::vec3 Player::getForwardVector() const
{
    const float cosPitch = std::cos(pitch);
    return { cosPitch * std::sin(yaw), cosPitch * std::cos(yaw), -std::sin(pitch) };
}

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

void Player::sendSlotUpdate(int slot, ItemStack& stack)
{
    const std::vector<uint8_t> bytes = message(MessageType::SlotUpdate, static_cast<uint32_t>(slot), stack);
    sendMessage(bytes.data(), bytes.size());
}

void Player::writeChat(const std::string& text, glm::vec3 color)
{
    chatLines.push_back({ color, text, static_cast<uint32_t>(SDL_GetTicks()) });
    if (chatLines.size() > maxChatLines)
        chatLines.pop_front();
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

}  // namespace quarrytide
