/*
 * Builds the list of wiring components for a node directory by running one loader per registered
 * kind. Each loader derives its file path, reads the bytes and constructs the component from them.
 * Registration has to come before loading, since a kind registered later would be absent from
 * lists already built.
 */
#include "world/WorldComponentRegistry.h"

#include "foundation/Log.h"
#include "storage/AtomicDataStore.h"
#include "world/Wiring.h"

namespace quarrytide {

WorldComponentRegistry worldComponentRegistry;

void WorldComponentRegistry::registerAllComponents()
{
    registerComponent<ElectricWiring>();
    registerComponent<FluidWiring>();
    registerComponent<DataWiring>();
}

void WorldComponentRegistry::loadComponents(
    AtomicDataStore& store, const std::string& nodeDir, std::vector<std::unique_ptr<WorldComponent>>& components) const
{
    components.reserve(components.size() + loaders.size());
    for (const Loader& loader : loaders)
        components.push_back(loader(store, nodeDir));
}

std::string WorldComponentRegistry::getComponentFilePath(const std::string& nodeDir, const std::string& compName)
{
    // In directory "d", "main:x" gives "d/comp_main.x.dat" and plain "x" gives "d/comp_x.x.dat".
    const size_t colon = compName.find(':');
    if (colon == std::string::npos)
        return formatString("$+/comp_$+.$+.dat", nodeDir, compName, compName);
    return formatString("$+/comp_$+.$+.dat", nodeDir, compName.substr(0, colon), compName.substr(colon + 1));
}

std::vector<uint8_t> WorldComponentRegistry::readComponentFile(AtomicDataStore& store, const std::string& path)
{
    std::vector<uint8_t> bytes;
    // A failed read is only logged: the component is still built, which keeps later entries at
    // their registered index.
    if (const Result<bool> found = store.read(path, bytes, fileKind); !found)
        Log::warn(formatString("Failed to read the component file '$+': $+", path, found.error()));
    return bytes;
}

} // namespace quarrytide
