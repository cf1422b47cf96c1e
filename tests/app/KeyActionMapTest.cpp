/*
 * Checks that a KeyActionMap keeps its two tables, action to scancode and scancode to action, in
 * step while keys are bound, reset and read from text. The cases build a map, change it through
 * its setters or deserialize, then query it in both directions or compare its streamed text with
 * the default text. Each key serves one action at a time, so a new binding can leave another
 * action with no key.
 */
#include "app/KeyActionMap.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
std::string textForm(const KeyActionMap& map)
{
    std::ostringstream stream;
    stream << map;
    return stream.str();
}

// The two views of the bindings must stay exact inverses of each other.
void expectConsistent(const KeyActionMap& map)
{
    // Equal sizes close the gap the loop leaves: the loop proves that every action is found again
    // through its scancode, but a stale extra scancode entry would pass it unseen.
    ASSERT_EQ(map.actionToScancode.size(), map.scancodeToAction.size());
    for (const auto& [action, scancode] : map.actionToScancode) {
        const auto back = map.scancodeToAction.find(scancode);
        ASSERT_NE(back, map.scancodeToAction.end()) << action;
        EXPECT_EQ(back->second, action);
    }
}

// The numbers are SDL scancodes, such as 26 for W and 44 for space. Every entry opens with a
// backslash and a line break, so the text starts with them too.
const std::string defaultTextForm = "\\\n    forward:26;\\\n    backwards:22;\\\n    left:4;\\\n    right:7;"
                                    "\\\n    jump:44;\\\n    crouch:224;\\\n    sprint:225;\\\n    inventory:8;"
                                    "\\\n    dropItem:20;\\\n    thirdPerson:62;\\\n    playerList:43;\\\n    chat:23;"
                                    "\\\n    map:16;\\\n    debugOverlay:60;\\\n    gpuDebugMode:66;";
} // namespace

TEST(KeyActionMap, NewMapHoldsTheFifteenDefaults)
{
    const KeyActionMap map;
    EXPECT_EQ(map.actionToScancode.size(), 15u);
    EXPECT_EQ(map.defaultMapping.size(), 15u);
    expectConsistent(map);
    EXPECT_EQ(map.getScancodeForAction(InputAction::crouch), SDL_SCANCODE_LCTRL);
    EXPECT_EQ(map.getActionForScancode(SDL_SCANCODE_F9), std::string("gpuDebugMode"));
    EXPECT_EQ(map.getActionForScancode(SDL_SCANCODE_Z), std::nullopt);
    EXPECT_EQ(textForm(map), defaultTextForm);
}

TEST(KeyActionMap, TakingAKeyUnbindsItsActionAndResetRestoresIt)
{
    KeyActionMap map;
    // W belongs to forward by default. Jump takes it and gives up space, so forward drops out and
    // 15 bindings become 14.
    map.setActionScancode(InputAction::jump, SDL_SCANCODE_W);
    expectConsistent(map);
    EXPECT_EQ(map.getScancodeForAction(InputAction::forward), std::nullopt);
    EXPECT_EQ(map.getActionForScancode(SDL_SCANCODE_W), std::string("jump"));
    EXPECT_EQ(map.getActionForScancode(SDL_SCANCODE_SPACE), std::nullopt);
    EXPECT_EQ(map.actionToScancode.size(), 14u);
    EXPECT_EQ(textForm(map).find("forward"), std::string::npos);

    // The reset takes W back from jump, which is left unbound and does not return to space, so the
    // count stays at 14.
    map.resetActionMapping(InputAction::forward);
    expectConsistent(map);
    EXPECT_EQ(map.getScancodeForAction(InputAction::forward), SDL_SCANCODE_W);
    EXPECT_EQ(map.getScancodeForAction(InputAction::jump), std::nullopt);

    // Binding an action to the key it already has changes nothing.
    map.setActionScancode(InputAction::forward, SDL_SCANCODE_W);
    expectConsistent(map);
    EXPECT_EQ(map.actionToScancode.size(), 14u);
}

TEST(KeyActionMap, ResetOfAnActionWithoutDefaultBindsScancodeZero)
{
    KeyActionMap map;
    // An action with no default gains an entry of scancode 0 in defaultMapping as well as a real
    // binding in both tables.
    map.resetActionMapping("flyUp");
    EXPECT_EQ(map.getScancodeForAction("flyUp"), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(map.defaultMapping.at("flyUp"), SDL_SCANCODE_UNKNOWN);
    expectConsistent(map);
}

TEST(KeyActionMap, DeserializeAppliesPiecesInOrderOverCurrentBindings)
{
    KeyActionMap map;
    // Scancode 22 is S, the default key of backwards, which therefore ends unbound.
    map.deserialize("forward:22;jump:44"); // last piece without ";" counts too
    expectConsistent(map);
    EXPECT_EQ(map.getScancodeForAction("forward"), SDL_SCANCODE_S);
    EXPECT_EQ(map.getScancodeForAction("jump"), SDL_SCANCODE_SPACE);
    EXPECT_EQ(map.getScancodeForAction("backwards"), std::nullopt);
    EXPECT_EQ(map.getScancodeForAction("left"), SDL_SCANCODE_A); // not mentioned: kept

    map.deserialize(" \t jump : 26abc ;\r\n"); // trimmed; digits up to the first other character
    EXPECT_EQ(map.getScancodeForAction("jump"), SDL_SCANCODE_W);
    EXPECT_EQ(map.getScancodeForAction("forward"), SDL_SCANCODE_S);
}

TEST(KeyActionMap, DeserializeSkipsMalformedPieces)
{
    // 512 is SDL_NUM_SCANCODES, the first value past the valid range, and the eleven-digit number
    // does not fit in 32 bits.
    const std::string skipped[] = {
        "forward:",
        ":26",
        "forward",
        "forward:abc",
        ";",
        ";;;",
        "  :  ;",
        "jump:-1",
        "jump:512",
        "jump:99999999999",
        "",
    };
    // A fresh map for each text keeps one piece's effect from hiding another's.
    for (const std::string& text : skipped) {
        KeyActionMap map;
        map.deserialize(text);
        EXPECT_EQ(textForm(map), defaultTextForm) << text;
    }
}

TEST(KeyActionMap, UnlistedActionsAreBoundAndWrittenAfterTheKnownOnes)
{
    KeyActionMap map;
    // Scancodes 29 and 70 are free by default, so the fifteen known entries stay whole. The two
    // new ones are expected in name order, not in the order they were bound.
    map.deserialize("zoom:29;flyUp:70;");
    expectConsistent(map);
    EXPECT_EQ(map.getScancodeForAction("flyUp"), static_cast<SDL_Scancode>(70));
    const std::string text = textForm(map);
    EXPECT_EQ(text, defaultTextForm + "\\\n    flyUp:70;\\\n    zoom:29;");
}

TEST(KeyActionMap, TextFormReadsBackAsTheSettingsFileJoinsIt)
{
    KeyActionMap original;
    original.setActionScancode("jump", SDL_SCANCODE_W);
    original.setActionScancode("flyUp", SDL_SCANCODE_F13);
    original.setActionScancode("chat", SDL_SCANCODE_RETURN);

    // The settings reader drops each line-ending backslash and joins the lines.
    std::string joined;
    // The four spaces of each indent stay in the joined text, so deserialize has to trim them.
    for (const char byte : textForm(original)) {
        if (byte != '\\' && byte != '\n')
            joined += byte;
    }
    KeyActionMap restored;
    // Deserialize keeps bindings that the text does not mention, so defaults left here would hide
    // an entry lost from the text.
    restored.actionToScancode.clear();
    restored.scancodeToAction.clear();
    restored.deserialize(joined);
    EXPECT_EQ(restored.actionToScancode, original.actionToScancode);
    EXPECT_EQ(restored.scancodeToAction, original.scancodeToAction);
}

} // namespace quarrytide
