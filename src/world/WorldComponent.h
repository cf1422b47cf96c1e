#pragma once
// A piece of world state that belongs to a grid node and describes the whole cube under it:
// the electric, fluid and data networks. Each kind saves its state in its own component file
// under the node's directory in the world file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarrytide {

class World;
class WorldGridNode;

class WorldComponent {
public:
    virtual ~WorldComponent() = default;

    // Takes the world and the node that owns the component; true when the component's state
    // changed and its file must be written again.
    virtual bool update(World& world, const std::shared_ptr<WorldGridNode>& node);
    // Appends the component's saved state: the whole content of its component file.
    virtual void serializeState(std::vector<uint8_t>& out);
    // Writes a debugging dump of the component for the node.
    virtual void dump(const std::shared_ptr<WorldGridNode>& node);

    // The component file in the world file; set by the loader.
    std::string filePath;
    // The registration index of the component's kind, the same at every node.
    int32_t componentIndex = 0;
};

} // namespace quarrytide
