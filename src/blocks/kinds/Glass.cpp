#include "blocks/kinds/Glass.h"

#include <utility>

#include "foundation/Sound.h"

namespace quarrytide {

Glass::Glass(std::string name, std::string displayName, const std::string& texture, float hardness)
    : BasicBlock(std::move(name), std::move(displayName), hardness, texture)
{
    withGlassSounds();
    digManually(Sound::NONE);
}

Glass::~Glass() = default;

bool Glass::isFullyOpaque() { return false; }

}  // namespace quarrytide
