#pragma once
// An item stack lying or flying in the world: what a broken block drops, what a player throws
// away. It disappears once its stack is empty or after five minutes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/PhysicsEntity.h"
#include "items/ItemStack.h"

namespace quarrytide {

class ItemEntity : public PhysicsEntity {
public:
    static constexpr const char* typeName = "main:itemEntity";
    static constexpr std::chrono::seconds lifetime { 300 };

    ItemEntity(World& world, uint64_t id, glm::dvec3 position, glm::vec3 velocity, ItemStack stack);
    // The registry's form for a client's copy: at (0, 0, 5.5), at rest, with an empty stack, until
    // the announced state overwrites them.
    ItemEntity(World& world, std::string typeName, uint64_t id);

    void update() override;
    void draw(GraphicsContext& ctx, WorldDisplay& display) override;
    void onMessage(const void* data, size_t size) override;
    // Position, velocity, then the stack record.
    void serializeState(std::vector<uint8_t>& out) override;
    size_t deserializeState(const uint8_t* data, size_t size) override;
    // A cube 0.8 blocks wide around the position.
    BoundingBox<double> getBoundingBox(glm::dvec3 at) override;
    // An item loses 5 % of its speed per tick in air.
    glm::vec3 getFrictionCoefficients() override { return glm::vec3(5.0f); }

    ItemStack stack;
    const std::chrono::steady_clock::time_point spawnTime;
};

}  // namespace quarrytide
