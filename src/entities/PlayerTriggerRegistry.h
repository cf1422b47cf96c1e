#pragma once
// The player triggers that grant achievements, by name: "main:ItemCollected::<item id>" when a
// player collects a dropped stack, and "main:BlockCollected::<block id>" as well when the stack
// carries a block. Raising a name grants the achievement registered under it; a name nobody
// registered does nothing. One global instance, filled once at session start-up and only read
// afterwards, on the world thread of a local world.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace quarrytide {

class BlockRegistry;
class Player;

class PlayerTriggerRegistry {
public:
    // The achievement a trigger grants.
    struct Grant {
        std::string milestoneId;
        int32_t achievementId = 0;

        bool operator==(const Grant&) const = default;
    };

    // The catalogue's triggers, with a "collect wood" row for every log kind of the blocks.
    void registerAllTriggers();
    void registerAllTriggers(const BlockRegistry& blocks);

    // Registering a name again replaces its grant.
    void when(const std::string& trigger, std::string milestoneId, int32_t achievementId);
    void whenItemCollected(const std::string& itemId, std::string milestoneId, int32_t achievementId);
    void whenBlockCollected(const std::string& blockId, std::string milestoneId, int32_t achievementId);

    // Grants the player the achievement registered under the name; an unknown name does nothing.
    void raise(Player& player, const std::string& trigger) const;
    // Null for an unknown name.
    const Grant* find(const std::string& trigger) const;
    const std::unordered_map<std::string, Grant>& getGrants() const { return grants; }

private:
    std::unordered_map<std::string, Grant> grants;
};

extern PlayerTriggerRegistry playerTriggerRegistry;

} // namespace quarrytide
