/*
 * Supplies fixed colours as compile-time constants, with no code of its own. Each channel lies
 * between 0 and 1, so colorstr writes every one of these colours as exactly six digits. It drops
 * alpha, though, so the translucent entries keep their transparency only where the vector itself
 * is used. Since the constants are inline, all translation units share one object per name.
 */
#pragma once
// The named colours that widgets and chat lines are drawn in: red, green, blue and alpha, each
// the float nearest to the decimal value.

#include <glm/vec4.hpp>

namespace quarrytide {

namespace Color {
inline constexpr glm::vec4 menuBackground { 0.03f, 0.0063f, 0.03f, 1.0f };
// The counterpart of danger, with red and green swapped. As a text escape, 0.0154 gives 3 and
// 0.452 gives 115, so the digits are 037303.
inline constexpr glm::vec4 action { 0.0154f, 0.452f, 0.0154f, 1.0f };
inline constexpr glm::vec4 faded { 0.2176f, 0.2176f, 0.2176f, 1.0f };
inline constexpr glm::vec4 warning { 0.8f, 0.8f, 0.03f, 1.0f };
inline constexpr glm::vec4 danger { 0.452f, 0.0154f, 0.0154f, 1.0f };
// Translucent black; colorstr would write it as plain 000000.
inline constexpr glm::vec4 shadow { 0.0f, 0.0f, 0.0f, 0.7f };
inline constexpr glm::vec4 focused { 1.0f, 1.0f, 1.0f, 1.0f };
inline constexpr glm::vec4 disabled { 0.4f, 0.4f, 0.4f, 1.0f };
inline constexpr glm::vec4 selection { 0.0f, 0.2176f, 0.2176f, 1.0f };
inline constexpr glm::vec4 availableItem { 0.05f, 1.0f, 0.05f, 1.0f };
inline constexpr glm::vec4 unavailableItem { 1.0f, 0.05f, 0.05f, 1.0f };
// Differs from reactorHighlight and fuelHighlight only in blue: in text the three become ff3700,
// ff3719 and ff3707.
inline constexpr glm::vec4 rechargeHighlight { 1.0f, 0.2176f, 0.0f, 1.0f };
inline constexpr glm::vec4 inputHighlight { 1.0f, 1.0f, 0.0f, 1.0f };
inline constexpr glm::vec4 upgradeHighlight { 0.0f, 1.0f, 1.0f, 1.0f };
inline constexpr glm::vec4 reactorHighlight { 1.0f, 0.2176f, 0.1f, 1.0f };
inline constexpr glm::vec4 negativeStat { 1.0f, 0.0f, 0.0f, 1.0f };
inline constexpr glm::vec4 positiveStat { 0.0f, 1.0f, 0.0f, 1.0f };
inline constexpr glm::vec4 fuelHighlight { 1.0f, 0.2176f, 0.029f, 1.0f };
inline constexpr glm::vec4 progressBackground { 0.0063f, 0.0063f, 0.0063f, 1.0f };
inline constexpr glm::vec4 progressBar { 0.0707f, 1.0f, 0.0707f, 1.0f };
// Holds the same values as progressBar but is a separate constant, so changing one leaves the
// other as it is.
inline constexpr glm::vec4 toolUsesLeftHigh { 0.0707f, 1.0f, 0.0707f, 1.0f };
inline constexpr glm::vec4 toolUsesLeftMedium { 0.4563f, 0.4563f, 0.0f, 1.0f };
inline constexpr glm::vec4 toolUsesLeftLow { 1.0f, 0.0707f, 0.0707f, 1.0f };
inline constexpr glm::vec4 batteryTipCharged { 0.2176f, 1.0f, 0.2176f, 1.0f };
inline constexpr glm::vec4 batteryTip { 0.531f, 0.531f, 0.531f, 1.0f };
inline constexpr glm::vec4 batteryCharge { 0.6121f, 1.0f, 0.6121f, 1.0f };
inline constexpr glm::vec4 batterySubglow { 0.0154f, 1.0f, 0.0154f, 1.0f };
inline constexpr glm::vec4 widgetBackground { 0.1f, 0.0063f, 0.1f, 1.0f };
inline constexpr glm::vec4 tabBackground { 0.0f, 0.0f, 0.0f, 0.7f };
inline constexpr glm::vec4 innerBackground { 0.0f, 0.0f, 0.0f, 0.5f };
inline constexpr glm::vec4 textInput { 0.4563f, 0.4563f, 0.4563f, 1.0f };
inline constexpr glm::vec4 temperature { 1.0f, 0.0063f, 0.0063f, 1.0f };
inline constexpr glm::vec4 frameBackground { 0.1f, 0.1f, 0.15f, 0.7f };
inline constexpr glm::vec4 error { 0.8f, 0.0f, 0.0f, 1.0f };
inline constexpr glm::vec4 success { 0.0f, 0.8f, 0.0f, 1.0f };
inline constexpr glm::vec4 sectionBackground { 0.0f, 0.0f, 0.0f, 0.4f };
inline constexpr glm::vec4 scrollPanelBackground { 0.0f, 0.1f, 0.1f, 0.4f };
// With ordinary alpha blending a tenth of the row's grey reaches the screen, so even and odd rows
// over one background differ by 0.1 * (0.7 - 0.3) = 0.04.
inline constexpr glm::vec4 tableRowEven { 0.3f, 0.3f, 0.3f, 0.1f };
inline constexpr glm::vec4 tableRowOdd { 0.7f, 0.7f, 0.7f, 0.1f };
inline constexpr glm::vec4 popupBackground { 0.0f, 0.05f, 0.0f, 1.0f };
// Blended the ordinary way, this lifts a channel of 0.1 to 0.05 + 0.95 * 0.1 = 0.145.
inline constexpr glm::vec4 hoverColor { 1.0f, 1.0f, 1.0f, 0.05f };
inline constexpr glm::vec4 toolPower { 1.0f, 0.4f, 0.0f, 1.0f };
inline constexpr glm::vec4 back { 0.7f, 0.35f, 0.0f, 1.0f };
inline constexpr glm::vec4 progressTodo { 0.1f, 0.0f, 0.1f, 1.0f };
inline constexpr glm::vec4 progressDone { 0.8f, 0.8f, 0.1f, 1.0f };
inline constexpr glm::vec4 navLink { 0.0f, 0.7f, 0.8f, 1.0f };
inline constexpr glm::vec4 itemEmphasis { 1.0f, 0.7f, 0.0f, 1.0f };
inline constexpr glm::vec4 menuEmphasis { 0.0f, 0.5f, 0.8f, 1.0f };
inline constexpr glm::vec4 actionEmphasis { 0.1f, 0.5f, 0.0f, 1.0f };
inline constexpr glm::vec4 reset { 0.05f, 0.05f, 0.9f, 1.0f };
inline constexpr glm::vec4 cmdEcho { 1.0f, 1.0f, 0.5f, 1.0f };
inline constexpr glm::vec4 help { 0.0f, 0.2f, 0.8f, 1.0f };
inline constexpr glm::vec4 mapChunkLoading { 0.5f, 0.5f, 0.5f, 1.0f };
inline constexpr glm::vec4 equipmentHighlight { 0.0f, 0.2f, 0.0f, 1.0f };
// Matches innerBackground in all four channels; to keep them matched, change both.
inline constexpr glm::vec4 gadgetBackground { 0.0f, 0.0f, 0.0f, 0.5f };
} // namespace Color

} // namespace quarrytide
