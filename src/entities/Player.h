#pragma once
// The entity of one user in a world. The same class runs on a server (one per connected user),
// on a client (a copy of every player) and in a single-player world (the one local player).
// The copies keep each other up to date with player messages; the player state record is what
// a world file keeps of a player ("singleplayer.dat" in a single-player world).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "entities/CameraEntity.h"
#include "entities/IPlayerController.h"
#include "entities/MovementPhysics.h"
#include "entities/UserPermission.h"
#include "entities/VoxelSprite.h"
#include "foundation/BoundingBox.h"
#include "items/IInventory.h"
#include "items/ITool.h"
#include "items/ItemStack.h"
#include "storage/Serialization.h"
#include "storage/StoredFileKind.h"
#include "world/ISoundSource.h"
#include "world/WorldView.h"

namespace quarrytide {

class Model;
class IWorldPainter;

class Player : public CameraEntity, public IInventory, public IControlledBody {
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
    // An Interact message: its type, then the eye position and the look direction as three floats
    // each.
    static constexpr size_t interactMessageSize = 4 + 2 * 3 * sizeof(float);

    // A player keeps at most this many map pins, with names of at most this many bytes, so that no
    // client can grow the player's file without end.
    static constexpr size_t maxMapPins = 64;
    struct MapPin {
        static constexpr size_t maxNameBytes = 32;

        std::string name;
        glm::ivec2 position { 0 };
        bool visible = true;
        std::array<uint8_t, 8> reserved {};

        bool operator==(const MapPin&) const = default;
    };

    // The fields of the player state record, in its order: what a saved player is.
    struct SavedState {
        glm::dvec3 position { 0.0 };
        glm::vec3 velocity { 0.0f };
        float pitch = 0.0f;
        float yaw = 0.0f;
        std::vector<ItemStack> slots;
        std::string name;
        VoxelSprite avatar;
        std::unordered_map<std::string, uint64_t> progress;
        bool crouching = false;
        std::vector<MapPin> mapPins;
    };

    struct ChatEntry {
        glm::vec3 color { 1.0f };
        std::string text;
        // SDL ticks when the line was added, read from chatClock; for a standing line, when it
        // stopped standing.
        uint32_t time = 0;
        // Shown in full, not fading, until endStandingChat.
        bool standing = false;
    };

    static constexpr int numSlots = 54;
    static constexpr int numHotbarSlots = 10;
    static constexpr int firstEquipmentSlot = 50;
    // The sent lines the chat field browses, and the received lines kept for the chat to show
    // and scroll back through.
    static constexpr size_t maxChatLines = 15;
    static constexpr size_t maxReceivedChatLines = 100;

    // The quantities of the player's body, in blocks and radians.
    static constexpr double halfWidth = 0.4;
    static constexpr double standingHeight = 2.5;
    static constexpr double crouchingHeight = 1.875;
    static constexpr double eyeBelowTop = 0.25;
    static constexpr double stepUpHeight = 0.5;
    // How far below a crouching player's box the ground may fall away before the player stops.
    static constexpr double edgeTestDepth = 0.6;
    static constexpr float noclipStep = 0.6f;
    static constexpr float quarterTurn = 1.57075f;
    static constexpr float fullTurn = 6.283f;
    static constexpr double thirdPersonRange = 4.0;
    // How far the third-person camera keeps from a block on its ray, so that its near plane (0.1
    // ahead, about 0.15 to a corner) stays out of the block.
    static constexpr double thirdPersonClearance = 0.25;
    static constexpr size_t playerStateMessageSize = 64;

    // Which clients of a server get a player message (type first). The player's own user alone:
    // its panels and their calls, its inventory and cursor, its milestones and map pins, and a
    // message too short for its type. Every user: its movement (message 3), its digging (message
    // 9) and its hotbar slots (message 2 for slots 0 to 9), which hold what it carries in hand and
    // what lights it. The other users alone: the hotbar slot in use (message 1), which tells their
    // copies the tool its digging sounds of, and which its own client chose itself.
    enum class Audience { OwnUser, EveryUser, OtherUsers };
    static Audience audienceOf(const uint8_t* data, size_t size);
    // Whether the message is for the player's own user alone.
    static bool isPrivateMessage(const uint8_t* data, size_t size)
    {
        return audienceOf(data, size) == Audience::OwnUser;
    }
    // The longest user name a player keeps, in bytes: the most a login request can carry.
    static constexpr size_t maxNameLength = 254;
    // The most milestones a build defines; a test holds the registry to it.
    static constexpr size_t maxMilestones = 256;
    // The largest sound state record: position, velocity, pitch and yaw (40 bytes), the slot
    // list, the name, the avatar sprite at the largest size a reader takes (1 MiB of voxels), a
    // progress word for every milestone, the crouching byte and the map pins at their cap (64 of
    // a 32-byte name with its 0 byte, a position, a flag and 8 reserved bytes): about 1.08 MB,
    // nearly all avatar.
    static constexpr size_t largestStateFile = 40 + 4 + numSlots * maxStackRecordBytes + maxNameLength + 1
        + VoxelSprite::maxFileSize + 4 + maxMilestones * (maxKindIdBytes + 1 + 8) + 1 + 4
        + maxMapPins * (MapPin::maxNameBytes + 1 + 8 + 1 + 8);
    static constexpr StoredFileKind stateFileKind { "player file", uint64_t(2) << 20 };
    static_assert(largestStateFile <= stateFileKind.maxSize);

    Player(World& world, std::string typeName, uint64_t id, std::string userName = "");
    ~Player() override;

    // One tick: the panel, crouching, the world's start of the player's update, the worn
    // equipment, the look wrapped, the movement (only while the 27 chunks around are ready), the
    // world's end of it.
    void update() override;
    // Builds the avatar and name tag models once, then draws the avatar (the own one only in
    // third-person view), the world's selector, the cracks of a dig and the carried light.
    void draw(IWorldPainter& painter) override;
    // The avatar, and the name tag turned towards the viewer, as the viewer sees them.
    void drawModel(IWorldPainter& painter, Player& viewer);
    // The selector model over the collision boxes of the block under the crosshair, the
    // enabled one when the tool in hand may dig it.
    void drawBlockSelector(IWorldPainter& painter);
    // Handles slot selection, slot updates, the panel messages, the dig state (with its sound),
    // achievements and the map request itself; the rest goes to the world. A server's copy drops
    // what only the authoritative side may send.
    void onMessage(const void* data, size_t size) override;
    // The player state record.
    void serializeState(std::vector<uint8_t>& out) override;
    // Reads the record field by field, keeping what decoded before a failure; the inventory
    // always ends up with 54 slots. The bytes used, 0 for failure.
    size_t deserializeState(const uint8_t* data, size_t size) override;
    // The record's reader, over state: every field read before a failure holds its new value and
    // the slots end up 54. The bytes used; 0 when the record is cut or damaged, or when its
    // position lies outside the world (the player would stand in a chunk it never was in).
    static size_t decodeSavedState(const uint8_t* data, size_t size, SavedState& state);
    // The eye, 0.25 below the top of the box.
    glm::dvec3 getEyePos() override;
    Player* asPlayer() override { return this; }
    // Whether the crouch key is held.
    bool isUsingItemDirectly() override;

    // Movement and look.
    // The box at a position: 0.8 wide, 2.5 high, 1.875 while crouching, standing on the position.
    BoundingBox<double> getBoundingBox(glm::dvec3 at) override;
    // Per-axis factors on the medium's friction: (30, 30, 1).
    glm::vec3 getFrictionCoefficients() override;
    // Whether the box at the position is free of blocks (empty while a cell there is not loaded);
    // a crouching player on the ground also may not go where it could drop more than 0.6.
    std::optional<bool> canGoTo(glm::dvec3 at) override;
    // The half-block step up when a tick's move is blocked; true when the player stepped.
    bool onCollision() override;
    // Follows the crouch key, but stays crouched while standing up is not free.
    void updateCrouching();
    // Brings yaw into [0, 6.283); a non-finite angle faces north.
    void wrapYaw();
    // Whether the chunk of the position and its 26 neighbours are present and ready.
    bool areChunksLoaded();
    // One tick of free flight: 0.6 per pressed direction key, no collision, no gravity.
    void updateNoclip();
    bool getNoclip() const { return noclip; }
    bool isCrouching() const override { return crouching; }
    // Starts a jump when on the ground. Called by the walking physics while jump is held.
    void onJumping() override;
    // The look direction, the view's up and the view's right, in world coordinates.
    glm::vec3 getForwardVector() const override;
    glm::vec3 getUpVector() const;
    glm::vec3 getRightVector() const override;

    // What the walking and swimming media read and call back.
    CameraEntity& getBody() override { return *this; }
    uint32_t getControlFlags() override { return controlFlags; }
    ItemStack& getWornStack(int index) override { return slots[static_cast<size_t>(firstEquipmentSlot + index)]; }
    // Called while the keys accelerate the player: a footstep on the block under the feet each
    // time the speed summed over the ticks passes another 4 blocks, alternating sides.
    void playFootstepSounds() override;
    // Called while they do not: the next step sounds as soon as the player moves.
    void resetFootstepTimer() override;
    // How far behind the feet the third-person camera may go: 4, or 0.1 short of a block
    // within 4 along the look.
    float getThirdPersonViewDistance();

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
    int getHorizontalViewDistance() const { return horizontalViewDistance; }
    int getVerticalViewDistance() const { return verticalViewDistance; }

    // The bare hand: digs what the block allows by hand, at power 1, silently, and breaks the
    // block with its drops.
    class HandTool : public ITool {
    public:
        bool canDig(ItemStack& stack, Block& block) override;
        float getPowerAgainst(ItemStack& stack, Block& block) override;
        Sound& getDigSoundFor(ItemStack& stack, Block& block) override;
        void harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position) override;
    };
    static HandTool handToolInstance;

    // Digging. The held item as a tool, else the hand.
    ITool& getTool();
    // Whether the tool in hand may dig the block at the position: never a block that is not
    // loaded, nor on a local world one that a watching machine keeps.
    bool canDig(glm::ivec3 position);
    // One tick of digging on the authoritative copy: follows the dig key and the crosshair,
    // accumulates the tool's power, breaks the block when its hardness is reached and sends the
    // dig state (message 9) every tick it changes or runs.
    void updateDiggingState(LocalWorld& world);
    // Sets the dig voice from the dig fields, as a dig state (message 9) arrives: silent without a
    // dig; otherwise, when the block being dug is loaded, that block's own digging sound if the
    // hand may dig it, else the sound of the tool in hand on it, played at the block's centre.
    void updateDigSound();
    // The crack stage of a dig: eighths of the hardness reached, truncated; 0 shows no cracks.
    static int getCrackStage(float progress, float required);
    // The number, 1 to 7, of the crack model drawn for a stage: stages outside 1 to 6 take the
    // last model.
    static int getCrackModelNumber(int stage);
    // How much of the fluid the worn equipment gives up, at most amount: slots 50 to 53 in
    // order, stopping once satisfied.
    int pullFluidFromEquipment(const std::string& fluid, int amount);
    // The light that the hotbar adds to the player's own: each glowing stack's colour times
    // its count.
    glm::vec3 getGlowColor();

    // What drawing a player is built from; the models themselves belong to the client.
    // The name tag model's offset that puts the centre of a tag sprite of that size at its origin
    // when drawn at half scale (sixteen voxels to a block).
    static glm::vec3 nameTagOffsetFor(glm::ivec3 spriteSize);
    // The horizontal direction from this player's eye towards the viewer's eye, which the name tag
    // turns to face; none when the two eyes stand on one vertical line (the own player in
    // third-person view), where the tag is skipped for that frame instead of being drawn with a
    // NaN matrix.
    static std::optional<glm::vec2> nameTagFacing(glm::dvec3 viewerEye, glm::dvec3 playerEye);
    // The cell, in eighths of a block, of the light the player carries at its eye.
    static glm::uvec3 carriedLightPosition(glm::dvec3 eye);

    // The stack in the selected hotbar slot.
    ItemStack& holdingStack() { return slots[static_cast<size_t>(selectedSlot)]; }
    int getSelectedSlot() const { return selectedSlot; }
    // Whether the selected slot holds the screwdriver, which turns blocks and casing ports.
    bool isHoldingScrewdriver();
    // Progress. The milestone must be registered, and a named achievement registered in it;
    // each question adds a zero progress word for a milestone the player has none for yet.
    bool hasCompletedAchievement(const std::string& milestoneId, int id);
    // Whether every prerequisite of the achievement is done.
    bool isAchievementReachable(const std::string& milestoneId, int id);
    // Whether the progress word covers the milestone's mask.
    bool hasCompletedMilestone(const std::string& milestoneId);
    // Whether every milestone it depends on is complete.
    bool isMilestoneReachable(const std::string& milestoneId);
    // Grants achievement id of the milestone; nothing when the player has it already. Runs on the
    // copy that keeps the inventory (recipes and player triggers call it). In a single-player
    // world the player reads the unlocking, and the completed milestone, in its chat; a server's
    // copy tells its client (message 12).
    void achieve(const std::string& milestoneId, int id);
    // The chat lines announcing a grant: for the player itself, or for every player of a server
    // with the name of the player who achieved it.
    static std::string achievementUnlockedText(const std::string& title);
    static std::string achievementUnlockedText(const std::string& title, const std::string& playerName);
    static std::string milestoneCompletedText(const std::string& milestoneName);
    static std::string milestoneCompletedText(const std::string& milestoneName, const std::string& playerName);
    std::string getName() const { return name; }
    bool hasPermission(UserPermission permission) const { return permissions.test(permission); }

    // The inventory: 54 slots, of which 50 to 53 hold equipment. setStackInSlot sends the slot
    // to the player's other copies and does not ask isAllowedStackInSlot.
    int getNumSlots() override { return numSlots; }
    ItemStack getStackInSlot(int slot) override;
    void setStackInSlot(int slot, ItemStack stack) override;
    // Slots below 50 take anything; the equipment slots only empty stacks and equipment.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Requests of the user's side, turned into messages to the authoritative copy.
    // Asks to use what the player looks at (message 0).
    void onRightClick();
    // The number key n selects hotbar slot n - 1, the key 0 slot 9 (message 1).
    void onSetHUD(int key);
    void onOpenInventory();
    void onDrop();
    void onOpenMap();
    void sendChat(const std::string& text);
    // Closes the open panel: forgets it, sends the held stack (message 5) and empties it.
    void disconnectController();
    // Sends the type followed by the bytes; the panels send their calls and results with it.
    void sendPlayerMessage(MessageType type, const uint8_t* data, size_t size);

    // Messages of the authoritative side.
    // Sends one inventory slot to the player's other copies (message 2).
    void sendSlotUpdate(int slot, ItemStack& stack);
    void onSlotUpdated(int slot);
    // Moves the player and marks the position as forced until the client echoes it. A target
    // outside the world's coordinate range is refused: false, and nothing changes.
    bool teleport(glm::vec3 target);
    void setNoclip(bool on);
    void sendDigUpdate();
    void onMapPinsUpdated();
    // Sends the movement state (message 3) with the player's own values; the worlds call it at
    // the end of each tick.
    void sendPlayerState();
    // Opens the panel registered under the name unless one is open: stores it, tells the client
    // (message 4), then connects it with the arguments in the common binary encoding.
    template <typename... Arguments> void connectController(const std::string& panelName, const Arguments&... arguments)
    {
        connectControllerWith(panelName, serialize(arguments...));
    }
    IPlayerController* getController() const { return controller.get(); }
    // Closes the panel on the side that owns the world, as the client's close (message 5) does:
    // forgets the panel and drops the held stack, the one this side kept, in front of the player.
    void closeController();
    // Whether this copy is a server's copy, whose messages come from a client of another process.
    bool isServerCopy() const;

    // The two ends of message 3, which the server's and the remote world call for a movement
    // state of exactly 64 bytes.
    // The server copy's check of its client's state: adopts a position it can reach, otherwise
    // forces its own back onto the client.
    void checkClientState(const uint8_t* data, size_t size);
    enum class Copy { OwnPlayer, OtherUser };
    // A client copy's adoption of the server's state.
    void adoptServerState(const uint8_t* data, size_t size, Copy copy);

    // Adds a chat line for this user; the oldest goes beyond 100 lines. The world hears of it, so
    // that a server sends it to the user's client.
    void writeChat(const std::string& text, glm::vec3 color);
    const std::list<ChatEntry>& getChatLines() const { return chatLines; }
    // A chat line of this process's own (not sent anywhere) that stays in full view until
    // endStandingChat, for a state that lasts, such as saves that fail.
    void writeStandingChat(const std::string& text, glm::vec3 color);
    // The standing lines fade from now on, as lines written now would.
    void endStandingChat();
    // The clock a written line is stamped with: SDL's ticks, or the clock of the display that
    // fades the lines, so that their age and the display's frames are read on one clock.
    std::function<uint32_t()> chatClock;

    int horizontalViewDistance = 16;
    int verticalViewDistance = 16;
    UserPermissions permissions;
    // The hotbar slot in use, 0 to 9.
    int32_t selectedSlot = 0;
    // The user name; empty in a single-player world.
    std::string name;
    // The looping voice of the block being dug, at that block; made by the world's observer when a
    // dig first sounds, and none where nothing can be heard (a server, a client without audio).
    std::unique_ptr<ISoundSource> digSound;
    uint32_t digActive = 0;
    glm::ivec3 digPosition { 0 };
    float digProgress = 0.0f;
    float digPower = 0.0f;
    float digRequired = 0.0f;
    VoxelSprite avatar;
    // Built by the client on the first draw and kept; later avatar changes do not rebuild them.
    std::shared_ptr<Model> avatarModel;
    std::shared_ptr<Model> nameTagModel;
    // Set from the name tag sprite's size when the client first builds the tag.
    glm::vec3 nameTagOffset { 0.0f };
    bool noclip = false;
    bool crouching = false;
    // Per milestone id, the bits of the completed achievements.
    std::unordered_map<std::string, uint64_t> progress;
    std::vector<MapPin> mapPins;
    std::list<ChatEntry> chatLines;
    // The lines this user sent, oldest first, which the chat field browses; at most 15, and no
    // line twice in a row. Kept for this run only.
    std::vector<std::string> chatHistory;
    std::vector<ItemStack> slots;
    // The stack carried on the mouse cursor while a panel is open.
    ItemStack heldStack;
    uint32_t controlFlags = 0;
    // Alternates between -1 and 1 with each footstep; the first step is on side 1.
    int32_t footstepSide = -1;
    // The speed summed over the ticks since the last footstep.
    float footstepDistance = 4.0f;
    // Keeps the chunks around the player loaded; its box is set from getViewBox every tick.
    WorldView view;

private:
    // The movement state of message 3.
    struct MovementState {
        glm::dvec3 position { 0.0 };
        glm::vec3 velocity { 0.0f };
        float yaw = 0.0f;
        float pitch = 0.0f;
        uint32_t controlFlags = 0;
        bool noclip = false;
    };
    static std::optional<MovementState> decodeMovementState(const uint8_t* data, size_t size);
    void sendMovementState(const MovementState& state);
    MovementState currentMovementState() const;

    // The medium's input rule and the physics step, for a player that is not in free flight.
    void walk();
    void updateEquipment();
    // Whether this copy keeps the inventory and runs use and drops: a server's or the single player.
    bool isAuthoritative() const;
    void onControllerMessage(MessageType type, const uint8_t* payload, size_t payloadSize);
    void openControllerFromServer(const uint8_t* payload, size_t payloadSize);
    void openMap();
    void connectControllerWith(const std::string& panelName, const std::vector<uint8_t>& arguments);
    // How far, and how fast, a client may move its player in one tick: more in free flight.
    double movementPerTick() const;
    // The farthest a client may report its player from the server's copy now.
    double movementBound() const;
    // Whether a client's state is one this copy could have come to: its speed and distance within
    // the bounds, its box free, and (outside free flight) no block on the way there.
    bool isReachable(const MovementState& state);
    // Whether the box can pass from the position to the target without going through a block.
    bool canSweepTo(glm::dvec3 target);

    // The player is the panel's only owner; the pointer is shared only so that a panel that
    // closes itself from its own update lives until that update returns.
    std::shared_ptr<IPlayerController> controller;
    // Ticks since the server last took its client's position, for the bound on the next one.
    uint32_t ticksSinceAcceptedPosition = 0;
    // A server's copy tells the other users' copies the slot in use when a dig starts (one who
    // joined later has never heard it) and when it changes during a dig: their copies play the
    // dig with the tool it holds. The slot told last; -1 before the first.
    void shareSelectedSlot();
    int32_t sharedSlot = -1;
};

// The name, x and y as i32, the visible byte and the 8 reserved bytes.
template <> struct SerialCodec<Player::MapPin> {
    static void encode(std::vector<uint8_t>& out, const Player::MapPin& pin);
    static size_t decode(const uint8_t* data, size_t length, Player::MapPin& pin);
};

} // namespace quarrytide
