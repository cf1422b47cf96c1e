#include "machines/Machine.h"

#include <string_view>

#include "foundation/Format.h"
#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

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
    for (const ListedComponent& listed : componentList)
        listed.component->onPreUpdate();
    update();
    for (const ListedComponent& listed : componentList)
        listed.component->onPostUpdate();
}

void Machine::listComponents(const MachineComponent& added, const char* addedTag)
{
    std::vector<ListedComponent> listed;
    listed.reserve(components.size());
    for (const auto& [tag, component] : components) {
        // A component's constructor may add another while its own slot is still empty; the
        // outer addComponent lists them again once the slot is filled.
        if (!component)
            continue;
        std::string_view ownTag = tag;
        if (component.get() == &added) {
            ownTag = addedTag;
        } else {
            for (const ListedComponent& before : componentList) {
                if (before.component == component.get())
                    ownTag = before.tag;
            }
        }
        listed.push_back({ ownTag, &typeid(*component), component.get() });
    }
    componentList = std::move(listed);
}

void Machine::onRemoving()
{
    for (const auto& [tag, component] : components)
        component->onRemoving();
    detached = true;
}

void Machine::takeContents(std::vector<ItemStack>& out)
{
    auto* const inventory = dynamic_cast<IInventory*>(this);
    if (!inventory)
        return;
    for (int slot = 0; slot < inventory->getNumSlots(); ++slot) {
        ItemStack stack = inventory->getStackInSlot(slot);
        if (stack.isEmpty())
            continue;
        inventory->setStackInSlot(slot, ItemStack());
        out.push_back(std::move(stack));
    }
}

void Machine::appendMerged(std::vector<ItemStack>& out, ItemStack stack)
{
    for (ItemStack& held : out) {
        if (stack.isEmpty())
            return;
        if (!held.isEmpty())
            held.insertFrom(stack);
    }
    if (!stack.isEmpty())
        out.push_back(std::move(stack));
}

namespace {
// Appends one entry of the file's map, its state written in place behind its key and a length
// patched once the state is known: every commit serialises every machine to find the changed
// files, and a map built first would allocate each key and state once more.
template <typename WriteState> void appendFileEntry(std::vector<uint8_t>& out, std::string_view key, WriteState write)
{
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    const size_t lengthAt = out.size();
    serializeInto(out, uint32_t { 0 });
    write(out);
    const uint32_t length = static_cast<uint32_t>(out.size() - lengthAt - 4);
    for (size_t byte = 0; byte < 4; ++byte)
        out[lengthAt + byte] = static_cast<uint8_t>(length >> (8 * byte));
}
} // namespace

// The common encoding of a map from text to bytes: a u32 count, then each key with its 0x00 and
// its bytes as a u32 length and the bytes.
void Machine::serializeMachineFile(std::vector<uint8_t>& out)
{
    serializeInto(out, static_cast<uint32_t>(components.size() + 1));
    appendFileEntry(out, "", [this](std::vector<uint8_t>& state) { serializeState(state); });
    for (const auto& [tag, component] : components) {
        MachineComponent& part = *component;
        appendFileEntry(out, tag, [&part](std::vector<uint8_t>& state) { part.serializeState(state); });
    }
}

bool Machine::decodeMachineFile(
    const uint8_t* data, size_t size, std::unordered_map<std::string, std::vector<uint8_t>>& entries)
{
    return deserialize(data, size, entries) != 0;
}

bool Machine::deserializeMachineFile(const uint8_t* data, size_t size)
{
    std::unordered_map<std::string, std::vector<uint8_t>> entries;
    const bool whole = decodeMachineFile(data, size, entries);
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

} // namespace quarrytide
