#include "machines/Machine.h"

#include <map>

#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "foundation/Format.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
glm::ivec3 machineChunkOrigin(glm::ivec3 pos) { return pos & ~15; }
} // namespace

Machine::Machine(LocalWorld& world, glm::ivec3 pos)
    : world(world)
    , chunk(world.requestChunk(machineChunkOrigin(pos), nullptr, 0.0f))
    , filePath(makeFilePath(pos))
    , pos(pos)
{
}

Machine::~Machine() = default;

std::string Machine::makeFilePath(glm::ivec3 pos)
{
    const glm::ivec3 origin = machineChunkOrigin(pos);
    return formatString("wgrid/lvl0/x$+/y$+/z$+/mach_$+_$+_$+.dat", origin.x, origin.y, origin.z, pos.x, pos.y, pos.z);
}

void Machine::update() { }

bool Machine::isReady()
{
    for (const auto& [tag, component] : components) {
        if (!component->isReady())
            return false;
    }
    return chunk->isReady();
}

void Machine::updateAll()
{
    for (const auto& [tag, component] : components)
        component->onPreUpdate();
    update();
    for (const auto& [tag, component] : components)
        component->onPostUpdate();
}

void Machine::onRemoving()
{
    for (const auto& [tag, component] : components)
        component->onRemoving();
    detached = true;
}

void Machine::serializeMachineFile(std::vector<uint8_t>& out)
{
    std::unordered_map<std::string, std::vector<uint8_t>> entries;
    serializeState(entries[""]);
    for (const auto& [tag, component] : components)
        component->serializeState(entries[tag]);
    serializeInto(out, entries);
}

bool Machine::deserializeMachineFile(const uint8_t* data, size_t size)
{
    std::unordered_map<std::string, std::vector<uint8_t>> entries;
    const bool whole = deserialize(data, size, entries) != 0;
    for (const auto& [key, bytes] : entries) {
        if (key.empty()) {
            deserializeState(bytes.data(), bytes.size());
            continue;
        }
        const auto it = components.find(key);
        if (it != components.end())
            it->second->deserializeState(bytes.data(), bytes.size());
    }
    return whole;
}

}  // namespace quarrytide
