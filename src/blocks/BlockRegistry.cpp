#include "blocks/BlockRegistry.h"

#include <unordered_set>

#include "blocks/BlockSpriteDesigner.h"
#include "blocks/FluidRegistry.h"
#include "blocks/IArtLoader.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/ItemStack.h"

namespace quarrytide {

BlockRegistry blockRegistry;

namespace {
constexpr const char* airName = "main:air";
constexpr glm::uvec2 blockIconSize(8, 8);
// Pixels more transparent than this do not colour the map.
constexpr float countedAlpha = 0.01f;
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
    for (const auto& owned : blocks) {
        tasks.push_back([this, block = owned.get(), &loader](std::atomic<uint32_t>& progress) {
            Bitmap icon(blockIconSize, nullptr);
            VoxelSprite itemSprite(blockFrameSize);
            block->loadBlockSprites(atlas, icon, itemSprite);
            if (const std::optional<glm::vec4> colour = averageIconColor(icon))
                block->averageColor = *colour;
            // The block counts once the main thread has finished its icon and item model.
            loader.loadBlockArt(*block, icon, itemSprite, progress);
        });
    }
    fluidRegistry.addLoadingTasks(tasks, loader);
    // The tasks run in order: every kind's art is made when the palette's task begins.
    tasks.push_back([this, &loader](std::atomic<uint32_t>& progress) {
        BlockSpriteDesigner::logRunTally();
        loader.loadVoxelPalette(atlas, progress);
    });
}

void BlockRegistry::loadBoxesOnServer()
{
    Log::info("Loading block collision boxes...");
    for (const auto& block : blocks) {
        Bitmap icon(blockIconSize, nullptr);
        VoxelSprite itemSprite(blockFrameSize);
        block->loadBlockSprites(atlas, icon, itemSprite);
    }
    BlockSpriteDesigner::logRunTally();
}

std::optional<glm::vec4> BlockRegistry::averageIconColor(const Bitmap& icon)
{
    glm::vec3 sum(0.0f);
    uint32_t counted = 0;
    for (uint32_t y = 0; y < icon.getSize().y; ++y) {
        for (uint32_t x = 0; x < icon.getSize().x; ++x) {
            const glm::vec4 colour = icon.getLinearColor(glm::uvec2(x, y));
            if (colour.a < countedAlpha)
                continue;
            sum += glm::vec3(colour);
            ++counted;
        }
    }
    if (counted == 0)
        return std::nullopt;
    return glm::vec4(Bitmap::linearToSRGB(sum / static_cast<float>(counted)), 1.0f);
}

} // namespace quarrytide
