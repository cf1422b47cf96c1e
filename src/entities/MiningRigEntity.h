#pragma once
// The visible drill of a mining rig: two axles across the frame, their joint and the pipe down
// to the drill head. The rig machine simulates the drilling; this entity only follows its drill
// position on the local world and shows it on the clients. It has no physics.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/Entity.h"
#include "foundation/BoundingBox.h"

namespace quarrytide {

class Machine;

class MiningRigEntity : public Entity {
public:
    static constexpr const char* typeName = "main:miningRigEntity";

    // The first byte of every message from the local world's copy to the clients' copies.
    enum class MessageType : uint8_t {
        // The drill area (six i32) and the drill position (three i32); attaches the copy.
        Attach = 0,
        // The drill position (three i32).
        DrillMoved = 1,
    };

    // The form the rig machine spawns at its own block position.
    MiningRigEntity(World& world, uint64_t id, glm::ivec3 machinePosition);
    // The registry's form for a client's copy.
    MiningRigEntity(World& world, std::string typeName, uint64_t id);

    // Following the machine arrives with the rig machine; until then nothing happens.
    void update() override;
    void draw(GraphicsContext& ctx, WorldDisplay& display) override;
    void onMessage(const void* data, size_t size) override;
    // The attached byte, the drill area and the drill position: 37 bytes.
    void serializeState(std::vector<uint8_t>& out) override;
    size_t deserializeState(const uint8_t* data, size_t size) override;

    // The machine shown; local world only.
    std::weak_ptr<Machine> machine;
    glm::ivec3 machinePosition { 0 };
    // Local world: the machine has been found. Client: the drill area has arrived.
    bool attached = false;
    // The frame-level cells the drill reaches, maximum exclusive; min.z is the axles' height.
    BoundingBox<int> drillArea { glm::ivec3(0), glm::ivec3(0) };
    glm::ivec3 drillPosition { 0 };
};

}  // namespace quarrytide
