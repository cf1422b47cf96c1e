/*
 * Gives components default behaviour: no change reported, no state saved and nothing dumped.
 */
#include "world/WorldComponent.h"

namespace quarrytide {

bool WorldComponent::update(World&, const std::shared_ptr<WorldGridNode>&) { return false; }

void WorldComponent::serializeState(std::vector<uint8_t>&) { }

void WorldComponent::dump(const std::shared_ptr<WorldGridNode>&) { }

} // namespace quarrytide
