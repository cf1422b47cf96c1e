/*
 * Describes a full cube with its own front texture, glass sounds and a constant red light; each
 * getEffects call appends one new ZypeEffect at the given position, whatever the meta.
 */
#include "blocks/kinds/Zype.h"

#include <utility>

#include "blocks/kinds/ParticleEffects.h"
#include "foundation/Sound.h"

namespace quarrytide {

Zype::Zype(std::string name)
    : BasicBlock(std::move(name), "Zype", 60.0f, { "zype", "zype", "zypeFront", "zype", "zype", "zype" }, wholeCube, "")
{
    withGlassSounds();
    digManually(Sound::NONE);
}

Zype::~Zype() = default;

glm::vec3 Zype::getLightColor(uint8_t) { return { 1.0f, 0.0f, 0.0f }; }

void Zype::getEffects(uint8_t, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out)
{
    out.push_back(std::make_shared<ZypeEffect>(pos));
}

} // namespace quarrytide
