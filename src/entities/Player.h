#pragma once
// The entity of one user in a world. The same class runs on a server (one per connected user),
// on a client (a copy of every player) and in a single-player world (the one local player).
// The copies keep each other up to date with player messages; the player state record is what
// a world file keeps of a player ("singleplayer.dat" in a single-player world).

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "world/WorldView.h"
#include "entities/CameraEntity.h"
#include "foundation/BoundingBox.h"
#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "entities/UserPermission.h"
#include "entities/VoxelSprite.h"
#include "storage/Serialization.h"

namespace quarrytide {

class Player : public CameraEntity, public IInventory {
public:
    // Bits of controlFlags: the user's input held down, and the forced-position mark.
    enum ControlFlag : uint32_t {
        left = 0x1,
        right = 0x2,
        forward = 0x4,
        backwards = 0x8,
        jump = 0x10,
        dig = 0x20,
        crouch = 0x40,
        forcedPosition = 0x80,
        sprint = 0x100,
        thrust = 0x200,
    };

    // The first u32 of every player message.
    enum class MessageType : uint32_t {
        Interact = 0,
        SelectSlot = 1,
        SlotUpdate = 2,
        PlayerState = 3,
        OpenController = 4,
        CloseController = 5,
        ControllerCall = 6,
        ControllerReturn = 7,
        OpenInventory = 8,
        DigState = 9,
        ChatLine = 10,
        DropItem = 11,
        AchievementUnlocked = 12,
        OpenMap = 13,
        MapPins = 14,
    };

    struct MapPin {
        std::string name;
        glm::ivec2 position { 0 };
        bool visible = true;
        std::array<uint8_t, 8> reserved {};

        bool operator==(const MapPin&) const = default;
    };

    struct ChatEntry {
        glm::vec3 color { 1.0f };
        std::string text;
        // SDL ticks when the line was added.
        uint32_t time = 0;
    };

    static constexpr int numSlots = 54;
    static constexpr int numHotbarSlots = 10;
    static constexpr int firstEquipmentSlot = 50;
    static constexpr size_t maxChatLines = 15;

    Player(World& world, std::string typeName, uint64_t id, std::string userName = "");

    // One tick: the world's start of the player's update, the look wrapped, the world's end of it.
    void update() override;
    void draw(GraphicsContext& ctx, WorldDisplay& display) override;
    // Slot selection, slot updates, dig state and achievements here; the rest goes to the world.
    void onMessage(const void* data, size_t size) override;
    // The player state record.
    void serializeState(std::vector<uint8_t>& out) override;
    // Reads the record field by field, keeping what decoded before a failure; the inventory
    // always ends up with 54 slots. The bytes used, 0 for failure.
    size_t deserializeState(const uint8_t* data, size_t size) override;
    glm::dvec3 getEyePos() override;
    // Whether the crouch key is held.
    bool isUsingItemDirectly() override;

    // The chunk-aligned, half-open box of blocks that the player keeps loaded: whole chunks
    // from the view distance below the player's chunk to the view distance above it.
    BoundingBox<int> getViewBox() const;
    // The view distance in chunks, sideways and up and down; the session hands it down from its
    // settings.
    void setViewDistance(int horizontal, int vertical)
    {
        horizontalViewDistance = horizontal;
        verticalViewDistance = vertical;
    }
    // The look direction.
    glm::vec3 getForwardVector() const;
    // Brings yaw into [0, 6.283).
    void wrapYaw();

    // The stack in the selected hotbar slot.
    ItemStack& holdingStack() { return slots[static_cast<size_t>(selectedSlot)]; }
    int getSelectedSlot() const { return selectedSlot; }
    // Whether the selected slot holds the screwdriver, which turns blocks and casing ports.
    bool isHoldingScrewdriver();
    std::string getName() const { return name; }
    bool hasPermission(UserPermission permission) const { return permissions.test(permission); }

    // The inventory: 54 slots, of which 50 to 53 hold equipment. setStackInSlot sends the slot
    // to the player's other copies and does not ask isAllowedStackInSlot.
    int getNumSlots() override { return numSlots; }
    ItemStack getStackInSlot(int slot) override;
    void setStackInSlot(int slot, ItemStack stack) override;
    // Slots below 50 take anything; the equipment slots only empty stacks and equipment.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Sends one inventory slot to the player's other copies (message 2).
    void sendSlotUpdate(int slot, ItemStack& stack);
    // Adds a chat line for this user; the oldest goes beyond 15 lines.
    void writeChat(const std::string& text, glm::vec3 color);
    const std::list<ChatEntry>& getChatLines() const { return chatLines; }

    int horizontalViewDistance = 16;
    int verticalViewDistance = 16;
    UserPermissions permissions;
    // The hotbar slot in use, 0 to 9.
    int32_t selectedSlot = 0;
    // The user name; empty in a single-player world.
    std::string name;
    uint32_t digActive = 0;
    glm::ivec3 digPosition { 0 };
    float digProgress = 0.0f;
    float digPower = 0.0f;
    float digRequired = 0.0f;
    VoxelSprite avatar;
    bool crouching = false;
    // Per milestone id, the bits of the completed achievements.
    std::unordered_map<std::string, uint64_t> progress;
    std::vector<MapPin> mapPins;
    std::list<ChatEntry> chatLines;
    std::vector<ItemStack> slots;
    uint32_t controlFlags = 0;
    // Keeps the chunks around the player loaded; its box is set from getViewBox every tick.
    WorldView view;
};

// The name, x and y as i32, the visible byte and the 8 reserved bytes.
template <> struct SerialCodec<Player::MapPin> {
    static void encode(std::vector<uint8_t>& out, const Player::MapPin& pin);
    static size_t decode(const uint8_t* data, size_t length, Player::MapPin& pin);
};

}  // namespace quarrytide
