#pragma once
// The walls of multi-block machines ("main:tinCasing", "main:steelCasing", "main:leadCasing").
// A casing is a plain block until it stands in the structure of a formed machine; then a
// screwdriver puts a port on one of its faces, through which a wire, pipe or data cable reaches
// the machine. The port lives only in the meta byte (kind in bits 0-3, the face's Side in bits
// 4-7), as a port of one wiring network registered for the machine, and as a connector of the
// machine's multi-block component. Used without a screwdriver, a casing acts as its machine.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"
#include "machines/components/MultiBlockComponent.h"

namespace quarrytide {

class Casing : public SpriteBlock {
public:
    using PortKind = MultiBlockComponent::CasingConnectorType;

    // One state per meta that a port can give: kinds 0 to 5 on each of the six faces; kinds 6 to
    // 15 never occur and have empty states.
    static constexpr size_t stateCount = 96;
    // The port kinds by number, as the states and the textures name them.
    static const std::array<const char*, 6> typeNames;
    // How far the owning machine may stand from a casing on each axis.
    static constexpr int ownerReach = 7;

    // tier is the word the textures use ("tin", "steel", "lead").
    Casing(std::string name, std::string displayName, const std::string& tier);
    ~Casing() override;

    static std::vector<Sprite> makeSprites(const std::string& tier);

    // With a screwdriver, turns the port of the used face to its next kind, or moves the port to
    // the used face as an electric input; without one, uses the machine. A casing without an
    // owner, or one whose search meets an unready chunk first, is used like any block.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    bool canManuallyDig() override;
    // Withdraws the port the removed casing carried, so that no later machine at the owner's
    // position is reached through it.
    void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta) override;

    // Registers the port that meta describes with its wiring, owned by the machine at machinePos.
    static void createPorts(LocalWorld& world, glm::ivec3 casingPos, uint8_t meta, glm::ivec3 machinePos);
    // Withdraws the port that meta describes.
    static void removePorts(LocalWorld& world, glm::ivec3 casingPos, uint8_t meta);

    // The meta after a screwdriver use on face: the next kind on the port's own face, else an
    // electric input on the used face.
    static uint8_t nextMeta(uint8_t meta, Side face);
    // The port kind that block, standing at pos, shows on face when its name ends in "Casing";
    // blank for any other block or face.
    static PortKind portKindFacing(World& world, const Block& block, glm::ivec3 pos, Side face);

    // What the owner search does at a cell whose chunk is not ready: items that a belt brings
    // pass it by, a player's use gives up.
    enum class UnreadyCells { Skip, GiveUp };
    // The position of the block that protects pos (the machine block of the structure holding
    // it) within ownerReach on each axis, searched z outermost, then y, then x, each upwards.
    static std::optional<glm::ivec3> findOwner(World& world, glm::ivec3 pos, UnreadyCells unready);
};

} // namespace quarrytide
