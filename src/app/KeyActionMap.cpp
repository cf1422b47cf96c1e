/*
 * Keeps the bindings between action names and keys in two maps that mirror each other, so that
 * both directions are a single lookup. The constructor, the reset and the text reader all bind
 * through setActionScancode(), which holds the maps in step; writing to one map directly would
 * break that. The table of defaults fills a fresh map and also fixes the order in which the output
 * operator writes the bindings.
 */
#include "app/KeyActionMap.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
struct DefaultBinding {
    const char* action;
    SDL_Scancode scancode;
};

// The order here is the order of the written text. A key may appear only once, since a second use
// would unbind the earlier action in the constructor.
constexpr DefaultBinding defaultBindings[] = {
    { InputAction::forward, SDL_SCANCODE_W },
    { InputAction::backwards, SDL_SCANCODE_S },
    { InputAction::left, SDL_SCANCODE_A },
    { InputAction::right, SDL_SCANCODE_D },
    { InputAction::jump, SDL_SCANCODE_SPACE },
    { InputAction::crouch, SDL_SCANCODE_LCTRL },
    { InputAction::sprint, SDL_SCANCODE_LSHIFT },
    { InputAction::inventory, SDL_SCANCODE_E },
    { InputAction::dropItem, SDL_SCANCODE_Q },
    { InputAction::thirdPerson, SDL_SCANCODE_F5 },
    { InputAction::playerList, SDL_SCANCODE_TAB },
    { InputAction::chat, SDL_SCANCODE_T },
    { InputAction::map, SDL_SCANCODE_M },
    { InputAction::debugOverlay, SDL_SCANCODE_F3 },
    { InputAction::gpuDebugMode, SDL_SCANCODE_F9 },
};

// Position of an action in the default table, or the table's size for any other action.
size_t tableIndex(const std::string& action)
{
    const auto found = std::find_if(std::begin(defaultBindings), std::end(defaultBindings),
        [&](const DefaultBinding& binding) { return action == binding.action; });
    return static_cast<size_t>(found - std::begin(defaultBindings));
}
} // namespace

KeyActionMap::KeyActionMap()
{
    for (const DefaultBinding& binding : defaultBindings) {
        setActionScancode(binding.action, binding.scancode);
        defaultMapping[binding.action] = binding.scancode;
    }
}

// Clears both old links before making the new one. With forward on W and left on A, binding
// forward to A frees W, then drops left, and leaves forward as the only action on A. Rebinding an
// action to the key it already has changes nothing.
void KeyActionMap::setActionScancode(const std::string& action, SDL_Scancode scancode)
{
    if (const auto old = actionToScancode.find(action); old != actionToScancode.end())
        scancodeToAction.erase(old->second);
    if (const auto taken = scancodeToAction.find(scancode); taken != scancodeToAction.end())
        actionToScancode.erase(taken->second);
    actionToScancode[action] = scancode;
    scancodeToAction[scancode] = action;
}

std::optional<SDL_Scancode> KeyActionMap::getScancodeForAction(const std::string& action) const
{
    const auto found = actionToScancode.find(action);
    if (found == actionToScancode.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> KeyActionMap::getActionForScancode(SDL_Scancode scancode) const
{
    const auto found = scancodeToAction.find(scancode);
    if (found == scancodeToAction.end())
        return std::nullopt;
    return found->second;
}

// The default key may have gone to another action in the meantime; that action then loses it.
void KeyActionMap::resetActionMapping(const std::string& action) { setActionScancode(action, defaultMapping[action]); }

void KeyActionMap::deserialize(const std::string& text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        // The last piece may lack its semicolon; start then moves past the end of the text and the
        // loop stops.
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;

        const size_t colon = piece.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string action = trim(piece.substr(0, colon));
        const std::string number = trim(piece.substr(colon + 1));
        if (action.empty() || number.empty())
            continue;
        const std::optional<int32_t> scancode = parseLeadingInt32(number);
        // Only real scancodes: any other number is no value of the enumeration.
        if (!scancode || *scancode < 0 || *scancode >= SDL_NUM_SCANCODES)
            continue;
        // Goes through the same one-to-one rule, so later pieces win: "left:4;right:4;" ends with
        // right on key 4 and left without a key.
        setActionScancode(action, static_cast<SDL_Scancode>(*scancode));
    }
}

std::ostream& operator<<(std::ostream& stream, const KeyActionMap& map)
{
    // An unordered map gives no dependable order, so the bindings are copied out and sorted.
    std::vector<std::pair<std::string, SDL_Scancode>> bindings(
        map.actionToScancode.begin(), map.actionToScancode.end());
    std::sort(bindings.begin(), bindings.end(), [](const auto& a, const auto& b) {
        const size_t indexA = tableIndex(a.first);
        const size_t indexB = tableIndex(b.first);
        // Known actions have indexes 0 to 14 and any other gets 15, so only two unknown actions
        // tie and are compared by name.
        if (indexA != indexB)
            return indexA < indexB;
        return a.first < b.first;
    });
    for (const auto& [action, scancode] : bindings)
        stream << "\\\n    " << action << ':' << static_cast<int>(scancode) << ';';
    return stream;
}

} // namespace quarrytide
