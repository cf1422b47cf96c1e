#include "controllers/ControllerRegistry.h"

#include <utility>

namespace quarrytide {

ControllerRegistry controllerRegistry;

ControllerRegistry::ControllerRegistry() { setPlayerControllerFactory(this); }

ControllerRegistry::~ControllerRegistry()
{
    if (getPlayerControllerFactory() == this)
        setPlayerControllerFactory(nullptr);
}

// The inventory and map panels and the machines' panels register here as they are written.
void ControllerRegistry::registerAllControllers() { }

void ControllerRegistry::registerController(const std::string& name, Factory factory)
{
    factories[name] = std::move(factory);
}

std::unique_ptr<Controller> ControllerRegistry::createController(Player& player, const std::string& name)
{
    const auto found = factories.find(name);
    if (found == factories.end())
        return nullptr;
    return found->second(player);
}

std::unique_ptr<IPlayerController> ControllerRegistry::createPlayerController(Player& player, const std::string& name)
{
    return createController(player, name);
}

}  // namespace quarrytide
