// The debugging dump of a wiring component: the node's own port list and its children's lists
// as a Graphviz directed graph, one file per level and kind.

#include <filesystem>
#include <fstream>

#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "world/WiringInternal.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
std::string childPortName(glm::ivec3 pos, Side side)
{
    return formatString("C_X$+_Y$+_Z$+_S$+", pos.x, pos.y, pos.z, side.name());
}
} // namespace

void Wiring::dump(const std::shared_ptr<WorldGridNode>& node)
{
    const std::string dir = getDumpPath(getDumpDirName());
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::ofstream file(formatString("$+/lvl$+.dot", dir, node->getLevel()), std::ios::binary | std::ios::trunc);
    if (!file)
        return;

    file << "digraph Level" << node->getLevel() << " {\n";
    static const PortList noPorts;
    const PortList* const ownList = getPortList(*node);
    const PortList& own = ownList ? *ownList : noPorts;
    for (size_t i = 0; i < own.size(); ++i) {
        const Port& port = own[i];
        file << formatString(
            "  P$+ [label=\"($+, $+, $+ : $+)\"];\n", i, port.pos.x, port.pos.y, port.pos.z, port.side.name());
        for (const Connection& connection : port.connections)
            file << formatString("  P$+ -> P$+ [label=\"$+\"];\n", i, connection.portIndex, connection.distance);
    }

    for (const auto& [child, childList] : childPorts) {
        for (const Port& port : childList) {
            const std::string name = childPortName(port.pos, port.side);
            file << formatString("  $+ [label=\"($+, $+, $+ : $+)\",style=dashed];\n", name, port.pos.x, port.pos.y,
                port.pos.z, port.side.name());
            if (const std::optional<uint64_t> j = GraphWalker::findPortIndex(port.pos, port.side, own)) {
                file << formatString("  $+ -> P$+ [style=dotted];\n", name, *j);
                file << formatString("  P$+ -> $+ [style=dotted];\n", *j, name);
            } else {
                const std::string across = childPortName(getNeighbour(port.pos, port.side), port.side.opposite());
                file << "  " << name << " -> " << across << " [style=dotted];\n";
            }
            // A connection past the end of its list (left by an event before the next reroute)
            // names no port and is left out.
            for (const Connection& connection : port.connections) {
                if (connection.portIndex >= childList.size())
                    continue;
                const Port& target = childList[connection.portIndex];
                file << formatString("  $+ -> $+ [label=\"$+\",style=dashed];\n", name,
                    childPortName(target.pos, target.side), connection.distance);
            }
        }
    }
    file << "}\n";
}

} // namespace quarrytide
