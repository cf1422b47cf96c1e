#pragma once
// A physics entity that looks into the world: its look angles give the direction it faces and
// the side of a block that faces back towards it. The player is the kind derived from it.

#include <cstdint>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "entities/IWorldActor.h"
#include "entities/PhysicsEntity.h"

namespace quarrytide {

class CameraEntity : public PhysicsEntity, public IWorldActor {
public:
    CameraEntity(World& world, std::string typeName, uint64_t id, glm::dvec3 position, glm::vec3 velocity);

    Side getSideFacing2D() override;
    // The world position of the eye.
    virtual glm::dvec3 getEyePos() = 0;
    // The rotation (no translation) from world directions to view directions: yaw about world z,
    // then world up to view +y and north to view -z, then pitch about view x. The view looks
    // along its -z axis.
    virtual glm::mat4 getCameraTransform();
    // Base: false.
    bool isUsingItemDirectly() override;

    // The rotation of the sky and the sun light for the world's current solar angle.
    glm::mat4 getSkyboxTransform() const;

    // Radians; 0 looks level, positive values look down.
    float pitch = 0.0f;
    // Radians; 0 looks along +y (north), growing towards +x (east).
    float yaw = 0.0f;
};

} // namespace quarrytide
