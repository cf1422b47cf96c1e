#pragma once
// The player triggers that drive progression, by name: an item collected, a block collected, a
// machine built. Raising a name runs what is registered under it; a name nobody listens to does
// nothing. One global instance, filled once at session start-up and only read afterwards.

#include <functional>
#include <string>
#include <unordered_map>

namespace quarrytide {

class Player;

class PlayerTriggerRegistry {
public:
    using Trigger = std::function<void(Player&)>;

    void registerAllTriggers();

    // Registering a name again replaces its trigger.
    void registerTrigger(const std::string& name, Trigger trigger);
    // Runs the trigger registered under the name for the player; an unknown name does nothing.
    void raise(Player& player, const std::string& name) const;

private:
    std::unordered_map<std::string, Trigger> triggers;
};

extern PlayerTriggerRegistry playerTriggerRegistry;

}  // namespace quarrytide
