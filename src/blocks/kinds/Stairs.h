#pragma once
// The stairs made from a base sprite kind ("main:stoneStairs" from "main:stone"): the base's
// hardness, four states by the horizontal Side of the entry. Their art comes from a design script
// or a sprite directory. The registry makes them when a kind is registered with the stairs flag.
// They face the placing actor, and the screwdriver turns them a quarter at a time.

#include <string>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Stairs : public SpriteBlock {
public:
    // The base must outlive the stairs; kinds live until the program ends.
    Stairs(std::string name, SpriteBlock& base);
    ~Stairs() override;

    // With the screwdriver: the next entry side, West, East, South, North and back to West;
    // otherwise the held item's use.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // The entry faces the side the actor faces.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;

    // Takes the base's sounds, publishes copies of the base's art as the STAIRS_BASE_* globals and
    // names the shared script "stairs.lua". The base was loaded before, on a server as on a client.
    void onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine) override;

    SpriteBlock& getBase() const { return base; }

private:
    SpriteBlock& base;
};

} // namespace quarrytide
