#pragma once
// The dedicated server's world: a local world on "server/world.quarrytide" that also keeps the
// connected players and mirrors onto their connections what the clients must see: block changes
// (batched into one frame per tick), entities, entity messages, sounds, belt views and chat. It
// saves each player's state as "players/<name>.dat" in the world file, checks the players'
// movement, and turns chat lines into chat or commands.
//
// World thread only: the server's loop creates it, ticks it, runs the closures that network
// threads post for it and destroys it. It never touches a socket itself; frames go to each
// player's Messenger, whose send thread writes them.
//
// Each player has a PlayerConnection record (net/PlayerConnection.h) in the players map, with its
// messenger and kicked flag; getConnection and kickPlayer give the account commands their player.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/UserPermission.h"
#include "net/PlayerConnection.h"
#include "world/LocalWorld.h"
#include "world/SpawnPosition.h"

namespace quarrytide {

class UserDB;

class ServerWorld : public LocalWorld {
public:
    // One block change as a BlockUpdates frame carries it: i32 x, y, z, i32 block id, u8 meta and
    // three zero bytes.
    struct BlockUpdate {
        static constexpr size_t encodedSize = 20;
        glm::ivec3 position { 0 };
        int32_t blockId = 0;
        uint8_t meta = 0;
    };

    static constexpr const char* shutdownReason = "The server is shutting down.";

    // Opens the world file; a failure leaves its text in getFatalError(). The accounts are the
    // ones the server's commands act on.
    ServerWorld(const std::string& path, UserDB& users, TickClock tickClock = {});
    // Drops the players, then closes as a local world does.
    ~ServerWorld() override;

    // Players.
    // A new player for the account, restored from "players/<name>.dat" when the world holds it,
    // announced to the others and put into the world; null when the name is already in the game.
    // A damaged file is kept as "players/<name>.dat.damaged" (then ".damaged.2", ...) before the
    // player is saved again; the log and the player's chat say so.
    // A player without a saved state waits here for the search of the spawn column, a restored
    // one for the look at its saved place: for tests and tools, which have no ticks to keep going.
    // A login goes through joinPlayer.
    std::shared_ptr<Player> addPlayer(const std::string& name, UserPermissions permissions);
    // The account's player, once in the game; null when the world closed before it could join.
    using JoinCallback = std::function<void(const std::shared_ptr<Player>&)>;
    // Puts the account's player into the game as addPlayer does, without holding the world
    // thread: a player restored from its file once its saved place is known to be free (or the
    // free place above it found), a new one once the search of its spawn column has ended; their
    // chunks load on workers while the world goes on ticking (advanceJoins), and onJoined runs
    // before this returns when they are loaded already. False, and onJoined never runs, when the name is
    // already in the game or joining, or the world is closed.
    bool joinPlayer(const std::string& name, UserPermissions permissions, JoinCallback onJoined);
    // Takes the place searches of the joining players a step further and lets in those whose
    // search has ended. Every tick runs it first.
    void advanceJoins();
    bool isJoining(const std::string& name) const;
    // Takes the player out of the game and disconnects its messenger. The name must be in the
    // game; only the player's ending receiving thread asks, once.
    void removePlayer(const std::string& name);
    std::shared_ptr<Player> getPlayer(const std::string& name) const;
    std::shared_ptr<PlayerConnection> getConnection(const std::string& name) const;
    // The names in the game, in the order every loop over the players takes.
    std::vector<std::string> getPlayerNames() const;
    size_t getPlayerCount() const { return players.size(); }
    // Marks the player kicked, sends it KickedFromServer with the reason and shuts the connection
    // down once that has reached the client, dropping the chunk data still queued for it (within
    // the messenger's write wait); the receiving thread then ends and the player is removed.
    // False when the name is not in the game.
    bool kickPlayer(const std::string& name, const std::string& reason);
    // A chat line to every player that has a messenger.
    void sendChatToAllPlayers(const std::string& text, glm::vec3 colour);
    // A warning-coloured chat line to every player.
    void tellPlayers(const std::string& text) override;
    bool hasPlayersToTell() const override { return !players.empty(); }
    // The operators (players who may configure the server) hear of saves that fail, and of the
    // save that goes through after them, as chat lines: those in the game at once, and one who
    // joins while the saves fail when it joins.
    void onSavesFailing(const std::string& text) override;
    void onSavesResumed(const std::string& text) override;
    // The chunk distances a new player keeps loaded around itself.
    void setViewDistance(int horizontal, int vertical);
    UserDB& getUserDB() const { return users; }
    // Whether close() has run: no more players may join.
    bool isClosed() const { return closed; }
    // The block changes recorded since the last update, not yet sent.
    const std::vector<BlockUpdate>& getPendingBlockUpdates() const { return blockUpdates; }

    // World.
    void onBlockGridUpdated(glm::ivec3 pos, int blockId, uint8_t meta) override;
    // Kicks every player with the shutdown reason (the fatal error of a world that stopped on one),
    // then closes as a local world does. The players stay until their receiving threads end and
    // their removals run.
    void close() override;
    // One tick, then the tick's block changes as one BlockUpdates frame to every player.
    void update() override;
    // True once every player has been removed and the final save has gone through.
    bool isShutdownReady() override;
    // Every connected player's client gets the message, except a player's private messages,
    // which only that player's client gets, and the slot it uses, which every other client gets
    // (Player::audienceOf).
    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override;
    // Plans the player's state file and sends its movement state to every client.
    void onPlayerUpdateOver(Player& player) override;
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity> entity) override;
    void sendDeleteEntityMessageToClients(uint64_t id) override;
    // Chat (message 10) and movement states (message 3); the rest goes to the local world.
    void onPlayerMessage(Player& player, const void* data, size_t size) override;
    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity) override;
    void onChatWritten(Player& player, const std::string& text, glm::vec3 color) override;
    // Sends the text to the player's client as a ProtocolError frame.
    void onPlayerProtocolError(Player& player, const std::string& text) override;
    void onBeltViewUpdated(BeltView& view) override;
    void onBeltViewRemoved(uint64_t id) override;

private:
    // A player whose place is being searched.
    struct Join {
        std::shared_ptr<Player> player;
        std::unique_ptr<IPlaceSearch> search;
        JoinCallback onJoined;
        // What became of its damaged saved state, to tell the player once it has joined.
        std::string damage;
    };

    // A player for the account with its saved state, if the world holds one; restored tells. A
    // damaged state is logged, kept aside (readPlayerFile) and described in damage.
    std::shared_ptr<Player> makePlayer(
        const std::string& name, UserPermissions permissions, bool& restored, std::string& damage);
    // Tells the player, as a chat line, what became of its damaged saved state; nothing when the
    // state was sound.
    void tellOfDamage(Player& player, const std::string& damage);
    // Tells the player, when it is an operator, that the saves fail while they do.
    void tellOfFailingSaves(Player& player);
    // Announces the player and puts it into the game.
    void admit(const std::shared_ptr<Player>& player);
    // Every joining player's callback runs with null.
    void failJoins();
    // Calls the function with the messenger of every player that has one.
    template <typename Send> void forEachMessenger(const Send& send);
    // The connection whose player is the entity; null for any other entity.
    const PlayerConnection* findConnectionOf(uint64_t entityId) const;
    void onChatLine(Player& player, std::string text);
    void sendBlockUpdates();
    // The world thread is the one that created the world; any other is a program error.
    void checkWorldThread(const char* operation) const;

    UserDB& users;
    std::vector<BlockUpdate> blockUpdates;
    std::unordered_map<std::string, std::shared_ptr<PlayerConnection>> players;
    std::vector<Join> joins;
    // What the operators were told of the failing saves; empty while the saves go through.
    std::string savesFailing;
    int horizontalViewDistance = 16;
    int verticalViewDistance = 16;
    bool closed = false;
    const std::thread::id worldThread;
};

} // namespace quarrytide
