#pragma once
// How deep each node of a prerequisite graph lies: 0 without prerequisites, otherwise one more
// than its deepest prerequisite. The achievements page lays its nodes out in columns by depth,
// so the graph also keeps the nodes of each depth in the order their depths were worked out.
// Built at start-up on one thread, read-only afterwards.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

template <typename T> class ProgressGraph {
public:
    struct Node {
        int32_t depth = 0;
    };
    // The prerequisites of a node; the owner answers for every node it asks about.
    using PrerequisiteLookup = std::function<const std::vector<T>&(const T&)>;

    explicit ProgressGraph(PrerequisiteLookup getPrerequisites)
        : getPrerequisites(std::move(getPrerequisites))
    {
    }
    // The lookup usually reads the owner, so the graph stays where it was built.
    ProgressGraph(const ProgressGraph&) = delete;
    ProgressGraph& operator=(const ProgressGraph&) = delete;

    // The node's depth, worked out once: its prerequisites first, in their order, so a node
    // enters its layer after every node below it. A cycle is a broken catalogue and stops the
    // program rather than recursing without end.
    int32_t calculateNodeDepth(const T& node)
    {
        if (const auto known = nodes.find(node); known != nodes.end())
            return known->second.depth;
        if (!visiting.insert(node).second)
            crash(formatString("ProgressGraph: the prerequisites of $+ form a cycle", node));
        int32_t depth = 0;
        for (const T& prerequisite : getPrerequisites(node))
            depth = std::max(depth, calculateNodeDepth(prerequisite) + 1);
        visiting.erase(node);
        nodes[node].depth = depth;
        layers[depth].push_back(node);
        return depth;
    }

    // Only nodes whose depth is known are present.
    const std::unordered_map<T, Node>& getNodes() const { return nodes; }
    // The nodes of each depth, depths ascending.
    const std::map<int32_t, std::vector<T>>& getLayers() const { return layers; }

private:
    std::unordered_map<T, Node> nodes;
    std::map<int32_t, std::vector<T>> layers;
    PrerequisiteLookup getPrerequisites;
    // The chain of nodes whose depth is being worked out.
    std::unordered_set<T> visiting;
};

} // namespace quarrytide
