// The world display's 2D pass over the 3D frame, its debug texts and the overlay widgets it
// draws on top.

#include "view/WorldDisplay.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include <glm/common.hpp>

#include "blocks/Block.h"
#include "entities/Player.h"
#include "foundation/Async.h"
#include "foundation/Material.h"
#include "foundation/PerfHistory.h"
#include "foundation/Utilities.h"
#include "net/RemoteWorld.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiItemPainter.h"
#include "render/IGuiPainter.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/PerfGraphs.h"
#include "ui/Widget.h"
#include "ui/WidgetPlatform.h"
#include "view/ChatOverlay.h"
#include "view/ChunkWindow.h"
#include "view/FrameDrawer.h"
#include "world/World.h"

namespace quarrytide {

namespace {
constexpr glm::vec4 white { 1.0f, 1.0f, 1.0f, 1.0f };
constexpr double lookRange = 8.0;

int lineHeight() { return Font::generic.glyphHeight + 1; }

// Updates, frames or draws a second at an average time in milliseconds; 0 when there is no
// time to divide by yet.
int64_t perSecond(double milliseconds)
{
    if (!(milliseconds > 0.0) || !std::isfinite(milliseconds))
        return 0;
    return static_cast<int64_t>(std::floor(1000.0 / milliseconds));
}

void writeVector(std::ostream& out, glm::dvec3 v) { out << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }

void writeTwoDigits(std::ostream& out, int value) { out << std::setw(2) << std::setfill('0') << value; }

// The chat's rows: at most this wide, and no area narrower than the minimum (ten characters or
// so) is worth showing them in. An area of the useful width (twenty characters or so) holds
// whole sentences: a wider one is chosen before a taller one up to it.
constexpr int maxChatWidth = 320;
constexpr int minChatWidth = 60;
constexpr int usefulChatWidth = 120;
// The backing reaches this far past each side of a row's text; its alpha keeps white text readable
// on the brightest ground (snow) as on grass and water.
constexpr int chatPadding = 2;
constexpr float chatBackingAlpha = 0.6f;
// Without an overlay the newest line ends this far above the bottom edge, above where the field
// opens.
constexpr int chatBottomMargin = 50;
// The space kept between the chat and what it keeps clear of.
constexpr int clearance = 2;
// The cache of wrapped lines is dropped whole when it grows past this.
constexpr size_t maxCachedWraps = 4 * Player::maxReceivedChatLines;

// The box of what a widget tree paints, as laid out at its last draw: its filled frames and
// scroll panels, and its widgets without children except spacers.
GuiBox paintedBox(Widget& widget)
{
    const GuiBox own { widget.getAbsPos(), widget.getCurrentSize() };
    if (own.isEmpty())
        return {};
    if (const auto* const frame = dynamic_cast<const Frame*>(&widget); frame && frame->isFilled())
        return own;
    if (dynamic_cast<const ScrollPanel*>(&widget))
        return own;
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    if (children.empty()) {
        const auto* const panel = dynamic_cast<const Panel*>(&widget);
        return panel && !panel->isFilled() ? GuiBox {} : own;
    }
    GuiBox box;
    for (Widget* const child : children)
        box = unite(box, paintedBox(*child));
    return box;
}

void keepClear(std::vector<GuiBox>& taken, const GuiBox& box)
{
    if (!box.isEmpty())
        taken.push_back(box.grown(clearance));
}
} // namespace

std::string formatTimeOfDay(int ticks)
{
    std::ostringstream out;
    writeTwoDigits(out, (ticks / 3600 + 6) % 24);
    out << ":";
    writeTwoDigits(out, (ticks / 60) % 60);
    out << ":";
    writeTwoDigits(out, ticks % 60);
    return out.str();
}

std::string WorldDisplay::makeDebugText()
{
    const double updateTime = hooks.averageUpdateTime ? hooks.averageUpdateTime() : 0.0;
    const double fastUpdateTime = hooks.averageFastUpdateTime ? hooks.averageFastUpdateTime() : 0.0;
    const double frameTime = FrameLoop::getAverageFrameTime();
    const double drawTime = currentFrames ? currentFrames->getGpuTimeTracker().getAverage() : 0.0;
    const RayHit hit = world->castRay(player->getEyePos(), glm::dvec3(player->getForwardVector()), lookRange);

    std::ostringstream out;
    out << std::fixed << std::setprecision(3);
    out << "Player position: ";
    writeVector(out, player->position);
    out << "\nPlayer velocity: ";
    writeVector(out, glm::dvec3(player->velocity));
    out << "\nSelected block: ";
    if (hit.hit) {
        out << "(" << hit.blockPos.x << ", " << hit.blockPos.y << ", " << hit.blockPos.z << ") " << hit.side;
    } else {
        out << "NONE";
    }
    out << "\nAverage update time: " << updateTime << " (" << perSecond(updateTime) << " UPS)\n";
    out << "Average fast-update time: " << fastUpdateTime << " (" << perSecond(fastUpdateTime) << " fuPS)\n";
    out << "Average frame time: " << frameTime << " (" << perSecond(frameTime) << " FPS)\n";
    out << "Average draw time: " << drawTime << " (" << perSecond(drawTime) << " FPS)\n";
    if (frameDrawers[0])
        frameDrawers[0]->writeStageDebugLines(out);
    out << "Camera angle: (" << player->yaw << ", " << player->pitch << ")\n";
    out << "Loaded chunks: " << world->getNumLoadedChunks() << "\n";
    out << "Purge queue size: " << world->getPurgeQueueSize() << "\n";
    out << "Pending tasks: " << getPendingTasks() << "\n";
    out << "SVO nodes in use: " << chunkWindow->getVoxelTree().getNodesInUse() << "\n";
    out << "Active lights: " << chunkWindow->getActiveLights() << "\n";
    out << "Total VRAM usage: " << formatDataSize(graphicsContext ? graphicsContext->getTotalVramUsage() : 0) << "\n";
    world->writeDebugStats(out);
    out << "Time of day: " << formatTimeOfDay(world->getTimeOfDay()) << "\n";
    return out.str();
}

std::string WorldDisplay::makeBlockDebugText()
{
    const RayHit hit = world->castRay(player->getEyePos(), glm::dvec3(player->getForwardVector()), lookRange);
    if (!hit.hit)
        return {};
    std::ostringstream out;
    out << std::fixed << std::setprecision(3);
    Block* const block = world->getBlockAt(hit.blockPos);
    out << (block ? block->getId() : std::string()) << ":\n";
    if (block)
        for (const Block::Detail& detail : block->getDetails())
            out << detail.key << ": " << detail.value << "\n";
    out << "Meta: 0x" << std::hex << std::setw(2) << std::setfill('0')
        << static_cast<int>(world->getBlockMeta(hit.blockPos).value_or(0)) << std::dec << "\n\n";
    world->writeBlockDebugInfo(out, hit.blockPos);
    return out.str();
}

void WorldDisplay::trackChatCover(uint32_t now)
{
    if (isWidgetSet()) {
        if (!coveredSince)
            coveredSince = lastUncoveredFrame;
    } else {
        if (coveredSince)
            chatCovers.push_back({ *coveredSince, now });
        coveredSince.reset();
        lastUncoveredFrame = now;
    }
    // A cover that ended a line's lifetime ago holds no line in view any more.
    std::erase_if(chatCovers,
        [now](const ChatCover& cover) { return static_cast<int32_t>(now - cover.until) > chatLineLifetime; });
}

const WrappedChatLine& WorldDisplay::wrappedChatLine(const std::string& text, glm::vec3 colour, int width)
{
    if (chatWraps.size() > maxCachedWraps)
        chatWraps.clear();
    WrapCacheEntry& entry = chatWraps[text];
    if (entry.line.rows.empty() || entry.width != width || entry.colour != colour)
        entry = { colour, width, wrapChatLine(Font::generic, text, colour, width) };
    return entry.line;
}

int WorldDisplay::chatFieldLeft()
{
    const int besideHotbar = hudWidgets.empty() ? 0 : paintedBox(*hudWidgets.front()).right() + clearance;
    return std::max(ChatOverlay::defaultLeft, besideHotbar);
}

void WorldDisplay::drawChat(IGuiPainter& painter, const std::vector<GuiBox>& taken, uint32_t now)
{
    const int height = painter.getVirtualHeight();
    auto* const chat = dynamic_cast<ChatOverlay*>(getWidget());
    const bool faded = !isWidgetSet();
    GuiBox bounds { { 0, 0 }, painter.getVirtualSize() };
    if (faded)
        bounds.size.y = height - chatBottomMargin;
    else if (chat)
        bounds.size.y = chat->fieldTop(height) - clearance;
    const int rowHeight = lineHeight();
    const GuiBox area = chooseChatArea(bounds, taken, maxChatWidth, usefulChatWidth, { minChatWidth, rowHeight });
    chatRowsShown = 0;
    if (area.isEmpty())
        return;

    struct ShownLine {
        const WrappedChatLine* line;
        float alpha;
    };
    std::vector<ShownLine> shown;
    int totalRows = 0;
    for (const Player::ChatEntry& entry : player->getChatLines()) {
        float alpha = 1.0f;
        // Until the world is shown no line ages, and a standing line never does.
        if (faded && worldShown && !entry.standing) {
            alpha = chatLineAlpha(static_cast<int32_t>(now - chatAgeStart(entry.time, chatCovers)));
            if (alpha <= 0.0f)
                continue;
        }
        const WrappedChatLine& line = wrappedChatLine(entry.text, entry.color, area.size.x - 2 * chatPadding);
        shown.push_back({ &line, alpha });
        totalRows += static_cast<int>(line.rows.size());
    }
    const ChatRowWindow window = chatRowWindow(totalRows, area.size.y, rowHeight, chat ? chatScroll : 0);
    if (chat)
        chatScroll = window.scroll;
    chatRowsShown = window.count;

    const int top = area.bottom() - window.count * rowHeight;
    int row = 0;
    for (const ShownLine& line : shown)
        for (size_t i = 0; i < line.line->rows.size(); ++i, ++row) {
            if (row < window.first || row >= window.first + window.count)
                continue;
            const std::string& text = line.line->rows[i];
            const int y = top + (row - window.first) * rowHeight;
            // The backing reaches a pixel above the topmost row, as the rows below have the
            // pixel under the row above, where the area has that pixel.
            const int above = row == window.first && top > area.pos.y ? 1 : 0;
            const int textWidth = IGuiPainter::measureText(Font::generic, text, false).x;
            painter.drawRect(area.pos.x, y - above, textWidth + 2 * chatPadding, rowHeight + above,
                glm::vec4(0.0f, 0.0f, 0.0f, chatBackingAlpha * line.alpha));
            painter.drawText(Font::generic, area.pos.x + chatPadding, y, text, false,
                glm::vec4(line.line->startColours[i], line.alpha));
        }

    // A scrolled chat shows where its rows lie among all of them: a thumb on a track at its left.
    if (chat && window.maxScroll > 0) {
        const int track = window.count * rowHeight;
        const int thumb = std::max(track * window.count / totalRows, 2);
        const int below = (track - thumb) * window.scroll / window.maxScroll;
        painter.drawRect(area.pos.x, top, 1, track, glm::vec4(1.0f, 1.0f, 1.0f, 0.2f));
        painter.drawRect(area.pos.x, top + track - below - thumb, 1, thumb, glm::vec4(1.0f, 1.0f, 1.0f, 0.8f));
    }
}

glm::ivec2 WorldDisplay::getNeededGuiSize()
{
    // The HUD and an open panel are drawn at one scale, the largest at which both fit.
    glm::ivec2 needed = WidgetDisplay::getNeededGuiSize();
    for (const std::unique_ptr<Widget>& layer : hudWidgets)
        needed = glm::max(needed, layer->getMinSize());
    return needed;
}

void WorldDisplay::drawOverlays(IGuiPainter& painter)
{
    if (hudWidgets.empty())
        buildHud();
    fitScale(painter);
    const int width = painter.getVirtualWidth();
    const int height = painter.getVirtualHeight();
    const uint32_t now = IWidgetPlatform::current().getTicks();
    trackChatCover(now);
    if (!thirdPersonView)
        painter.drawMaterial(Material::crosshair, width / 2 - 2, height / 2 - 2, white);

    // The HUD goes first, so that the chat and the debug texts know where it lies this frame.
    drawHud(painter);
    // What the chat keeps clear of: the HUD, the texts below and an open panel.
    std::vector<GuiBox> taken;
    for (const std::unique_ptr<Widget>& layer : hudWidgets)
        keepClear(taken, paintedBox(*layer));

    if (playerListShown)
        if (const auto* const remote = dynamic_cast<const RemoteWorld*>(world.get())) {
            // A name longer than the box holds is cut at its end, inside the box.
            const std::string bullet = "\u25CF ";
            const int nameWidth = 200 - IGuiPainter::measureText(Font::generic, bullet + "x", false).x
                + IGuiPainter::measureText(Font::generic, "x", false).x;
            std::string text = "Online players:";
            for (const std::string& name : remote->getPlayerNames())
                text += "\n" + bullet + cutText(Font::generic, name, nameWidth);
            const int textHeight = IGuiPainter::measureText(Font::generic, text, false).y;
            const int x0 = (width - 200) / 2;
            painter.drawRect(x0, 2, 200, textHeight, glm::vec4(0.0f, 0.0f, 0.0f, 0.3f));
            painter.drawText(Font::generic, x0, 2, text, false, white);
            keepClear(taken, { { x0, 2 }, { 200, textHeight } });
        }

    // The debug strings are built only while they are shown. They show over the world alone: a
    // panel's or a menu's see-through background would let them show through it, so they wait
    // until it closes (the chat field, at the bottom, leaves them shown).
    const bool panelShown = (isWidgetSet() && !isChatOpen()) || player->getController();
    if (debugOverlayShown && !panelShown) {
        const glm::vec4 dim { 1.0f, 1.0f, 1.0f, 0.3f };
        const std::string left = makeDebugText();
        const std::string right = makeBlockDebugText();
        const glm::ivec2 leftSize = IGuiPainter::measureText(Font::generic, left, false);
        const glm::ivec2 rightSize
            = right.empty() ? glm::ivec2(0) : IGuiPainter::measureText(Font::generic, right, false);
        std::vector<int> lineWidths;
        std::istringstream lines(left);
        for (std::string line; std::getline(lines, line);)
            lineWidths.push_back(IGuiPainter::measureText(Font::generic, line, false).x);
        const DebugTextPlaces places
            = placeDebugTexts({ width, height }, lineWidths, lineHeight(), rightSize, chatFieldLeft());
        painter.drawText(Font::generic, places.left.x, places.left.y, left, false, dim);
        keepClear(taken, { places.left, leftSize });
        if (!right.empty()) {
            painter.drawText(Font::generic, places.right.x, places.right.y, right, false, dim);
            keepClear(taken, { places.right, rightSize });
        }
    }

    if (!isWidgetSet())
        drawChat(painter, taken, now);

    // A panel the world connected shows from the frame after it connects.
    if (player->getController() && !isWidgetSet()) {
        Widget* const panel = new ControllerView(player);
        if (!isWidgetSet())
            centerMouse();
        setWidget(panel);
    }

    if (!isWidgetSet()) {
        lastDrawnOverlay = nullptr;
    } else {
        painter.drawRect(0, 0, width, height, glm::vec4(0.0f, 0.0f, 0.0f, 0.5f));
        // Beside a panel the chat takes the room the panel left at its last draw; a panel not
        // drawn yet has no places, so the chat waits a frame for them.
        const bool chatOpen = isChatOpen();
        if (!chatOpen)
            keepClear(taken, paintedBox(*getWidget()));
        if (chatOpen || getWidget() == lastDrawnOverlay)
            drawChat(painter, taken, now);
        showCursor = player->heldStack.isEmpty();
        drawPartial(painter);
        lastDrawnOverlay = getWidget();
        const glm::ivec2 mouse = IWidgetPlatform::current().getMouseWindowPosition() / getScale();
        GuiItemPainter items(painter, Font::generic);
        player->heldStack.draw(items, mouse.x, mouse.y);
    }

    if (perfGraphShown) {
        painter.drawRect(0, 0, width, height, glm::vec4(0.0f, 0.0f, 0.0f, 0.5f));
        drawPerfHistoryGraph(painter, PerfHistory::frame, 0, 0, width, height, 0.5f);
    }
}

} // namespace quarrytide
