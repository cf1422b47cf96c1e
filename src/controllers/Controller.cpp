#include "controllers/Controller.h"

#include <utility>

#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "storage/Serialization.h"

namespace quarrytide {

Controller::Controller(Player& player)
    : player(player)
{
}

void Controller::update() { }

void Controller::onConnect(const uint8_t*, size_t) { }

void Controller::dispatch(uint64_t callId, const std::string& command, const uint8_t* arguments, size_t length)
{
    const auto found = commands.find(command);
    if (found == commands.end()) {
        Log::warn(formatString("Unknown controller command '$+'", command));
        return;
    }
    found->second(callId, arguments, length);
}

void Controller::resolve(uint64_t callId, const uint8_t* result, size_t length)
{
    const auto found = pendingCalls.find(callId);
    if (found == pendingCalls.end())
        return;
    // The promise may start a new call, which must not find its own entry half-removed.
    Promise promise = std::move(found->second);
    pendingCalls.erase(found);
    promise(result, length);
}

void Controller::remoteCall(const std::string& command, const std::vector<uint8_t>& arguments, Promise promise)
{
    const uint64_t callId = nextCallId++;
    pendingCalls[callId] = std::move(promise);
    std::vector<uint8_t> payload = serialize(callId, command);
    payload.insert(payload.end(), arguments.begin(), arguments.end());
    player.sendPlayerMessage(Player::MessageType::ControllerCall, payload.data(), payload.size());
}

void Controller::remoteReturn(uint64_t callId, const std::vector<uint8_t>& result)
{
    std::vector<uint8_t> payload = serialize(callId);
    payload.insert(payload.end(), result.begin(), result.end());
    player.sendPlayerMessage(Player::MessageType::ControllerReturn, payload.data(), payload.size());
}

void Controller::addCommand(const std::string& name, Command command) { commands[name] = std::move(command); }

}  // namespace quarrytide
