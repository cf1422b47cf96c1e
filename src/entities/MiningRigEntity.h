#pragma once
// The visible drill of a mining rig: two axles across the frame, their joint and the pipe down
// to the drill head. The rig machine simulates the drilling; this entity only follows its drill
// position on the local world and shows it on the clients. It has no physics.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/Entity.h"
#include "foundation/BoundingBox.h"

namespace quarrytide {

class MMiningRig;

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

    // One model of the drawn drill and the cell it stands in.
    struct Segment {
        enum class Kind : uint8_t { AxleX, AxleY, Joint, Laser, Pipe };
        Kind kind = Kind::Joint;
        glm::ivec3 cell { 0 };
        bool operator==(const Segment&) const = default;
    };

    // Local world only: finds the rig at its position on the first update and announces the drill
    // area and position (message 0), then sends each new drill position (message 1). Despawns once
    // the rig is gone or detached, and on a first update that finds no rig there (a rig broken in
    // the tick that spawned its drill), with a warning.
    void update() override;
    // Draws each segment in the viewer's view box, one built-in model at its cell.
    void draw(IWorldPainter& painter) override;
    // Client copies only: the local world's copy ignores messages. A drill area that does not fit
    // a rig frame is refused and changes nothing.
    void onMessage(const void* data, size_t size) override;
    // The attached byte, the drill area and the drill position: 37 bytes. A record whose drill
    // area does not fit a rig frame is refused (0) and changes nothing.
    void serializeState(std::vector<uint8_t>& out) override;
    size_t deserializeState(const uint8_t* data, size_t size) override;
    // Whether a drill area is one a rig frame can have: at most shaftSize cells across on x and y,
    // one level high, no side negative.
    static bool fitsRigFrame(const BoundingBox<int>& area);

    // What draw shows for a view box (the cells in view): nothing before the drill area arrived.
    std::vector<Segment> getSegmentsInView(const BoundingBox<int>& viewBox) const;
    // The segments of a drill: when the drill area meets the view box (closed intervals), the
    // x axle at every x of the area but the drill's, the y axle likewise, each clipped to the view
    // box's extent on its own axis, and their joint over the drill, all at the area's lowest level;
    // then the pipe from just above the drill up to below the axles, within the view's heights,
    // its lowest cell being the laser.
    static std::vector<Segment> getSegments(
        const BoundingBox<int>& drillArea, glm::ivec3 drillPosition, const BoundingBox<int>& viewBox);

    // The machine shown, held from the first update on; local world only.
    std::weak_ptr<MMiningRig> machine;
    glm::ivec3 machinePosition { 0 };
    // Local world: the machine has been found. Client: the drill area has arrived.
    bool attached = false;
    // The frame-level cells the drill reaches, maximum exclusive; min.z is the axles' height.
    BoundingBox<int> drillArea { glm::ivec3(0), glm::ivec3(0) };
    glm::ivec3 drillPosition { 0 };

private:
    // The first update's lookup: keeps the rig at the machine position and announces the drill;
    // without a rig there, despawns and answers null.
    std::shared_ptr<MMiningRig> attach();
    // Reads the drill area and then the drill position, taking each that decodes: the bytes used,
    // 0 when the input ends early; none, with nothing changed, for an area no rig frame has.
    std::optional<size_t> decodeDrill(const uint8_t* data, size_t size);
};

} // namespace quarrytide
