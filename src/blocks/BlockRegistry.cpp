#include "blocks/BlockRegistry.h"

#include <unordered_set>

#include "blocks/FluidRegistry.h"
#include "foundation/Log.h"

namespace quarrytide {

BlockRegistry blockRegistry;

void BlockRegistry::registerAllBlocks() { }

void BlockRegistry::addLoadingTasks(
    std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, IArtLoader& loader)
{
    fluidRegistry.addLoadingTasks(tasks, loader);
}

void BlockRegistry::loadBoxesOnServer() { Log::info("Loading block collision boxes..."); }

void BlockRegistry::registerBlock(std::unique_ptr<Block> block)
{
    blocksByName[block->getId()] = block.get();
    blocks.push_back(std::move(block));
}

void BlockRegistry::assignBlockIds(std::vector<std::string>& table) const
{
    std::unordered_set<std::string> known(table.begin(), table.end());
    for (const auto& block : blocks) {
        if (known.insert(block->getId()).second)
            table.push_back(block->getId());
    }
}

Block* BlockRegistry::getBlockByName(const std::string& name) const
{
    const auto found = blocksByName.find(name);
    return found == blocksByName.end() ? getAirBlock() : found->second;
}

Block* BlockRegistry::getAirBlock() const
{
    const auto found = blocksByName.find("main:air");
    return found == blocksByName.end() ? nullptr : found->second;
}

}  // namespace quarrytide
