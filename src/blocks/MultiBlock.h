#pragma once
// The block kind of a large machine: one machine block that stands inside a fixed arrangement of
// other blocks (mostly casings). The arrangement, a Structure, turns with the machine's
// orientation, the low two bits of its meta byte; the rest of the meta is the kind's state. The
// machine block can be placed only where the whole arrangement already stands.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class MultiBlockComponent;

class MultiBlock : public SpriteBlock {
public:
    // The parts around a machine block, each a required kind at an offset given along the
    // orientation's right and into vectors and straight up. The machine's own cell is no part.
    class Structure {
    public:
        struct Part {
            int right = 0;
            int into = 0;
            int up = 0;
            std::string blockName;
        };

        // What getStateAt finds.
        enum State : int {
            incomplete = 0,
            notReady = 1,
            complete = 2,
        };

        void add(int right, int into, int up, std::string blockName);

        // The horizontal vectors of an orientation; one outside 0 to 3 stops the program.
        static glm::ivec2 getRightVector(int orientation);
        static glm::ivec2 getIntoVector(int orientation);
        // The cell of a part for a machine block at origin in that orientation.
        static glm::ivec3 getPartCell(const Part& part, glm::ivec3 origin, int orientation);

        // Walks the parts in order and answers the first failure: a part whose chunk is not
        // ready, or a part cell holding another kind. With a component, every walked part's
        // chunk becomes a watched chunk of the machine and the first casing connector of each
        // type is reported to it.
        State getStateAt(World& world, glm::ivec3 origin, int orientation, MultiBlockComponent* component) const;
        // Compares cells only: reads no block and needs no chunk.
        bool containsBlock(World& world, glm::ivec3 origin, int orientation, glm::ivec3 pos) const;

        const std::vector<Part>& getParts() const { return parts; }

    private:
        std::vector<Part> parts;
    };

    // stateNames must not be empty and hold at most 63 names, so that state * 4 + orientation
    // fits the meta byte.
    MultiBlock(std::string name, std::string displayName, const std::vector<std::string>& stateNames);
    ~MultiBlock() override;

    // Where a machine block's light sits: the centre of its front face, the face that looks away
    // from its structure (the orientation is bits 0 and 1 of the meta).
    static glm::ivec3 frontFaceLightOffset(uint8_t meta);

    // Four equal whole-cell descriptions per state, one per orientation: sprite k draws meta k.
    static std::vector<Sprite> makeSprites(const std::string& pureName, const std::vector<std::string>& stateNames);

    bool canManuallyDig() override;
    // Hands the connectors to the machine's multi-block component and has it watch the
    // structure's chunks.
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    // Chooses the first orientation in which the whole structure stands.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    // Whether other is a part cell under the orientation stored at pos; false while that meta
    // cannot be read.
    bool isProtectorOf(World& world, glm::ivec3 pos, glm::ivec3 other) override;

    const Structure& getStructure() const { return structure; }

protected:
    Structure structure;
};

} // namespace quarrytide
