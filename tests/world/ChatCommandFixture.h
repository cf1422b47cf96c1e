#pragma once
// Runs typed command lines in a real local world for one player and collects what the player
// read in the chat and what the log got, in order.

#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace chatTest {

// One chat line: its text and its colour.
using Said = std::pair<std::string, glm::vec3>;
using Chat = std::vector<Said>;

inline Said said(std::string text, const glm::vec4& color) { return { std::move(text), glm::vec3(color) }; }
inline Said echo(const std::string& line) { return said("/" + line, Color::cmdEcho); }
inline Said error(std::string text) { return said(std::move(text), Color::error); }
inline Said success(std::string text) { return said(std::move(text), Color::success); }

struct Outcome {
    Chat chat;
    // "[LEVEL] message", one entry per log line.
    std::vector<std::string> log;
};

// The chat lines the player holds.
inline Chat chatOf(const Player& player)
{
    Chat chat;
    for (const Player::ChatEntry& entry : player.getChatLines())
        chat.emplace_back(entry.text, entry.color);
    return chat;
}

// "[Quarrytide] [TIME] [INFO] text" lines become "[INFO] text".
inline std::vector<std::string> logEntries(const std::string& output)
{
    std::vector<std::string> entries;
    const std::string prefix = "[Quarrytide] [TIME] ";
    size_t start = 0;
    const std::string masked = maskLogTimes(output);
    while (start < masked.size()) {
        size_t end = masked.find('\n', start);
        if (end == std::string::npos)
            end = masked.size();
        const std::string line = masked.substr(start, end - start);
        if (line.starts_with(prefix))
            entries.push_back(line.substr(prefix.size()));
        start = end + 1;
    }
    return entries;
}

// Runs the line for the player with an empty chat and returns what came of it.
inline Outcome run(LocalWorld& world, Player& player, const std::string& line)
{
    player.chatLines.clear();
    CaptureStdout capture;
    world.processCommand(player, line);
    Outcome outcome;
    outcome.log = logEntries(capture.finish());
    outcome.chat = chatOf(player);
    return outcome;
}

} // namespace chatTest

} // namespace quarrytide
