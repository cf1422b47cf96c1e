#pragma once
// The base of the panels that a player opens: a machine's controls or an inventory. One copy runs
// on the authoritative side and one on the user's client; they call named commands of each other
// (player messages 6 and 7) and each call's result comes back to the promise that sent it.
// Everything runs on the world's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "entities/IPlayerController.h"

namespace quarrytide {

class Player;

class Controller : public IPlayerController {
public:
    // A command: the call's id and its argument bytes; it answers with remoteReturn when it has
    // a result.
    using Command = std::function<void(uint64_t callId, const uint8_t* arguments, size_t length)>;
    // Receives a call's result bytes.
    using Promise = std::function<void(const uint8_t* result, size_t length)>;

    explicit Controller(Player& player);
    ~Controller() override = default;

    // Base: nothing.
    void update() override;
    // Runs the command registered under the name; an unknown command is logged and dropped.
    void dispatch(uint64_t callId, const std::string& command, const uint8_t* arguments, size_t length) override;
    // Hands the result to the promise of the call and forgets it; an unknown id is ignored.
    void resolve(uint64_t callId, const uint8_t* result, size_t length) override;
    // Base: nothing.
    void onConnect(const uint8_t* arguments, size_t length) override;

    // Sends a call of a command of the other copy (message 6); the promise gets its result.
    void remoteCall(const std::string& command, const std::vector<uint8_t>& arguments, Promise promise);
    // Answers a call of the other copy (message 7) with its result bytes.
    void remoteReturn(uint64_t callId, const std::vector<uint8_t>& result);

    Player& getPlayer() const { return player; }

protected:
    // A second command of one name replaces the first.
    void addCommand(const std::string& name, Command command);

private:
    Player& player;
    std::unordered_map<std::string, Command> commands;
    std::unordered_map<uint64_t, Promise> pendingCalls;
    uint64_t nextCallId = 1;
};

}  // namespace quarrytide
