#pragma once
// The kinds of world component that grid nodes carry, by id. Registration order is the
// component index: entry i of every node's component list is the kind registered i-th.
// One global instance, filled once at session start-up and read-only afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Format.h"
#include "storage/StoredFileKind.h"
#include "world/WorldComponent.h"

namespace quarrytide {

class AtomicDataStore;

class WorldComponentRegistry {
public:
    // Builds a node's component of one kind from the world file and the node's directory.
    using Loader = std::function<std::unique_ptr<WorldComponent>(AtomicDataStore& store, const std::string& nodeDir)>;

    // Registers the electric, fluid and data wiring, in this order.
    void registerAllComponents();

    // Registers kind T, which has the static members compName (its id, "main:" and a name) and
    // compIndex (set here), and a constructor from its saved bytes.
    template <typename T> void registerComponent()
    {
        const int32_t index = static_cast<int32_t>(loaders.size());
        T::compIndex = static_cast<uint64_t>(index);
        loaders.push_back([index](AtomicDataStore& store, const std::string& nodeDir) {
            const std::string path = getComponentFilePath(nodeDir, T::compName);
            const std::vector<uint8_t> bytes = readComponentFile(store, path);
            std::unique_ptr<WorldComponent> component = std::make_unique<T>(bytes.data(), bytes.size());
            component->filePath = path;
            component->componentIndex = index;
            return component;
        });
    }

    // Appends one component of every kind for the node directory, in registration order.
    void loadComponents(AtomicDataStore& store, const std::string& nodeDir,
        std::vector<std::unique_ptr<WorldComponent>>& components) const;

    size_t getNumComponents() const { return loaders.size(); }

    // "<node directory>/comp_<prefix>.<suffix>.dat", the name split at its first ':' (a name
    // without one gives the whole name for both parts).
    static std::string getComponentFilePath(const std::string& nodeDir, const std::string& compName);

    // A component file holds a node's network lists: a port of 32 bytes for each cable face on a
    // child's boundary and each machine side, with its connections. Nothing in the format bounds
    // them but the world's size, so the figure is the one of every record that grows with the
    // world: 64 MiB, two million ports, far beyond what any network of a playable world holds.
    static constexpr StoredFileKind fileKind { "component file", uint64_t(64) << 20 };

private:
    // The file's bytes; empty when the world file does not hold it.
    static std::vector<uint8_t> readComponentFile(AtomicDataStore& store, const std::string& path);

    std::vector<Loader> loaders;
};

extern WorldComponentRegistry worldComponentRegistry;

} // namespace quarrytide
