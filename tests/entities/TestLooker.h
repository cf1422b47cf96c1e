#pragma once
// A camera entity for tests of the camera and of the movement media: at the origin, at rest,
// with its eye at its position and the remaining entity operations doing nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "entities/CameraEntity.h"
#include "world/TestWorld.h"

namespace quarrytide {

class TestLooker : public CameraEntity {
public:
    explicit TestLooker(TestWorld& world)
        : CameraEntity(world, "main:testLooker", world.allocEntityId(), glm::dvec3(0.0), glm::vec3(0.0f))
    {
    }

    void draw(IWorldPainter&) override { }
    void onMessage(const void*, size_t) override { }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }
    glm::dvec3 getEyePos() override { return position; }
};

} // namespace quarrytide
