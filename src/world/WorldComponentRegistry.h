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

private:
    // The file's bytes; empty when the world file does not hold it.
    static std::vector<uint8_t> readComponentFile(AtomicDataStore& store, const std::string& path);

    std::vector<Loader> loaders;
};

extern WorldComponentRegistry worldComponentRegistry;

} // namespace quarrytide
