#include "blocks/BlockRegistry.h"

#include <unordered_set>

#include "blocks/FluidRegistry.h"
#include "blocks/IBlockAtlas.h"
#include "entities/VoxelSprite.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Bitmap.h"
#include "items/ItemStack.h"

namespace quarrytide {

BlockRegistry blockRegistry;

namespace {
constexpr const char* airName = "main:air";

// The server draws nothing: its sprites go nowhere and every state draws as empty space.
class CollisionOnlyAtlas : public IBlockAtlas {
public:
    uint32_t addSprite(const BlockSprite&) override { return emptySpace; }
};
} // namespace

BlockRegistry::BlockRegistry() { byName.max_load_factor(1.0f); }

BlockRegistry::~BlockRegistry() = default;

void BlockRegistry::registerBlock(std::unique_ptr<Block> block)
{
    const std::string& name = block->getId();
    // Two kinds under one name would leave every world's number for it pointing at whichever
    // came last, and the first one unreachable; the catalogue is code, so this is its bug.
    if (!byName.emplace(name, block.get()).second)
        crash(formatString("Block '$+' is registered twice", name));
    if (!airBlock && name == airName)
        airBlock = block.get();
    blocks.push_back(std::move(block));
}

Block* BlockRegistry::getBlockByName(const std::string& name) const
{
    const auto found = byName.find(name);
    return found == byName.end() ? airBlock : found->second;
}

void BlockRegistry::getAllStacks(std::vector<ItemStack>& out) const
{
    for (const auto& [name, block] : byName)
        out.push_back(block->toItemStack(1));
}

void BlockRegistry::forEachBlock(const std::function<void(Block&)>& function) const
{
    for (const auto& block : blocks)
        function(*block);
}

void BlockRegistry::assignBlockIds(std::vector<std::string>& table) const
{
    std::unordered_set<std::string> known(table.begin(), table.end());
    for (const auto& block : blocks) {
        if (known.insert(block->getId()).second)
            table.push_back(block->getId());
    }
}

void BlockRegistry::addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, IArtLoader& loader)
{
    fluidRegistry.addLoadingTasks(tasks, loader);
}

void BlockRegistry::loadBoxesOnServer()
{
    Log::info("Loading block collision boxes...");
    CollisionOnlyAtlas atlas;
    for (const auto& block : blocks) {
        Bitmap icon(glm::uvec2(8), nullptr);
        VoxelSprite itemSprite(glm::ivec3(8));
        block->loadBlockSprites(atlas, icon, itemSprite);
    }
}

}  // namespace quarrytide
