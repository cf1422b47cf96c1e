#pragma once
// A dye of one of the game's 26 colours. Used on a dyeable block (glass, clay, bricks or planks,
// plain or as slab or stairs, or a dyed variant of them) it turns the block into the variant of
// its own colour, keeping the meta byte, and is used up by one. The colour lists are the
// vocabulary of every dyed block kind and every dye of the catalogues.

#include <map>
#include <string>
#include <vector>

#include "items/Item.h"

namespace quarrytide {

class Dye : public BasicItem {
public:
    // The colour names in their fixed order: the catalogues register dyed kinds and dyes in it,
    // and getDyedBlockName tries the names in it ("red" before "redOrange").
    static const std::vector<std::string> colorNames;
    // The display name of each colour name.
    static const std::map<std::string, std::string> colorDisplayNames;

    Dye(std::string id, std::string color, std::string displayName, Material& material);

    // The block this dye makes of the named block, or the name itself when the dye does not
    // apply. An undyed kind maps by table; a dyed one has its colour replaced, the first colour
    // name whose replacement names a registered kind winning.
    std::string getDyedBlockName(const std::string& name) const;
    // Recolours the block at position; nothing when the dye does not apply or the chunk is not
    // ready.
    void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side) override;

    const std::string& getColor() const { return color; }

private:
    const std::string color;
};

} // namespace quarrytide
