#include "controllers/Controller.h"

#include <glm/geometric.hpp>

#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/Machine.h"
#include "view/WorldDisplay.h"
#include "world/World.h"

namespace quarrytide {

Controller::Controller(Player& player)
    : player(player)
    , world(player.getWorld())
    , requestClose(this, "main:Controller:requestClose", [this](uint32_t) -> uint32_t {
        // A world display closes the panel it shows. Without any screen the world decides: a
        // client without a window closes the panel itself, a server (which shows no screen) does
        // nothing.
        if (Display::navStack.empty()) {
            world.onPanelCloseRequested(this->player);
            return 0;
        }
        if (auto* const display = dynamic_cast<WorldDisplay*>(Display::getCurrent().get()))
            display->closeOverlayRequested = true;
        return 0;
    })
{
}

bool Controller::isMachineOutOfReach() const
{
    return machine->isDetached() || glm::distance(player.position, glm::dvec3(machine->pos)) > maxPanelDistance;
}

Machine* Controller::getBoundMachine() const
{
    if (!world.isLocal() || !machine || isMachineOutOfReach())
        return nullptr;
    return machine.get();
}

void Controller::update()
{
    if (!machine || !isMachineOutOfReach()) {
        ticksSinceCloseRequested = 0;
        return;
    }
    requestClose(0);
    ++ticksSinceCloseRequested;
}

// A client may ignore the request and keep sending commands: its server stops waiting. In a
// single-player world the panel on screen is this very object, which the view closes.
bool Controller::isAbandoned() const { return ticksSinceCloseRequested > closeGraceTicks && player.isServerCopy(); }

void Controller::onConnect(const uint8_t*, size_t) { }

void Controller::dispatch(uint64_t callId, std::string_view command, const uint8_t* arguments, size_t length)
{
    const auto found = dispatchers.find(command);
    if (found == dispatchers.end()) {
        reportProtocolError(formatString("Controller received unrecognized command '$+'", std::string(command)));
        return;
    }
    if (!found->second(callId, arguments, length))
        reportProtocolError(
            formatString("Controlled failed to deserialize arguments to command '$+'", std::string(command)));
}

void Controller::resolve(uint64_t callId, const uint8_t* result, size_t length)
{
    const auto found = pendingReturns.find(callId);
    if (found == pendingReturns.end())
        return;
    // The answer may start new calls, which add entries; this one is taken out first.
    const std::shared_ptr<PendingReturn> pending = std::move(found->second);
    pendingReturns.erase(found);
    pending->deliver(result, length);
}

void Controller::addPendingReturn(uint64_t callId, std::shared_ptr<PendingReturn> pending)
{
    pendingReturns.insert_or_assign(callId, std::move(pending));
    if (pendingReturns.size() > maxPendingCalls)
        pendingReturns.erase(pendingReturns.begin());
}

void Controller::sendMessage(const std::vector<uint8_t>& message)
{
    player.sendMessage(message.data(), message.size());
}

uint32_t Controller::callMessageType() { return static_cast<uint32_t>(Player::MessageType::ControllerCall); }

uint32_t Controller::returnMessageType() { return static_cast<uint32_t>(Player::MessageType::ControllerReturn); }

void Controller::remoteCall(const uint8_t* data, size_t length)
{
    player.sendPlayerMessage(Player::MessageType::ControllerCall, data, length);
}

void Controller::remoteReturn(const uint8_t* data, size_t length)
{
    player.sendPlayerMessage(Player::MessageType::ControllerReturn, data, length);
}

void Controller::reportProtocolError(const std::string& text) { world.onPlayerProtocolError(player, text); }

} // namespace quarrytide
