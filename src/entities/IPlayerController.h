#pragma once
// The face of an open panel (a machine's or the inventory's controller) that the player drives:
// its tick, the remote calls of its other copy and their results. The panels themselves live
// with the client and net layer; the player holds them only through this face, and creates them
// by registry name through the factory that the controller registry installs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quarrytide {

class Player;

class IPlayerController {
public:
    virtual ~IPlayerController() = default;

    // Once per tick of the player.
    virtual void update() = 0;
    // Whether the side that owns the world has stopped waiting for the client to close the
    // panel; the player then closes it after the panel's update.
    virtual bool isAbandoned() const = 0;
    // Runs a named remote command of the panel; the panel answers its own failures.
    virtual void dispatch(uint64_t callId, std::string_view command, const uint8_t* arguments, size_t length) = 0;
    // Delivers a remote call's result to the call waiting for it; an unknown id is ignored.
    virtual void resolve(uint64_t callId, const uint8_t* result, size_t length) = 0;
    // Called once, after the player has stored the panel and told its client to open it, with
    // the panel's connect arguments in the common binary encoding (empty for none).
    virtual void onConnect(const uint8_t* arguments, size_t length) = 0;
};

class IPlayerControllerFactory {
public:
    // The panel registered under the name, made for the player; null for an unknown name.
    virtual std::unique_ptr<IPlayerController> createPlayerController(Player& player, const std::string& name) = 0;

protected:
    ~IPlayerControllerFactory() = default;
};

// The factory players create panels with; null until the controller registry exists, and then
// the registry for the rest of the program.
IPlayerControllerFactory* getPlayerControllerFactory();
void setPlayerControllerFactory(IPlayerControllerFactory* factory);

} // namespace quarrytide
