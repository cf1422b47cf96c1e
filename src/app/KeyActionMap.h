#pragma once
// Which keyboard key (an SDL scancode) triggers which named input action. Each action has at
// most one key and each key at most one action; binding a taken key unbinds its old action.

#include <SDL2/SDL_scancode.h>

#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>

namespace quarrytide {

// The actions the in-game input knows, each named after itself. Constant texts, so they are
// usable while other globals (the settings) are being built.
namespace InputAction {
inline constexpr const char* forward = "forward";
inline constexpr const char* backwards = "backwards";
inline constexpr const char* left = "left";
inline constexpr const char* right = "right";
inline constexpr const char* jump = "jump";
inline constexpr const char* crouch = "crouch";
inline constexpr const char* sprint = "sprint";
inline constexpr const char* inventory = "inventory";
inline constexpr const char* dropItem = "dropItem";
inline constexpr const char* thirdPerson = "thirdPerson";
inline constexpr const char* playerList = "playerList";
inline constexpr const char* chat = "chat";
inline constexpr const char* map = "map";
inline constexpr const char* debugOverlay = "debugOverlay";
inline constexpr const char* gpuDebugMode = "gpuDebugMode";
} // namespace InputAction

class KeyActionMap {
public:
    std::unordered_map<std::string, SDL_Scancode> defaultMapping;
    std::unordered_map<SDL_Scancode, std::string> scancodeToAction;
    std::unordered_map<std::string, SDL_Scancode> actionToScancode;

    // Binds the fifteen actions to their default keys.
    KeyActionMap();

    void setActionScancode(const std::string& action, SDL_Scancode scancode);
    std::optional<SDL_Scancode> getScancodeForAction(const std::string& action) const;
    std::optional<std::string> getActionForScancode(SDL_Scancode scancode) const;
    // Binds action to its default key; an action without one gets scancode 0.
    void resetActionMapping(const std::string& action);
    // Applies "action:scancode;" pieces of a text form over the current bindings, in order.
    // Malformed pieces, and numbers that are no SDL scancode, are skipped without a message.
    void deserialize(const std::string& text);
};

// The text form: per binding a backslash, a line feed, four blanks, "action:scancode;". The
// known actions come first in their table order, then any others by name, so a saved file
// does not change between runs.
std::ostream& operator<<(std::ostream& stream, const KeyActionMap& map);

} // namespace quarrytide
