// The player messages: what each copy of a player sends, and what it does with what arrives.

#include "entities/Player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <glm/geometric.hpp>

#include "entities/ItemEntity.h"
#include "entities/MilestoneRegistry.h"
#include "foundation/Color.h"
#include "foundation/Sound.h"
#include "items/IEquipment.h"
#include "items/Item.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"
#include "world/World.h"

namespace quarrytide {

namespace {
constexpr size_t typeSize = 4;
constexpr size_t selectSlotMessageSize = 8;
constexpr size_t digStateMessageSize = 32;
// The u32 type and the u64 call id before a panel call's command name or a result's bytes.
constexpr size_t controllerMessageHeaderSize = 12;
// A stack dropped from the cursor lands this far ahead of the feet and flies this fast.
constexpr double droppedStackDistance = 1.2;
constexpr float droppedStackSpeed = 0.4f;
// The server's bound on a reported position: how far a client may have moved per tick since the
// server last took its position, and the slack for rounding and for a tick's offset between the
// two sides. Walking, sprinting and falling stay well inside it; free flight moves further. The
// same per-tick figure bounds a reported velocity.
constexpr double blocksPerTick = 2.0;
constexpr double noclipBlocksPerTick = 4.0;
constexpr double movementSlack = 2.0;
// The most ticks without a report that the bound allows for: a few ticks of lag. A client silent
// for longer does not earn a longer jump.
constexpr uint32_t maxSilentTicks = 10;
// The longest step of the sweep from the server's position to a reported one: shorter than the
// thinnest block, so no wall is stepped over.
constexpr double sweepStep = 0.4;

const std::string inventoryPanelName = "main:PlayerInventoryController";
const std::string mapPanelName = "main:MapController";

// Messages that only the authoritative side sends: a server's copy receives them only from its
// client, which may not set slots, panels, dig state, achievements or pins.
bool isSentOnlyByAuthority(Player::MessageType type)
{
    using Type = Player::MessageType;
    return type == Type::SlotUpdate || type == Type::OpenController || type == Type::DigState
        || type == Type::AchievementUnlocked || type == Type::MapPins;
}

template <typename... Values> std::vector<uint8_t> playerMessage(Player::MessageType type, const Values&... values)
{
    return serialize(static_cast<uint32_t>(type), values...);
}
} // namespace

Player::Audience Player::audienceOf(const uint8_t* data, size_t size)
{
    uint32_t rawType = 0;
    if (!deserialize(data, size, rawType))
        return Audience::OwnUser;
    switch (static_cast<MessageType>(rawType)) {
    case MessageType::SelectSlot:
        return Audience::OtherUsers;
    case MessageType::PlayerState:
    case MessageType::DigState:
        return Audience::EveryUser;
    case MessageType::SlotUpdate: {
        uint32_t slot = 0;
        if (!deserialize(data + typeSize, size - typeSize, slot))
            return Audience::OwnUser;
        return slot < static_cast<uint32_t>(numHotbarSlots) ? Audience::EveryUser : Audience::OwnUser;
    }
    default:
        return Audience::OwnUser;
    }
}

bool Player::isServerCopy() const
{
    const auto* const localWorld = dynamic_cast<const LocalWorld*>(&world);
    return localWorld && localWorld->hasRemotePlayers();
}

bool Player::isAuthoritative() const { return world.isLocal(); }

void Player::onMessage(const void* data, size_t size)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    uint32_t rawType = 0;
    if (!deserialize(bytes, size, rawType))
        return;
    const auto type = static_cast<MessageType>(rawType);
    if (isServerCopy() && isSentOnlyByAuthority(type))
        return;
    const uint8_t* const payload = bytes + typeSize;
    const size_t payloadSize = size - typeSize;
    switch (type) {
    case MessageType::SelectSlot: {
        if (size != selectSlotMessageSize)
            break;
        int32_t slot = 0;
        deserialize(payload, payloadSize, slot);
        if (slot >= 0 && slot < numHotbarSlots)
            selectedSlot = slot;
        return;
    }
    case MessageType::OpenController:
        if (world.isLocal())
            break;
        openControllerFromServer(payload, payloadSize);
        return;
    case MessageType::SlotUpdate: {
        uint32_t slot = 0;
        ItemStack stack;
        if (deserialize(payload, payloadSize, slot, stack) != payloadSize || slot >= numSlots)
            return;
        slots[slot] = std::move(stack);
        return;
    }
    case MessageType::CloseController:
        closeController();
        return;
    case MessageType::ControllerCall:
    case MessageType::ControllerReturn:
        onControllerMessage(type, bytes, size);
        return;
    case MessageType::OpenInventory:
        connectController(inventoryPanelName);
        return;
    case MessageType::DigState:
        if (size != digStateMessageSize)
            break;
        deserialize(payload, payloadSize, digActive, digPosition, digProgress, digPower, digRequired);
        updateDigSound();
        return;
    case MessageType::AchievementUnlocked: {
        std::string milestone;
        uint8_t achievement = 0;
        // Only milestones of the catalogue get a progress word: a server naming others would
        // otherwise grow the map with every new name.
        if (deserialize(payload, payloadSize, milestone, achievement) && milestoneRegistry.getMilestone(milestone))
            progress[milestone] |= uint64_t(1) << (achievement % 64);
        return;
    }
    case MessageType::OpenMap:
        openMap();
        return;
    default:
        break;
    }
    world.onPlayerMessage(*this, data, size);
}

void Player::openControllerFromServer(const uint8_t* payload, size_t payloadSize)
{
    std::string panelName;
    const size_t used = deserialize(payload, payloadSize, panelName);
    if (!used || used != payloadSize)
        return;
    controller.reset();
    if (IPlayerControllerFactory* const factory = getPlayerControllerFactory())
        controller = factory->createPlayerController(*this, panelName);
}

// The stack carried on the cursor is dropped: the authoritative side drops its own held stack,
// which its panel kept, and never a stack the client names.
void Player::closeController()
{
    auto* const localWorld = dynamic_cast<LocalWorld*>(&world);
    if (!localWorld)
        return;
    controller.reset();
    if (heldStack.isEmpty())
        return;
    const glm::vec3 forward = getForwardVector();
    ItemStack dropped = std::move(heldStack);
    heldStack = ItemStack();
    localWorld->spawn<ItemEntity>(position + glm::dvec3(forward) * droppedStackDistance,
        velocity + forward * droppedStackSpeed, std::move(dropped));
}

void Player::onControllerMessage(MessageType type, const uint8_t* bytes, size_t size)
{
    if (size <= controllerMessageHeaderSize)
        return;
    uint64_t callId = 0;
    deserialize(bytes + typeSize, sizeof(callId), callId);
    const uint8_t* rest = bytes + controllerMessageHeaderSize;
    size_t restSize = size - controllerMessageHeaderSize;
    if (type == MessageType::ControllerReturn) {
        // The bytes stay with the message's sender for the whole call.
        if (controller)
            controller->resolve(callId, rest, restSize);
        return;
    }
    // The name runs up to its 0 byte; a call carries at least one argument byte after it.
    const auto* const nameEnd = static_cast<const uint8_t*>(std::memchr(rest, 0, restSize));
    if (!nameEnd)
        return;
    const std::string_view command(reinterpret_cast<const char*>(rest), static_cast<size_t>(nameEnd - rest));
    const size_t nameBytes = command.size() + 1;
    if (nameBytes >= restSize)
        return;
    rest += nameBytes;
    restSize -= nameBytes;
    if (controller)
        controller->dispatch(callId, command, rest, restSize);
}

void Player::openMap()
{
    uint8_t level = 0;
    for (int slot = firstEquipmentSlot; slot < numSlots; ++slot) {
        auto* const equipment = dynamic_cast<IEquipment*>(slots[static_cast<size_t>(slot)].item);
        if (equipment)
            level = std::max(level, static_cast<uint8_t>(equipment->getMapLevel()));
    }
    if (level == 0) {
        writeChat("You do not have a map equipped.", glm::vec3(Color::error));
        return;
    }
    connectController(mapPanelName, level);
}

void Player::connectControllerWith(const std::string& panelName, const std::vector<uint8_t>& arguments)
{
    if (controller)
        return;
    IPlayerControllerFactory* const factory = getPlayerControllerFactory();
    if (!factory)
        return;
    controller = factory->createPlayerController(*this, panelName);
    if (!controller)
        return;
    const std::vector<uint8_t> bytes = playerMessage(MessageType::OpenController, panelName);
    sendMessage(bytes.data(), bytes.size());
    // Sending may have come back into this object (a single-player world), which leaves the
    // panel alone: it is still the one just made.
    if (controller)
        controller->onConnect(arguments.data(), arguments.size());
}

void Player::onRightClick()
{
    const std::vector<uint8_t> bytes = playerMessage(MessageType::Interact, glm::vec3(getEyePos()), getForwardVector());
    sendMessage(bytes.data(), bytes.size());
}

void Player::onSetHUD(int key)
{
    if (key < 0 || key >= numHotbarSlots)
        return;
    selectedSlot = key >= 1 ? key - 1 : numHotbarSlots - 1;
    digActive = 0;
    // The dig of the slot left is over here; the next dig state sounds of the new slot's tool.
    if (digSound)
        digSound->setSound(Sound::NONE);
    const std::vector<uint8_t> bytes = playerMessage(MessageType::SelectSlot, selectedSlot);
    sendMessage(bytes.data(), bytes.size());
}

void Player::onOpenInventory() { sendPlayerMessage(MessageType::OpenInventory, nullptr, 0); }

void Player::onDrop() { sendPlayerMessage(MessageType::DropItem, nullptr, 0); }

void Player::onOpenMap() { sendPlayerMessage(MessageType::OpenMap, nullptr, 0); }

void Player::sendChat(const std::string& text)
{
    sendPlayerMessage(MessageType::ChatLine, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Player::disconnectController()
{
    controller.reset();
    const ItemStack carried = heldStack;
    const std::vector<uint8_t> bytes = playerMessage(MessageType::CloseController, carried);
    sendMessage(bytes.data(), bytes.size());
    heldStack = ItemStack();
}

void Player::sendPlayerMessage(MessageType type, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes = serialize(static_cast<uint32_t>(type));
    if (size)
        bytes.insert(bytes.end(), data, data + size);
    sendMessage(bytes.data(), bytes.size());
}

void Player::sendSlotUpdate(int slot, ItemStack& stack)
{
    const std::vector<uint8_t> bytes = playerMessage(MessageType::SlotUpdate, static_cast<uint32_t>(slot), stack);
    sendMessage(bytes.data(), bytes.size());
}

void Player::onSlotUpdated(int slot) { sendSlotUpdate(slot, slots[static_cast<size_t>(slot)]); }

bool Player::teleport(glm::vec3 target)
{
    if (!isInsideWorld(glm::dvec3(target)))
        return false;
    position = glm::dvec3(target);
    controlFlags |= ControlFlag::forcedPosition;
    ticksSinceAcceptedPosition = 0;
    sendPlayerState();
    return true;
}

void Player::setNoclip(bool on)
{
    noclip = on;
    sendPlayerState();
}

void Player::sendDigUpdate()
{
    const std::vector<uint8_t> bytes
        = playerMessage(MessageType::DigState, digActive, digPosition, digProgress, digPower, digRequired);
    sendMessage(bytes.data(), bytes.size());
}

void Player::shareSelectedSlot()
{
    if (!isServerCopy())
        return;
    sharedSlot = selectedSlot;
    const std::vector<uint8_t> bytes = playerMessage(MessageType::SelectSlot, selectedSlot);
    sendMessage(bytes.data(), bytes.size());
}

void Player::onMapPinsUpdated()
{
    const std::vector<uint8_t> bytes = playerMessage(MessageType::MapPins, mapPins);
    sendMessage(bytes.data(), bytes.size());
}

// Movement state: type, 4 bytes of padding, position, velocity, yaw, pitch, flags, noclip and
// 7 bytes of padding; 64 bytes in all.
void Player::sendMovementState(const MovementState& state)
{
    const std::vector<uint8_t> bytes
        = playerMessage(MessageType::PlayerState, uint32_t(0), state.position, state.velocity, state.yaw, state.pitch,
            state.controlFlags, static_cast<uint8_t>(state.noclip), std::array<uint8_t, 7> {});
    sendMessage(bytes.data(), bytes.size());
}

void Player::sendPlayerState() { sendMovementState(currentMovementState()); }

Player::MovementState Player::currentMovementState() const
{
    return { position, velocity, yaw, pitch, controlFlags, noclip };
}

std::optional<Player::MovementState> Player::decodeMovementState(const uint8_t* data, size_t size)
{
    if (size != playerStateMessageSize)
        return std::nullopt;
    uint32_t type = 0;
    uint32_t padding = 0;
    uint8_t noclipByte = 0;
    MovementState state;
    deserialize(data, size, type, padding, state.position, state.velocity, state.yaw, state.pitch, state.controlFlags,
        noclipByte);
    state.noclip = noclipByte != 0;
    // No copy takes a state that would leave the world's numbers or its coordinate range.
    const bool valid = isInsideWorld(state.position) && std::isfinite(state.velocity.x)
        && std::isfinite(state.velocity.y) && std::isfinite(state.velocity.z) && std::isfinite(state.yaw)
        && std::isfinite(state.pitch);
    if (type != static_cast<uint32_t>(MessageType::PlayerState) || !valid)
        return std::nullopt;
    return state;
}

double Player::movementPerTick() const { return noclip ? noclipBlocksPerTick : blocksPerTick; }

double Player::movementBound() const
{
    const uint32_t ticks = std::min(ticksSinceAcceptedPosition, maxSilentTicks);
    return movementPerTick() * (double(ticks) + 1.0) + movementSlack;
}

// The box moves from one place to the other as a step up or a jump does: it rises at the start
// to the higher of the two heights, crosses there and comes down at the end. Every probe on that
// path, at most sweepStep apart, must be free of blocks and in ready chunks.
bool Player::canSweepTo(glm::dvec3 target)
{
    const double top = std::max(position.z, target.z);
    const std::array<glm::dvec3, 4> corners { position, glm::dvec3(position.x, position.y, top),
        glm::dvec3(target.x, target.y, top), target };
    for (size_t leg = 0; leg + 1 < corners.size(); ++leg) {
        const glm::dvec3 from = corners[leg];
        const glm::dvec3 to = corners[leg + 1];
        const int steps = static_cast<int>(std::ceil(glm::distance(from, to) / sweepStep));
        for (int step = 1; step <= steps; ++step) {
            if (PhysicsEntity::canGoTo(from + (to - from) * (double(step) / double(steps))) != true)
                return false;
        }
    }
    return true;
}

bool Player::isReachable(const MovementState& state)
{
    // In double precision: a float velocity near its largest value has no float length.
    const double speed = glm::length(glm::dvec3(state.velocity));
    if (!(speed <= movementPerTick()) || !(glm::distance(state.position, position) <= movementBound()))
        return false;
    if (canGoTo(state.position) != true)
        return false;
    // Free flight passes through blocks.
    return noclip || canSweepTo(state.position);
}

void Player::checkClientState(const uint8_t* data, size_t size)
{
    const std::optional<MovementState> state = decodeMovementState(data, size);
    if (!state)
        return;
    if (controlFlags & ControlFlag::forcedPosition) {
        // Until the client echoes the correction, its states were made before it saw it.
        if (!(state->controlFlags & ControlFlag::forcedPosition))
            return;
        controlFlags &= ~uint32_t(ControlFlag::forcedPosition);
    }
    controlFlags = state->controlFlags & ~uint32_t(ControlFlag::forcedPosition);
    if (isReachable(*state)) {
        position = state->position;
        velocity = state->velocity;
        yaw = state->yaw;
        pitch = state->pitch;
        ticksSinceAcceptedPosition = 0;
        return;
    }
    controlFlags |= ControlFlag::forcedPosition;
    ticksSinceAcceptedPosition = 0;
    sendPlayerState();
}

void Player::adoptServerState(const uint8_t* data, size_t size, Copy copy)
{
    const std::optional<MovementState> state = decodeMovementState(data, size);
    if (!state)
        return;
    // A copy stuck in a block (or in chunks still loading) takes the server's place whatever
    // the flags say.
    if (canGoTo(position) != true) {
        position = state->position;
        velocity = state->velocity;
        noclip = state->noclip;
        return;
    }
    if (copy == Copy::OwnPlayer) {
        noclip = state->noclip;
        if (!(state->controlFlags & ControlFlag::forcedPosition))
            return;
        position = state->position;
        velocity = state->velocity;
        yaw = state->yaw;
        pitch = state->pitch;
        MovementState echo = *state;
        echo.controlFlags = controlFlags | ControlFlag::forcedPosition;
        echo.noclip = noclip;
        sendMovementState(echo);
        return;
    }
    // Another user's copy runs on by its own physics and snaps only when it drifts.
    controlFlags = state->controlFlags;
    noclip = state->noclip;
    if (glm::length(state->velocity - velocity) > 1.0f)
        velocity = state->velocity;
    if (glm::distance(state->position, position) > 5.0 * double(glm::length(velocity)))
        position = state->position;
    yaw = state->yaw;
    pitch = state->pitch;
}

} // namespace quarrytide
