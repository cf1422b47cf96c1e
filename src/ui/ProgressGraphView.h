#pragma once
// A prerequisite graph drawn as levels of nodes: level d is a centred row at 40 d pixels from the
// top, its nodes 20 pixels apart, joined to the levels above and below by a trunk, bars and
// ticks. The lines are drawn in the done colour until the first incomplete node's lower tick and
// in the to-do colour from there on, so the done colour shows exactly as far as the player has
// completed every node on the path. ProgressIcon is the usual node: a 10 x 10 tile with an icon,
// pulsing while incomplete, with a tool tip of its title and state; a left click runs its action.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "entities/ProgressGraph.h"
#include "foundation/Color.h"
#include "render/IGuiPainter.h"
#include "ui/Layout.h"

namespace quarrytide {

class Material;

class ProgressIcon : public Widget {
public:
    ProgressIcon(Material& icon, std::string title, bool done, std::function<void()> onClick);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 10, 10 }; }
    void onMouseUp(uint8_t button) override;
    bool isDone() const { return done; }

private:
    Material& icon;
    std::string title;
    bool done;
    std::function<void()> onClick;
};

// The geometry of one level of d depth with n nodes in a view w wide.
struct ProgressLevelGeometry {
    int y0;
    // The bar's width.
    int c;
    int x0;
    ProgressLevelGeometry(int depth, int nodes, int width)
        : y0(40 * depth)
        , c(20 * nodes - 18)
        , x0(width / 2 - (c >> 1))
    {
    }
    int tickX(int i) const { return x0 + 20 * i; }
};

template <typename T> class ProgressGraphView : public Layout {
public:
    // The graph must outlive the view; the node widgets are made once, here.
    ProgressGraphView(const ProgressGraph<T>& graph, const std::function<Widget*(const T&)>& makeNode,
        std::function<bool(const T&)> isDone, bool drawTrailingLine)
        : graph(&graph)
        , isDone(std::move(isDone))
        , drawTrailingLine(drawTrailingLine)
    {
        uint64_t index = 0;
        for (const auto& [node, info] : graph.getNodes()) {
            nodeIndex[node] = index++;
            addChildren(makeNode(node));
        }
    }

    glm::ivec2 getMinSize() override { return { 80, 40 * static_cast<int>(graph->getLayers().size()) + 20 }; }

    void layout() override
    {
        for (const auto& [depth, nodes] : graph->getLayers()) {
            if (nodes.empty())
                continue;
            const ProgressLevelGeometry level(depth, static_cast<int>(nodes.size()), size.x);
            for (size_t i = 0; i < nodes.size(); ++i) {
                Child& child = children[nodeIndex.at(nodes[i])];
                const glm::ivec2 minSize = child.widget->getMinSize();
                child.offset = { level.tickX(static_cast<int>(i)) + 1 - minSize.x / 2, level.y0 + 29 - minSize.y / 2 };
                child.widget->onResize(minSize);
            }
        }
    }

    void draw(IGuiPainter& painter) override
    {
        glm::vec4 colour = Color::progressDone;
        const auto& layers = graph->getLayers();
        for (const auto& [depth, nodes] : layers) {
            const int n = static_cast<int>(nodes.size());
            const ProgressLevelGeometry level(depth, n, size.x);
            painter.drawRect(size.x / 2 - 1, level.y0, 2, 18, colour);
            painter.drawRect(level.x0, level.y0 + 18, level.c, 2, colour);
            for (int i = 0; i < n; ++i)
                painter.drawRect(level.tickX(i), level.y0 + 20, 2, 9, colour);
            if (!drawTrailingLine && !layers.contains(depth + 1))
                continue;
            for (int i = 0; i < n; ++i)
                if (isDone(nodes[static_cast<size_t>(i)]))
                    painter.drawRect(level.tickX(i), level.y0 + 29, 2, 9, colour);
            for (int i = 0; i < n; ++i)
                if (!isDone(nodes[static_cast<size_t>(i)])) {
                    colour = Color::progressTodo;
                    painter.drawRect(level.tickX(i), level.y0 + 29, 2, 9, colour);
                }
            painter.drawRect(level.x0, level.y0 + 38, level.c, 2, colour);
        }
        if (drawTrailingLine) {
            const int levels = static_cast<int>(layers.size());
            painter.drawRect(size.x / 2 - 1, 40 * levels, 2, size.y - 40 * levels, colour);
        }
        Layout::draw(painter);
    }

private:
    const ProgressGraph<T>* graph;
    std::unordered_map<T, uint64_t> nodeIndex;
    std::function<bool(const T&)> isDone;
    bool drawTrailingLine;
};

} // namespace quarrytide
