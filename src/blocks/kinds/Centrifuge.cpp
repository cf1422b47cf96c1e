#include "blocks/kinds/Centrifuge.h"

#include <utility>

namespace quarrytide {

namespace {
// A core with a stub on each horizontal side; no face textures.
SpriteBlock::Sprite centrifugeState(const char* name)
{
    return { {},
        { { { 1, 1, 0 }, { 7, 7, 8 } }, { { 0, 3, 3 }, { 1, 5, 5 } }, { { 7, 3, 3 }, { 8, 5, 5 } },
            { { 3, 0, 3 }, { 5, 1, 5 } }, { { 3, 7, 3 }, { 5, 8, 5 } } },
        name, {} };
}
} // namespace

Centrifuge::Centrifuge(std::string name)
    : SpriteBlock(
        std::move(name), "Centrifuge", 60.0f, "centrifugeIcon", { centrifugeState("off"), centrifugeState("on") })
{
    withMetalSounds();
}

Centrifuge::~Centrifuge() = default;

bool Centrifuge::canManuallyDig() { return true; }

} // namespace quarrytide
