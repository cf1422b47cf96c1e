#pragma once
// The local world that the client plays without a server: one world file, one player, no
// network. The player's state lives in the world file as "singleplayer.dat"; entity messages
// are delivered at once, every chat line runs as a chat command and sounds play locally.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/LocalWorld.h"

namespace quarrytide {

class Player;

class SinglePlayerWorld : public LocalWorld {
public:
    static constexpr const char* playerFileName = "singleplayer.dat";

    // A failed open leaves its text in getFatalError() and no player.
    explicit SinglePlayerWorld(const std::string& path, TickClock tickClock = {});
    ~SinglePlayerWorld() override;

    // Empty after a failed open or after close.
    const std::shared_ptr<Player>& getThePlayer() const { return player; }
    // A player without a saved state stands on the ground of the spawn column (findSpawnPosition);
    // a restored one stays where it was saved, or moves up to the first free place above it when
    // that is inside solid blocks now (findFreePlace). The client calls it before it shows the
    // world, once; a tool that only reads a world leaves it, so as to generate nothing. World
    // thread.
    void placeNewPlayer();

    void close() override;
    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override;
    void onPlayerUpdateOver(Player& updated) override;
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity> entity) override;
    void sendDeleteEntityMessageToClients(uint64_t id) override;
    void onPlayerMessage(Player& sender, const void* data, size_t size) override;
    // The one player's selector.
    void drawBlockSelector(IWorldPainter& painter, Player& player) override;
    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity) override;
    void playSoundAt(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) override;
    // The player's messages come from this process.
    bool hasRemotePlayers() const override { return false; }
    // A chat line to the player.
    void tellPlayers(const std::string& text) override;
    bool hasPlayersToTell() const override { return player != nullptr; }
    // A line that stands in the player's chat until a save goes through, then one that says so.
    void onSavesFailing(const std::string& text) override;
    void onSavesResumed(const std::string& text) override;

private:
    std::shared_ptr<Player> player;
    // Whether the player came from a saved state, and whether placeNewPlayer has placed it.
    bool playerRestored = false;
    bool playerPlaced = false;
};

} // namespace quarrytide
