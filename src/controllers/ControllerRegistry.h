#pragma once
// Machine and inventory panel controllers by registry name, with their factories. One global
// instance, filled once at session start-up and only read afterwards; it is the factory that
// players create their panels with.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "controllers/Controller.h"

namespace quarrytide {

class Player;

class ControllerRegistry : public IPlayerControllerFactory {
public:
    using Factory = std::function<std::unique_ptr<Controller>(Player& player)>;

    // Installs itself as the players' panel factory.
    ControllerRegistry();
    ~ControllerRegistry();
    ControllerRegistry(const ControllerRegistry&) = delete;
    ControllerRegistry& operator=(const ControllerRegistry&) = delete;

    // The shipped panels, in a fixed order.
    void registerAllControllers();
    // Registers a factory that makes an X for the player with the given arguments (copied now).
    template <typename X, typename... Args> void registerController(const std::string& name, Args... args)
    {
        registerController(name, Factory([args...](Player& player) -> std::unique_ptr<Controller> {
            return std::make_unique<X>(player, args...);
        }));
    }
    // A second factory under one name replaces the first and keeps the name's place.
    void registerController(const std::string& name, Factory factory);
    // The registered names in the order they were first registered.
    const std::vector<std::string>& getNames() const { return names; }
    // The controller registered under the name, made for the player; null, with a warning in the
    // log, for an unknown name.
    std::unique_ptr<Controller> createController(Player& player, const std::string& name);
    std::unique_ptr<IPlayerController> createPlayerController(Player& player, const std::string& name) override;

private:
    std::unordered_map<std::string, Factory> factories;
    std::vector<std::string> names;
};

extern ControllerRegistry controllerRegistry;

} // namespace quarrytide
