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
#include "ui/MachineStatusWidgets.h"
#include "ui/PerfGraphs.h"
#include "ui/Widget.h"
#include "ui/WidgetPlatform.h"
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

// The left edge, in GUI pixels, of what a widget tree showed at its last draw: the leftmost of
// its widgets without children; limit when it shows none.
int leftEdgeOfShown(Widget& widget, int limit)
{
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    if (children.empty()) {
        const glm::ivec2 size = widget.getCurrentSize();
        return size.x > 0 && size.y > 0 ? std::min(limit, widget.getAbsPos().x) : limit;
    }
    for (Widget* const child : children)
        limit = leftEdgeOfShown(*child, limit);
    return limit;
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

void WorldDisplay::drawChatLines(IGuiPainter& painter, bool faded)
{
    const std::list<Player::ChatEntry>& lines = player->getChatLines();
    const int step = lineHeight();
    int y = painter.getVirtualHeight() - 50 - static_cast<int>(lines.size()) * step;
    const uint32_t now = IWidgetPlatform::current().getTicks();
    for (const Player::ChatEntry& line : lines) {
        float alpha = 1.0f;
        if (faded) {
            const int64_t age = static_cast<int64_t>(now) - static_cast<int64_t>(line.time);
            if (age >= 3000)
                alpha = std::clamp(1.0f - static_cast<float>(age - 3000) / 3000.0f, 0.0f, 1.0f);
            painter.drawRect(20, y, 175, step, glm::vec4(0.0f, 0.0f, 0.0f, 0.2f * alpha));
        }
        // Only what fits the screen: a line may be far longer than any screen is wide.
        const std::string visible(IGuiPainter::visiblePrefix(line.text, painter.getVirtualWidth() - 20));
        painter.drawText(Font::generic, 20, y, visible, false, glm::vec4(line.color, alpha));
        y += step;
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
    if (!thirdPersonView)
        painter.drawMaterial(Material::crosshair, width / 2 - 2, height / 2 - 2, white);

    if (playerListShown)
        if (const auto* const remote = dynamic_cast<const RemoteWorld*>(world.get())) {
            std::string text = "Online players:";
            for (const std::string& name : remote->getPlayerNames())
                text += "\n\u25CF " + name;
            const int textHeight = IGuiPainter::measureText(Font::generic, text, false).y;
            const int x0 = (width - 200) / 2;
            painter.drawRect(x0, 2, 200, textHeight, glm::vec4(0.0f, 0.0f, 0.0f, 0.3f));
            painter.drawText(Font::generic, x0, 2, text, false, white);
        }

    // The debug strings are built only while they are shown.
    if (debugOverlayShown) {
        const glm::vec4 dim { 1.0f, 1.0f, 1.0f, 0.3f };
        painter.drawText(Font::generic, 50, 3, makeDebugText(), false, dim);
        const std::string right = makeBlockDebugText();
        if (!right.empty()) {
            const int textWidth = IGuiPainter::measureText(Font::generic, right, false).x;
            painter.drawText(Font::generic, width - textWidth - 1, 15, right, false, dim);
        }
    }

    if (!isWidgetSet())
        drawChatLines(painter, true);

    drawHud(painter);

    // A panel the world connected shows from the frame after it connects.
    if (player->getController() && !isWidgetSet()) {
        Widget* const panel = new ControllerView(player);
        if (!isWidgetSet())
            centerMouse();
        setWidget(panel);
    }

    if (isWidgetSet()) {
        painter.drawRect(0, 0, width, height, glm::vec4(0.0f, 0.0f, 0.0f, 0.5f));
        {
            // The chat keeps to the strip left of what the panel showed last frame, so it never
            // writes over the panel's slots and texts.
            const int panelLeft = leftEdgeOfShown(*getWidget(), width);
            const IGuiPainter::Saved saved = painter.save();
            painter.clip({ 0, 0 }, { std::max(panelLeft, 0), height });
            drawChatLines(painter, false);
        }
        showCursor = player->heldStack.isEmpty();
        drawPartial(painter);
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
