/*
 * Turns SDL key events into changes of the player's control flags and of the world display. The
 * constructor fills a table of start and end handlers by action name. An event then goes from the
 * manager to each input method, and the keyboard asks the display's hook which action the scancode
 * is bound to and reports its start or end back to the manager, which runs the handler. Movement
 * handlers share two bit masks with onTickDone, which has to run after each world tick for
 * held-back releases to take effect.
 */
#include "view/InputManager.h"

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "ui/Widget.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
// Whether keys are being typed into a text field, where letters are text and not actions.
bool typingIntoTextField() { return Widget::focused && Widget::focused->isTextInput(); }
} // namespace

void KeyboardInput::onEvent(InputManager& manager, SDL_Event& event)
{
    const bool down = event.type == SDL_KEYDOWN && event.key.repeat == 0;
    // An auto-repeated key-down also leaves here: down is false for it, yet its type is not
    // SDL_KEYUP, so it is not mistaken for a release.
    if (!down && event.type != SDL_KEYUP)
        return;
    const WorldDisplayHooks& hooks = manager.getDisplay().getHooks();
    if (!hooks.actionForScancode)
        return;
    const std::optional<std::string> action = hooks.actionForScancode(event.key.keysym.scancode);
    if (!action)
        return;
    if (down)
        manager.onActionStarts(*action);
    else
        manager.onActionEnds(*action);
}

InputManager::InputManager(WorldDisplay& display)
    : display(display)
{
    inputMethods.push_back(std::make_unique<KeyboardInput>());
    // Actions without an end still need a callable, since onActionEnds calls onEnd unchecked and
    // an empty std::function would throw.
    const auto nothing = [] {};
    registerControlFlagAction(Player::forward, "forward");
    registerControlFlagAction(Player::backwards, "backwards");
    registerControlFlagAction(Player::left, "left");
    registerControlFlagAction(Player::right, "right");
    registerControlFlagAction(Player::crouch, "crouch");
    registerControlFlagAction(Player::sprint, "sprint");
    // A jump pressed in the air also marks thrust, which worn equipment reads.
    registerActionHandler(
        "jump",
        [this, &display] {
            // The choice is made once, at the press. The release clears both bits, whichever were
            // set, so landing while the key is held cannot leave thrust behind.
            pressControlFlags(display.getPlayer()->onGround ? Player::jump : Player::jump | Player::thrust);
        },
        [this] { releaseControlFlags(Player::jump | Player::thrust); });
    // The panel keys close whatever overlay is up first, so the same key toggles its panel.
    const auto panelToggle = [&display](void (Player::*open)()) {
        return [&display, open] {
            // Without this test, typing the panel's own letter into a text field would close the
            // overlay that holds the field.
            if (typingIntoTextField())
                return;
            if (display.isWidgetSet())
                display.setOverlayWidget(nullptr);
            else
                (display.getPlayer().get()->*open)();
        };
    };
    registerActionHandler("inventory", panelToggle(&Player::onOpenInventory), nothing);
    registerActionHandler("map", panelToggle(&Player::onOpenMap), nothing);
    registerActionHandler(
        "dropItem",
        [&display] {
            if (!typingIntoTextField())
                display.getPlayer()->onDrop();
        },
        nothing);
    registerActionHandler(
        "debugOverlay",
        [&display] {
            if (display.isDevMode())
                display.debugOverlayShown = !display.debugOverlayShown;
        },
        nothing);
    registerActionHandler(
        "gpuDebugMode",
        [&display] {
            // Steps through 0 to 4, and 4 wraps to 0 because (4 + 1) % 5 is 0.
            if (display.isDevMode())
                display.gpuDebugMode = (display.gpuDebugMode + 1) % 5;
        },
        nothing);
    registerActionHandler(
        "thirdPerson", [&display] { display.thirdPersonView = true; }, [&display] { display.thirdPersonView = false; });
    registerActionHandler(
        "playerList", [&display] { display.playerListShown = true; }, [&display] { display.playerListShown = false; });
    // The chat opens on the press, so that the keys typed while it is held go to the field too.
    registerActionHandler(
        "chat",
        [this, &display] {
            if (display.isWidgetSet())
                return;
            display.chatText.clear();
            display.openChatOverlayFromKey(keyBeingHandled);
        },
        nothing);
}

InputManager::~InputManager()
{
    actionHandlers.clear();
    inputMethods.clear();
}

void InputManager::registerActionHandler(
    const std::string& name, std::function<void()> start, std::function<void()> end)
{
    // emplace would silently keep the first handler and drop the new one, so a duplicate has to be
    // caught beforehand.
    if (actionHandlers.contains(name))
        crash(formatString("Duplicate callback registered for action '$+'", name));
    actionHandlers.emplace(name, ActionHandler { std::move(start), std::move(end) });
}

void InputManager::registerControlFlagAction(Player::ControlFlag flag, const std::string& name)
{
    registerActionHandler(
        name, [this, flag] { pressControlFlags(flag); }, [this, flag] { releaseControlFlags(flag); });
}

void InputManager::pressControlFlags(uint32_t flags)
{
    display.getPlayer()->controlFlags |= flags;
    pressedSinceTick |= flags;
    // A new press cancels a release still waiting for the tick. For press, release, press within
    // one tick, the bit stays set after onTickDone, as the key is down.
    releasesAfterTick &= ~flags;
}

void InputManager::releaseControlFlags(uint32_t flags)
{
    // Splits the flags into bits no tick has seen yet and the rest. For a bit 4 pressed and
    // released between two ticks, unseen is 4, so the control word keeps it until onTickDone. Had
    // a tick passed since the press, pressedSinceTick would be 0, unseen 0, and the bit would be
    // cleared at once.
    const uint32_t unseen = flags & pressedSinceTick;
    releasesAfterTick |= unseen;
    display.getPlayer()->controlFlags &= ~(flags & ~unseen);
}

void InputManager::onTickDone()
{
    display.getPlayer()->controlFlags &= ~releasesAfterTick;
    pressedSinceTick = 0;
    releasesAfterTick = 0;
}

void InputManager::onEvent(SDL_Event& event)
{
    const bool key = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
    // SDL_Event is a union, so the key member is read only for the two key event types.
    keyBeingHandled = key ? event.key.keysym.sym : SDLK_UNKNOWN;
    for (const std::unique_ptr<InputMethod>& method : inputMethods)
        method->onEvent(*this, event);
    keyBeingHandled = SDLK_UNKNOWN;
}

void InputManager::onActionStarts(const std::string& name)
{
    if (const auto found = actionHandlers.find(name); found != actionHandlers.end())
        found->second.onStart();
}

void InputManager::onActionEnds(const std::string& name)
{
    if (const auto found = actionHandlers.find(name); found != actionHandlers.end())
        found->second.onEnd();
}

} // namespace quarrytide
