#pragma once
// Every block kind of this build, by internal name and in registration order; per-world block
// numbers come from each world's table of names. One global instance, filled once at start-up on
// the main thread and only read afterwards, from any thread and without a lock.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blocks/Block.h"
#include "blocks/BlockAtlas.h"
#include "blocks/SpriteBlock.h"
#include "blocks/kinds/Slab.h"
#include "blocks/kinds/Stairs.h"

namespace quarrytide {

class Bitmap;
class IArtLoader;

class BlockRegistry {
public:
    // Bits of the flags of registerBlock.
    static constexpr int withSlab = 1;
    static constexpr int withStairs = 2;

    BlockRegistry();
    ~BlockRegistry();
    BlockRegistry(const BlockRegistry&) = delete;
    BlockRegistry& operator=(const BlockRegistry&) = delete;

    // Creates T(name, args...) and enters it; with withSlab also a Slab named name + "Slab", then
    // with withStairs a Stairs named name + "Stairs", right after it. Only sprite kinds take
    // flags: for any other kind the call does not compile.
    template <typename T, typename... Args>
    requires std::derived_from<T, SpriteBlock> T& registerBlock(int flags, std::string name, Args&&... args)
    {
        T& block = registerBlock<T>(name, std::forward<Args>(args)...);
        if (flags & withSlab)
            registerBlock<Slab>(name + "Slab", static_cast<SpriteBlock&>(block));
        if (flags & withStairs)
            registerBlock<Stairs>(name + "Stairs", static_cast<SpriteBlock&>(block));
        return block;
    }
    template <typename T, typename... Args>
    requires(!std::derived_from<T, SpriteBlock>) T& registerBlock(int flags, std::string name, Args&&... args) = delete;

    // Creates T(name, args...) and enters it under its name. A name may be registered once: a
    // second registration stops the program naming it.
    // (The name's type is a parameter so that flags of 0 never read as a null name.)
    template <typename T, typename Name, typename... Args>
    requires(std::convertible_to<Name, std::string> && !std::integral<std::remove_cvref_t<Name>>) T& registerBlock(
        Name&& name, Args&&... args)
    {
        auto block = std::make_unique<T>(std::string(std::forward<Name>(name)), std::forward<Args>(args)...);
        T& registered = *block;
        registerBlock(std::move(block));
        return registered;
    }
    // Enters a kind made elsewhere; the registry owns it. The kind named "main:air" becomes the
    // answer for every unknown name.
    void registerBlock(std::unique_ptr<Block> block);

    // The catalogue: every kind of the game, in its fixed order, starting with "main:air".
    void registerAllBlocks();
    // The bricks, glass, planks and clay of one of Dye::colorNames, each with slab and stairs.
    void registerDyedBlocks(std::string colour);

    // The kind registered under the name; the air kind when there is none.
    Block* getBlockByName(const std::string& name) const;
    // Null until "main:air" is registered.
    Block* getAirBlock() const { return airBlock; }
    bool isValidBlock(const std::string& name) const { return byName.contains(name); }
    uint32_t getTotalBlocks() const { return static_cast<uint32_t>(byName.size()); }
    // Appends toItemStack(1) of every kind, in the name table's order.
    void getAllStacks(std::vector<ItemStack>& out) const;
    // Every kind, in registration order.
    void forEachBlock(const std::function<void(Block&)>& function) const;

    // Appends every registered name that the world's block table does not hold yet, in
    // registration order. Names already in the table keep their positions, also when no kind has
    // them any more.
    void assignBlockIds(std::vector<std::string>& table) const;

    // Appends the client's loading tasks for the art of blocks and fluids: one per kind in
    // registration order (its sprites into the atlas, its icon, map colour and item model), then
    // the fluids' tasks, and last the upload of the atlas's voxel palette, which therefore starts
    // only once every sprite is in. Each task adds 1 to the progress counter once all of its work,
    // GPU work included, is done. The loader draws the art on the GPU and must outlive the tasks.
    void addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, IArtLoader& loader);
    // Loads every kind's sprites into the atlas and its collision data without a graphics device,
    // kind after kind in registration order; the dedicated server needs nothing else of the art.
    void loadBoxesOnServer();

    // The art of every kind, deduplicated; complete once every kind's sprites are loaded.
    BlockAtlas& getAtlas() { return atlas; }
    const BlockAtlas& getAtlas() const { return atlas; }
    // The atlas's node array, which a voxel tree starts from.
    const std::vector<BlockAtlas::Node>& getAtlasNodes() const { return atlas.getAtlasNodes(); }
    // The palette's size on the GPU; 0 until its upload has completed.
    uint64_t getNumVoxels() const { return atlas.getNumVoxels(); }

    // The map colour of an icon: the sRGB colour of the mean linear colour of the pixels whose
    // alpha is at least 0.01, alpha 1; nothing when no pixel counts.
    static std::optional<glm::vec4> averageIconColor(const Bitmap& icon);

private:
    std::unordered_map<std::string, Block*> byName;
    std::vector<std::unique_ptr<Block>> blocks;
    Block* airBlock = nullptr;
    BlockAtlas atlas;
};

extern BlockRegistry blockRegistry;

} // namespace quarrytide
