#pragma once
// Plain soil ("main:dirt"). Grass spreads onto it: every placement and neighbour change schedules
// a grass check a quarter of a day to a day later, which turns the dirt into grass when a grass
// block lies beside it and nothing fully opaque covers it.

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class Dirt : public BasicBlock {
public:
    static constexpr uint32_t grassCheckSignal = 1;
    // The check comes grassCheckMinDelay + (random mod grassCheckDelaySpan) ticks later.
    static constexpr int grassCheckMinDelay = 21600;
    static constexpr uint64_t grassCheckDelaySpan = 64800;

    explicit Dirt(std::string name);
    ~Dirt() override;

    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal) override;

    // Replaces whatever the position has pending by one grass check with a fresh random delay.
    void scheduleGrassCheck(LocalWorld& world, glm::ivec3 pos);

private:
    void checkForGrass(LocalWorld& world, glm::ivec3 pos);
};

} // namespace quarrytide
