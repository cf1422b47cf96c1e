#pragma once
// Turns the player's key bindings into game actions while a world is shown. Input methods read
// raw SDL events and report actions by name as a start or an end; the manager runs the start or
// end handler registered for that name. Control-flag actions hold one bit of the player's
// control-flag word while their key is down; the other actions run code of the world display
// (panels, chat, debug views). Mouse look, the hotbar, Escape and "/" are the display's own.
// Main thread only.

#include <SDL2/SDL_events.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "entities/Player.h"

namespace quarrytide {

class InputManager;
class WorldDisplay;

// Reads events and reports actions; keeps no state of its own.
class InputMethod {
public:
    virtual ~InputMethod() = default;
    virtual void onEvent(InputManager& manager, SDL_Event& event) = 0;
};

// Maps physical keys to actions through the bindings, read anew at every event. A held key
// starts its action once: repeated key-downs are ignored.
class KeyboardInput : public InputMethod {
public:
    void onEvent(InputManager& manager, SDL_Event& event) override;
};

class InputManager {
public:
    struct ActionHandler {
        std::function<void()> onStart;
        std::function<void()> onEnd;
    };

    // Registers the fifteen actions of the game, with the keyboard as the one input method.
    explicit InputManager(WorldDisplay& display);
    ~InputManager();
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    // A name registered twice is a programming error and stops the program.
    void registerActionHandler(const std::string& name, std::function<void()> start, std::function<void()> end);
    // Start sets the bit of the player's control-flag word, end clears it.
    void registerControlFlagAction(Player::ControlFlag flag, const std::string& name);

    // Sets and clears bits of the player's control-flag word for keys and buttons. A bit pressed
    // since the last world tick is released only after the next tick: a tap shorter than a frame
    // (its press and release handled in one pass, before the pass's ticks) still reaches a tick.
    void pressControlFlags(uint32_t flags);
    void releaseControlFlags(uint32_t flags);
    // Called after each world tick: the releases held back for it take effect.
    void onTickDone();

    // Every input method sees the event, in order.
    void onEvent(SDL_Event& event);
    // Unknown names are ignored.
    void onActionStarts(const std::string& name);
    void onActionEnds(const std::string& name);

    WorldDisplay& getDisplay() const { return display; }

private:
    WorldDisplay& display;
    std::vector<std::unique_ptr<InputMethod>> inputMethods;
    std::unordered_map<std::string, ActionHandler> actionHandlers;
    // The key of the event being handled, for the handlers that need it (the chat's).
    SDL_Keycode keyBeingHandled = SDLK_UNKNOWN;
    // Bits pressed since the last tick, and the releases of such bits waiting for the next one.
    uint32_t pressedSinceTick = 0;
    uint32_t releasesAfterTick = 0;
};

} // namespace quarrytide
