#pragma once
// An item stack lying or flying in the world: what a broken block drops, what a player throws
// away. It disappears once its stack is empty or after five minutes.

#include <chrono>
#include <cstddef>
#include <cstdint>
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

    void update() override;
    void draw(GraphicsContext& ctx, WorldDisplay& display) override;
    void onMessage(const void* data, size_t size) override;
    // Position, velocity, then the stack record.
    void serializeState(std::vector<uint8_t>& out) override;
    size_t deserializeState(const uint8_t* data, size_t size) override;

    ItemStack stack;
    const std::chrono::steady_clock::time_point spawnTime;
};

}  // namespace quarrytide
