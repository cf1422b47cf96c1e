#pragma once
// The chat commands a local world runs, by name, and the running of one typed line.

#include <memory>
#include <string>
#include <unordered_map>

namespace quarrytide {

class ChatCommand;
class Player;

class ChatCommandTable {
public:
    ChatCommandTable();
    ~ChatCommandTable();
    ChatCommandTable(const ChatCommandTable&) = delete;
    ChatCommandTable& operator=(const ChatCommandTable&) = delete;

    // A second command of one name is a program error.
    void add(const std::string& name, std::shared_ptr<ChatCommand> command);
    // Runs a typed command line (without its leading '/') for the player: echoes it, then runs
    // the command its first word names, or tells the player there is none.
    void process(Player& player, const std::string& line) const;
    const std::unordered_map<std::string, std::shared_ptr<ChatCommand>>& getCommands() const { return commands; }

private:
    std::unordered_map<std::string, std::shared_ptr<ChatCommand>> commands;
};

} // namespace quarrytide
