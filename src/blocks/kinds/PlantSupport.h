#pragma once
// What the plant and soil kinds ask of the cell below them (which kind stands there, and the
// break that follows when the ground under a plant changes), their rescheduled checks and the
// block items they yield. A cell whose chunk is not ready is never a match and never breaks
// anything, so plants at the edge of loaded terrain stay.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class ItemStack;
class LocalWorld;
class World;

namespace PlantSupport {

// The kind in the cell under pos; null while that cell's chunk is not ready.
Block* blockBelow(World& world, glm::ivec3 pos);
// Whether the kind below pos is available and registered under one of the names.
bool standsOn(World& world, glm::ivec3 pos, std::initializer_list<std::string_view> names);
// Breaks the block at pos (with its harvest) when the kind below is available and not one of
// the names.
void breakUnlessStandingOn(LocalWorld& world, glm::ivec3 pos, std::initializer_list<std::string_view> names);

// The nutrition of the farmland meta below pos; 0 while that cell's chunk is not ready.
int nutritionBelow(World& world, glm::ivec3 pos);
// Replaces whatever pos has pending by the signal, due minDelay + (random mod delaySpan) ticks
// from now.
void rescheduleSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal, int minDelay, uint64_t delaySpan);

// Whether the kind below pos is the grass or dirt that wild flowers and mushrooms stand on.
bool standsOnWildGround(World& world, glm::ivec3 pos);

// The one state, "default", of a plant whose art comes only from its design script or sprite
// directory: no face textures and no voxel boxes.
std::vector<SpriteBlock::Sprite> scriptDrawnStates();

// Appends count block items of the kind registered under the name; nothing when no block item
// kind is registered (a tool or test without the item catalogue).
void appendBlockItem(const std::string& blockName, int count, std::vector<ItemStack>& out);

} // namespace PlantSupport

} // namespace quarrytide
