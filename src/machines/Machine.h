#pragma once
// The simulated state of one machine block at one position of a local world. The world creates
// it when a machine block kind is placed, ticks it once per world tick, removes it when the
// block is replaced and stores it in its own machine file inside the world file. Much of a
// machine lives in its components, kept by tag name.
//
// The machine holds a handle on its own chunk for its whole life, so that chunk stays loaded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Log.h"
#include "machines/MachineComponent.h"
#include "storage/StoredFileKind.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

class Chunk;
class ItemStack;
class LocalWorld;

class Machine {
public:
    Machine(LocalWorld& world, glm::ivec3 pos);
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine's own work for one tick. Base: nothing.
    virtual void update();
    // Appends the machine's own state (the "" entry of the machine file).
    virtual void serializeState(std::vector<uint8_t>& out) = 0;
    virtual void deserializeState(const uint8_t* data, size_t size) = 0;

    // Every component is ready and the machine's chunk is ready.
    bool isReady();
    // One tick: the components' pre-update, the machine's update, the components' post-update.
    void updateAll();
    // The machine leaves the world: its components let go, then it is detached.
    void onRemoving();
    // Moves every item the machine holds into out and leaves it holding none: what comes out of
    // its block when the block is broken, by a harvest or, for what a harvest left, by the
    // world as it removes the machine. Base: the non-empty slots of an inventory machine, in
    // slot order. Machines that hold items elsewhere (buffers, queues) add those.
    virtual void takeContents(std::vector<ItemStack>& out);
    bool isDetached() const { return detached; }
    // The machine pass walks thousands of machines scattered over the heap, and most of the time
    // of a machine's turn went to waiting for memory: these ask the processor for what updateAll
    // reads first a few machines ahead, in the order it reads it. Each reads only what the
    // previous one fetched: the machine's own lines, then its list of components, then the
    // components themselves.
    void prefetchOwnLines() const
    {
        const char* const own = reinterpret_cast<const char*>(this);
        for (size_t offset = 0; offset < sizeof(Machine) + 64; offset += 64)
            __builtin_prefetch(own + offset);
    }
    void prefetchComponentList() const { __builtin_prefetch(componentList.data()); }
    void prefetchComponents() const
    {
        for (const ListedComponent& listed : componentList) {
            __builtin_prefetch(listed.component);
            __builtin_prefetch(reinterpret_cast<const char*>(listed.component) + 64);
        }
    }

    LocalWorld& getWorld() const { return world; }
    Chunk& getChunk() const { return *chunk; }
    const std::string& getFilePath() const { return filePath; }

    // The file: a map from "" (the machine's state) and each component's tag to its state bytes.
    void serializeMachineFile(std::vector<uint8_t>& out);
    // Applies whatever entries decode; unknown tags are ignored. False when the file did not
    // decode whole (damaged or empty): the entries before the damage were still applied.
    bool deserializeMachineFile(const uint8_t* data, size_t size);
    // The entries of a machine file, keyed by tag ("" for the machine's own state): false when
    // the file did not decode whole, with the entries before the damage in entries.
    static bool decodeMachineFile(
        const uint8_t* data, size_t size, std::unordered_map<std::string, std::vector<uint8_t>>& entries);

    // The component under the tag; a machine kind always creates the components that are fetched
    // this way, so a missing one is a broken invariant. Machines ask for theirs every tick: the
    // few components are compared by tag and exact type before the map is hashed and the type cast.
    template <typename T> T& getComponent()
    {
        const std::string_view tag(T::tagName);
        for (const ListedComponent& listed : componentList) {
            if (listed.tag == tag && *listed.type == typeid(T))
                return static_cast<T&>(*listed.component);
        }
        const auto it = components.find(tag);
        T* const component = it == components.end() ? nullptr : dynamic_cast<T*>(it->second.get());
        if (!component)
            crash("Sanity check failed: a machine lacks its component '" + std::string(T::tagName) + "'");
        return *component;
    }

    // Creates the component under its tag unless the machine has one there already.
    template <typename T> T& addComponent()
    {
        auto& slot = components[T::tagName];
        if (!slot) {
            slot = std::make_unique<T>(*this);
            listComponents(*slot, T::tagName);
        }
        return getComponent<T>();
    }

    // "wgrid/lvl0/x<cx>/y<cy>/z<cz>/mach_<x>_<y>_<z>.dat" with the chunk origin, then the position.
    static std::string makeFilePath(glm::ivec3 pos);
    // A machine file holds the machine's state and its components': a few slot lists (the crate's
    // 60 slots are the most, at most maxStackRecordBytes each: about 8 KB), tanks, counters and
    // positions. 1 MiB is over a hundred times the largest.
    static constexpr StoredFileKind fileKind { "machine file", uint64_t(1) << 20 };

    // Hashes tags as views, so that looking a component up by its class's tag allocates nothing.
    struct TagHash {
        using is_transparent = void;
        size_t operator()(std::string_view tag) const { return std::hash<std::string_view> {}(tag); }
    };
    // Added to only by addComponent.
    std::unordered_map<std::string, std::unique_ptr<MachineComponent>, TagHash, std::equal_to<>> components;

private:
    // A component of the map with its tag and its exact type. The tag views its class's own
    // constant, not the map's key, so that a look-up reads no hash node.
    struct ListedComponent {
        std::string_view tag;
        const std::type_info* type;
        MachineComponent* component;
    };
    // Lists the map's components in the map's own order, once added (whose class's tag is
    // addedTag) is in it.
    void listComponents(const MachineComponent& added, const char* addedTag);

    // The components in the map's order, which the tick keeps: walking a short array touches no
    // hash node, which matters when the tick walks thousands of machines.
    std::vector<ListedComponent> componentList;
    bool detached = false;

protected:
    // Appends the stack to out, topping up the stacks already there that take its items first.
    static void appendMerged(std::vector<ItemStack>& out, ItemStack stack);

    LocalWorld& world;
    ChunkHandle chunk;
    const std::string filePath;

public:
    const glm::ivec3 pos;
    // The world block id of the machine's block kind; written by the world after creation.
    int32_t blockId = 0;
};

} // namespace quarrytide
