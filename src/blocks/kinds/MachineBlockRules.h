#pragma once
// What the single-cell machine block kinds share: their sprite-state builder, the screwdriver's
// meta rules, opening a machine's panel and the harvest that takes a machine's contents.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"
#include "foundation/Side.h"

namespace quarrytide {

class Block;
class ItemStack;
class LocalWorld;
class Player;

// How a screwdriver turns a block, as a change of its meta byte.
enum class ScrewdriverRule {
    // (meta + 1) mod 6: through all six sides; neighbours notified.
    six,
    // bits 0-1 turn through the four horizontal sides, the bits above stay; neighbours notified.
    fourKeep,
    // (meta + 1) & 3, the bits above cleared; neighbours notified.
    four,
    // bit 5 flips; neighbours notified.
    bit5,
    // bits 0-2 step 1..7 (0 counts as before 1); neighbours not notified.
    colour,
};

// The meta byte after one turn by the rule.
uint8_t turnedMeta(ScrewdriverRule rule, uint8_t meta);

// When the player holds a screwdriver, turns the block at pos by the rule and answers true; the
// use then ends. Answers false, changing nothing, otherwise.
bool turnWithScrewdriver(LocalWorld& world, Player& player, glm::ivec3 pos, ScrewdriverRule rule);

// Opens the panel registered under panelName for the machine at pos, connected with the
// machine's position. No machine there, or a panel already open: nothing happens.
void openMachinePanel(LocalWorld& world, Player& player, glm::ivec3 pos, const std::string& panelName);

// The kind's own block item, then every item the machine at pos holds (Machine::takeContents),
// taken out of it: whoever breaks the block gets them, and the world, which drops what a removed
// machine still holds, finds nothing more.
void appendBlockAndMachineStacks(Block& kind, LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out);

// Builds count texture states: every state starts from the base faces (West, East, South, North,
// Bottom, Top) and boxes (the whole cell when none), then takes its name and its replaced faces
// from the two functions, which receive the state index.
struct MachineStates {
    std::array<std::string, 6> baseFaces;
    std::vector<BoundingBox<int>> boxes;
    std::function<std::string(int state)> name;
    std::function<void(int state, std::array<std::string, 6>& faces)> replaceFaces;

    std::vector<SpriteBlock::Sprite> build(int count) const;
};

// Faces of a block with the same texture on all four horizontal sides.
std::array<std::string, 6> sideBottomTop(const std::string& side, const std::string& bottom, const std::string& top);

// The 32 names "inactive" (states 0-15) or "active", then the side of bits 0-1, then the phase
// digit of bits 2-3: the states of the block breaker and the belt blocks.
std::vector<std::string> activityPhaseStateNames();

// The name of the side with value n (0 to 5).
std::string sideName(int value);

} // namespace quarrytide
