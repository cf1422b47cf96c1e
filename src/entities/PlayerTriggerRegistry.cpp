#include "entities/PlayerTriggerRegistry.h"

namespace quarrytide {

PlayerTriggerRegistry playerTriggerRegistry;

void PlayerTriggerRegistry::registerAllTriggers() { }

void PlayerTriggerRegistry::registerTrigger(const std::string& name, Trigger trigger)
{
    triggers[name] = std::move(trigger);
}

void PlayerTriggerRegistry::raise(Player& player, const std::string& name) const
{
    const auto found = triggers.find(name);
    if (found == triggers.end())
        return;
    found->second(player);
}

}  // namespace quarrytide
