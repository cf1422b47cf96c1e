#pragma once
// The in-game screen: it owns the world and its player while they are shown, gives the world its
// chunk window and ticks it once per fixed update. Leaving it closes the world.

#include <memory>

#include "screens/Display.h"

namespace quarrytide {

class GraphicsContext;
class World;
class Player;
class ChunkWindow;

namespace Vk {
class DescriptorSetLayout;
}

class WorldDisplay : public Display {
public:
    WorldDisplay(std::shared_ptr<World> world, std::shared_ptr<Player> player);
    ~WorldDisplay() override;

    void draw(FrameLoop& frame) override;
    // Once per frame: the chunk window follows the player while the world runs without a
    // fatal error.
    void fastUpdate() override;
    void update() override;
    // The player leaves: the world is told it is closing and is closed.
    void onQuit() override;

    const std::shared_ptr<World>& getWorld() const { return world; }
    const std::shared_ptr<Player>& getPlayer() const { return player; }
    // The chunk window the world keeps; it lives as long as the world.
    ChunkWindow& getChunkWindow() const { return *chunkWindow; }

    // The layouts of model buffers' descriptor sets, binding 0 one storage buffer: for the world's
    // models the vertex stage reads it, for voxel sprite models the vertex and fragment stages.
    // Null until initStaticObjects; dropped with the context's other static assets.
    static std::shared_ptr<Vk::DescriptorSetLayout> worldModelDescriptorSetLayout;
    static std::shared_ptr<Vk::DescriptorSetLayout> modelDescriptorSetLayout;
    // Builds both layouts on the context's device. The loading screen calls it on its first
    // frame, before any loading task runs, since the model tasks allocate sets in them.
    static void initStaticObjects(GraphicsContext& context);

private:
    void closeWorld();
    // True once the world has stopped with a fatal error; the first time, logs it and purges
    // the chunk window.
    bool checkFatalError();

    std::shared_ptr<World> world;
    std::shared_ptr<Player> player;
    ChunkWindow* chunkWindow = nullptr;
    bool worldClosed = false;
    bool fatalErrorReported = false;
};

}  // namespace quarrytide
