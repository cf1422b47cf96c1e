#pragma once
// The client's set of chunks around the player that are shown on screen. One window exists per
// world display; the world keeps it and destroys it with itself.

#include <memory>

class Player;
class World;

class ChunkWindow {
public:
    ChunkWindow(World& world, std::shared_ptr<Player> player);
    ~ChunkWindow();
    ChunkWindow(const ChunkWindow&) = delete;
    ChunkWindow& operator=(const ChunkWindow&) = delete;

    World& getWorld() const { return world; }
    // The player whose view drives the window.
    const std::shared_ptr<Player>& getPlayer() const { return player; }

private:
    World& world;
    std::shared_ptr<Player> player;
};
